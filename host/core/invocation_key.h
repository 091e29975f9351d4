// The per-run key that the page's bridge script carries with every call. It is drawn once at
// start-up from the system's entropy source and compared in constant time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pavaro::host {

class InvocationKey {
 public:
  static constexpr std::size_t size = 16;

  // Sixteen fresh bytes from getrandom(); without entropy the process cannot run safely, so a
  // failure writes a message to standard error and aborts.
  static InvocationKey generate();

  static InvocationKey from_bytes(const std::array<std::uint8_t, size>& bytes);

  // Lower-case hex, 32 characters: the form the page script carries.
  const std::string& text() const { return text_; }

  // Constant-time over the key's length; any length but the key's is a mismatch.
  bool matches(std::string_view candidate) const;

 private:
  explicit InvocationKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace pavaro::host
