#include "host/core/download_name.h"

#include <glib.h>

namespace pavaro::host {
namespace {

constexpr std::size_t max_name_bytes = 255;

// Where the extension starts: the last dot, or the one before it for ".tar.gz" and the like;
// a leading dot is no extension.
std::size_t extension_start(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  const auto before = name.rfind('.', dot - 1);
  if (before != std::string_view::npos && before > 0 &&
      name.substr(before, dot - before) == ".tar") {
    return before;
  }
  return dot;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a UTF-8 boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

// `stem` + `tail`, cutting the stem so the whole fits in 255 bytes; a tail too long itself
// (a huge extension) is cut too.
std::string fit(std::string_view stem, std::string_view tail) {
  if (tail.size() > max_name_bytes / 2) tail = utf8_prefix(tail, max_name_bytes / 2);
  std::string out(utf8_prefix(stem, max_name_bytes - tail.size()));
  out += tail;
  return out;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  // Bytes that are not UTF-8 become replacement characters: the name is shown to the user.
  char* valid = g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size()));
  std::string name(valid);
  g_free(valid);
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '_';
  }
  const auto first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  if (name.empty()) return "download";
  const auto ext = extension_start(name);
  return fit(std::string_view(name).substr(0, ext), std::string_view(name).substr(ext));
}

std::string numbered_download_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const auto ext = extension_start(name);
  const std::string tail = " (" + std::to_string(n) + ")" + std::string(name.substr(ext));
  return fit(name.substr(0, ext), tail);
}

}  // namespace pavaro::host
