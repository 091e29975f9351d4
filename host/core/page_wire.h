// The byte format of the private channel between a page's web process and the host. Each
// message is a 4-byte little-endian length and then that many bytes. A call carries the number
// the web process gave it, the calling frame's address and kind, and the page's call text; a
// reply carries the call's number and the text for the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace pavaro::host::wire {

// Larger messages mean a broken or hostile peer; the channel is closed.
inline constexpr std::uint32_t max_message_size = 256U << 20U;

struct CallMessage {
  std::uint64_t sequence = 0;
  bool main_frame = false;
  std::string frame_url;
  std::string call;
};

struct ReplyMessage {
  std::uint64_t sequence = 0;
  std::string text;
};

// Whole messages, length included, ready to write.
std::string encode(const CallMessage& message);
std::string encode(const ReplyMessage& message);

// Read one message body (without its length); nullopt when it is malformed.
std::optional<CallMessage> decode_call(std::string_view body);
std::optional<ReplyMessage> decode_reply(std::string_view body);

// Collects bytes as they arrive and gives back whole message bodies, in order.
class MessageReader {
 public:
  void append(const char* data, std::size_t size);
  // The next complete body, or nullopt when none is complete yet or the stream is broken.
  std::optional<std::string> next();
  // A length over the limit was read; nothing more comes out of this reader.
  bool broken() const { return broken_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool broken_ = false;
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
