#include "host/core/page_wire.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace pavaro::host::wire {
namespace {

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

void put_u64(std::string& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

template <class T>
std::optional<T> take(std::string_view& in) {
  if (in.size() < sizeof(T)) return std::nullopt;
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>(value | (static_cast<T>(static_cast<unsigned char>(in[i])) << (8 * i)));
  }
  in.remove_prefix(sizeof(T));
  return value;
}

// Fills in the length once the body is written.
void seal(std::string& out) {
  const auto size = static_cast<std::uint32_t>(out.size() - 4);
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<char>(size >> (8 * i));
}

}  // namespace

std::string encode(const CallMessage& message) {
  std::string out(4, '\0');
  out.reserve(4 + 8 + 1 + 4 + message.frame_url.size() + message.call.size());
  put_u64(out, message.sequence);
  out.push_back(message.main_frame ? '\1' : '\0');
  put_u32(out, static_cast<std::uint32_t>(message.frame_url.size()));
  out += message.frame_url;
  out += message.call;
  seal(out);
  return out;
}

std::string encode(const ReplyMessage& message) {
  std::string out(4, '\0');
  out.reserve(4 + 8 + message.text.size());
  put_u64(out, message.sequence);
  out += message.text;
  seal(out);
  return out;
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
  message.call = std::string(body.substr(*url_size));
  return message;
}

std::optional<ReplyMessage> decode_reply(std::string_view body) {
  const auto sequence = take<std::uint64_t>(body);
  if (!sequence) return std::nullopt;
  return ReplyMessage{*sequence, std::string(body)};
}

void MessageReader::append(const char* data, std::size_t size) {
  if (broken_) return;
  // Drop what has been handed out before the buffer grows.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(data, size);
}

std::optional<std::string> MessageReader::next() {
  if (broken_) return std::nullopt;
  std::string_view rest(buffer_);
  rest.remove_prefix(start_);
  const auto size = take<std::uint32_t>(rest);
  if (!size) return std::nullopt;
  if (*size > max_message_size) {
    broken_ = true;
    buffer_.clear();
    start_ = 0;
    return std::nullopt;
  }
  if (rest.size() < *size) return std::nullopt;
  std::string body(rest.substr(0, *size));
  start_ += 4 + *size;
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
      if (static_cast<std::size_t>(got) < block.size()) return true;
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace pavaro::host::wire
