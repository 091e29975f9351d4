/*
 * Packs calls and replies into length-prefixed messages and takes them apart again from a stream
 * that may split or merge them anywhere. encode() builds a whole message in one string, which
 * OutgoingBytes can queue and write as far as the socket allows. For reading, read_available feeds
 * received blocks to a MessageReader, whose next() cuts out bodies for decode_call or
 * decode_reply. Call next() until it is empty after bytes arrive, because skipping of an
 * over-limit message starts only once next() has seen its length.
 */
#include "host/core/page_wire.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace pavaro::host::wire {
namespace {

void put_u32(std::string& out, std::uint32_t value) {
  // The low byte goes first whatever the machine's own byte order: 0x0102 is written as 02 01 00
  // 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

void put_u64(std::string& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

template <class T>
std::optional<T> take(std::string_view& in) {
  // With too few bytes the view is left as it was, so a caller can run several takes and test the
  // results together.
  if (in.size() < sizeof(T)) return std::nullopt;
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // The step through unsigned char matters where char is signed: 0xFF would widen to a negative
    // value and set the higher bits.
    value = static_cast<T>(value | (static_cast<T>(static_cast<unsigned char>(in[i])) << (8 * i)));
  }
  in.remove_prefix(sizeof(T));
  return value;
}

// Fills in the length once the body is written; nullopt when the body is over `limit`.
std::optional<std::string> seal(std::string out, std::uint32_t limit) {
  // The first 4 bytes are the space held for the length; without them in `out` the subtraction
  // would wrap.
  if (out.size() - 4 > limit) return std::nullopt;
  const auto size = static_cast<std::uint32_t>(out.size() - 4);
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<char>(size >> (8 * i));
  return out;
}

bool fits(std::size_t size, std::uint32_t limit) {
  return size <= limit;
}

}  // namespace

std::optional<std::string> encode(const CallMessage& message) {
  // The call text needs no length of its own, as it runs to the end of the body. With three empty
  // texts the body is 17 bytes.
  const std::size_t body =
      8 + 1 + 4 + message.frame_url.size() + 4 + message.frame_origin.size() + message.call.size();
  // Tested before anything is copied and ahead of the narrowing casts below, which then cannot
  // lose bits.
  if (!fits(body, max_call_message_size)) return std::nullopt;
  std::string out(4, '\0');
  out.reserve(4 + body);
  put_u64(out, message.sequence);
  out.push_back(message.main_frame ? '\1' : '\0');
  put_u32(out, static_cast<std::uint32_t>(message.frame_url.size()));
  out += message.frame_url;
  put_u32(out, static_cast<std::uint32_t>(message.frame_origin.size()));
  out += message.frame_origin;
  out += message.call;
  return seal(std::move(out), max_call_message_size);
}

std::optional<std::string> encode(const ReplyMessage& message) {
  if (!fits(8 + message.text.size(), max_message_size)) return std::nullopt;
  std::string out(4, '\0');
  out.reserve(4 + 8 + message.text.size());
  put_u64(out, message.sequence);
  out += message.text;
  return seal(std::move(out), max_message_size);
}

std::optional<CallMessage> decode_call(std::string_view body) {
  const auto sequence = take<std::uint64_t>(body);
  const auto main_frame = take<std::uint8_t>(body);
  const auto url_size = take<std::uint32_t>(body);
  if (!sequence || !main_frame || *main_frame > 1 || !url_size || *url_size > body.size()) {
    return std::nullopt;
  }
  CallMessage message;
  message.sequence = *sequence;
  message.main_frame = *main_frame == 1;
  message.frame_url = std::string(body.substr(0, *url_size));
  body.remove_prefix(*url_size);
  const auto origin_size = take<std::uint32_t>(body);
  if (!origin_size || *origin_size > body.size()) return std::nullopt;
  message.frame_origin = std::string(body.substr(0, *origin_size));
  message.call = std::string(body.substr(*origin_size));
  return message;
}

std::optional<std::uint64_t> sequence_of(std::string_view body) {
  return take<std::uint64_t>(body);
}

std::optional<ReplyMessage> decode_reply(std::string_view body) {
  const auto sequence = take<std::uint64_t>(body);
  if (!sequence) return std::nullopt;
  return ReplyMessage{*sequence, std::string(body)};
}

void MessageReader::append(const char* data, std::size_t size) {
  // The rest of an over-limit message never reaches the buffer; what remains of the block belongs
  // to the next message.
  if (skipping_ > 0) {
    const std::size_t passed = std::min(skipping_, size);
    skipping_ -= passed;
    data += passed;
    size -= passed;
  }
  // Drop what has been handed out before the buffer grows.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(data, size);
}

std::optional<Body> MessageReader::next() {
  std::string_view rest(buffer_);
  rest.remove_prefix(start_);
  const auto size = take<std::uint32_t>(rest);
  if (!size) return std::nullopt;
  std::optional<Body> body;
  if (*size > limit_) {
    // Only its number is kept; the rest is passed over, here and as it arrives.
    if (rest.size() < 8) return std::nullopt;
    body = Body{std::string(rest.substr(0, 8)), true};
    // Were the limit 50, a size of 100 with 30 bytes here would pass over those 30 and leave
    // skipping_ at 70. It is nonzero only when the buffer is used up, so append() can drop from
    // the start of the next block.
    const std::size_t here = std::min<std::size_t>(*size, rest.size());
    start_ += 4 + here;
    skipping_ = *size - here;
  } else {
    // start_ has not moved yet, so the next call reads this message again from its length.
    if (rest.size() < *size) return std::nullopt;
    body = Body{std::string(rest.substr(0, *size)), false};
    start_ += 4 + *size;
  }
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return body;
}

bool OutgoingBytes::flush(int fd) {
  while (!chunks_.empty()) {
    const std::string& chunk = chunks_.front();
    const auto sent =
        ::send(fd, chunk.data() + offset_, chunk.size() - offset_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      // A full socket counts as success with chunks left over; the caller has to ask empty()
      // whether all went out.
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    offset_ += static_cast<std::size_t>(sent);
    if (offset_ == chunk.size()) {
      chunks_.pop_front();
      offset_ = 0;
    }
  }
  return true;
}

bool read_available(int fd, MessageReader& reader) {
  // Reused rather than zeroed on every read: this runs once for each call and each reply.
  thread_local std::array<char, std::size_t{64} * 1024> block;
  for (;;) {
    const auto got = ::recv(fd, block.data(), block.size(), MSG_DONTWAIT);
    if (got > 0) {
      reader.append(block.data(), static_cast<std::size_t>(got));
      // A block that was not filled is taken to mean the socket is drained; an end of stream
      // behind it shows up as 0 at the next call.
      if (static_cast<std::size_t>(got) < block.size()) return true;
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace pavaro::host::wire
