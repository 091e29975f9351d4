/*
 * Draws random bytes, keeps them only as hex text and compares candidates with that text.
 */
#include "host/core/invocation_key.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/fault.h"

namespace pavaro::host {

InvocationKey InvocationKey::generate() {
  std::array<std::uint8_t, size> bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what is already filled.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      base::fault(std::string("no entropy for the invocation key: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return from_bytes(bytes);
}

InvocationKey InvocationKey::from_bytes(const std::array<std::uint8_t, size>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (const std::uint8_t b : bytes) {
    // High half first: 0xa7 becomes "a7".
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0x0f]);
  }
  return InvocationKey(std::move(text));
}

bool InvocationKey::matches(std::string_view candidate) const {
  if (candidate.size() != text_.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    // Differences are gathered without an early exit, so the time taken does not tell how many
    // leading characters were right.
    difference = static_cast<unsigned char>(difference | (text_[i] ^ candidate[i]));
  }
  return difference == 0;
}

}  // namespace pavaro::host
