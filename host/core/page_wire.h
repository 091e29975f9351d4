// The byte format of the private channel between a page's web process and the host. Each
// message is a 4-byte little-endian length and then that many bytes. A call carries the number
// the web process gave it, the calling frame's kind, address and security origin, and the
// page's call text; a reply carries the call's number and the text for the page. Every body
// starts with that number, so a message too large to take is still answered by it, and the
// stream goes on after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace pavaro::host::wire {

// The largest body of any message, and of a call: a call text of up to 64 MiB with the frame's
// address and origin.
inline constexpr std::uint32_t max_message_size = 256U << 20U;
inline constexpr std::uint32_t max_call_message_size = (64U << 20U) + (1U << 20U);

struct CallMessage {
  std::uint64_t sequence = 0;
  bool main_frame = false;
  std::string frame_url;
  std::string frame_origin;  // the document's security origin, "null" when opaque
  std::string call;
};

struct ReplyMessage {
  std::uint64_t sequence = 0;
  std::string text;
};

// Whole messages, length included, ready to write; nullopt when the body would be larger than
// its limit (a call over max_call_message_size, anything over max_message_size).
std::optional<std::string> encode(const CallMessage& message);
std::optional<std::string> encode(const ReplyMessage& message);

// Read one message body (without its length); nullopt when it is malformed.
std::optional<CallMessage> decode_call(std::string_view body);
std::optional<ReplyMessage> decode_reply(std::string_view body);

// The number at the start of a body, when it has one.
std::optional<std::uint64_t> sequence_of(std::string_view body);

// One message as it came off the stream: its whole body, or, for a message over the reader's
// limit, only the number it starts with; the rest is passed over unread as it arrives.
struct Body {
  std::string bytes;
  bool too_large = false;
};

// Collects bytes as they arrive and gives back the message bodies, in order.
class MessageReader {
 public:
  explicit MessageReader(std::uint32_t limit = max_message_size) : limit_(limit) {}
  void append(const char* data, std::size_t size);
  // The next body, or nullopt when none is complete yet.
  std::optional<Body> next();

 private:
  std::uint32_t limit_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t skipping_ = 0;  // bytes of a message over the limit still to pass over
};

// Bytes waiting to go out on a non-blocking stream socket, in order.
class OutgoingBytes {
 public:
  void push(std::string bytes) { chunks_.push_back(std::move(bytes)); }
  bool empty() const { return chunks_.empty(); }
  // Writes what the socket takes now; false when the socket failed (the peer has gone).
  bool flush(int fd);

 private:
  std::deque<std::string> chunks_;
  std::size_t offset_ = 0;  // into the first chunk
};

// Reads what a non-blocking socket holds now into `reader`; false at the end of the stream or on
// an error other than "nothing more for now".
bool read_available(int fd, MessageReader& reader);

}  // namespace pavaro::host::wire
