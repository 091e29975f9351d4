/*
 * Builds identifiers by joining escaped parts with "/", and takes them apart again in the reverse
 * order: split first, then unescape. Because a slash inside a part is written as %2F, each bare
 * slash is a separator. Text that does not have two or three non-empty, well-formed parts gives
 * none.
 */
#include "calendar/eds/eds_identifier.h"

#include <array>
#include <vector>

namespace pavaro::calendar::eds {
namespace {

constexpr std::array<char, 16> hex_digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// Works byte by byte: "/" is 0x2F, so its halves 2 and 15 give "%2F", and "%" itself becomes
// "%25". Bytes from 0x80 up pass unchanged, which leaves UTF-8 text readable.
void escape_into(std::string& out, std::string_view part) {
  for (const char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '%' || c == '/' || byte < 0x20 || byte == 0x7f) {
      out += '%';
      out += hex_digits[byte >> 4];
      out += hex_digits[byte & 0x0f];
    } else {
      out += c;
    }
  }
}

// Small letters are accepted as well, though escape_into writes capitals; -1 marks anything else.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> unescape(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      out += part[i];
      continue;
    }
    // Both digits must be present: in "a%2" the sign is at 1 and 1 + 2 reaches the size 3, so the
    // text is refused.
    if (i + 2 >= part.size()) return std::nullopt;
    const int high = hex_value(part[i + 1]);
    const int low = hex_value(part[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%2F" this is 2 * 16 + 15 = 47, the slash.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

std::string make_identifier(std::string_view source, std::string_view uid,
                            std::string_view occurrence_key) {
  std::string identifier;
  // The 2 is for the separators; escapes may still make the string grow.
  identifier.reserve(source.size() + uid.size() + occurrence_key.size() + 2);
  escape_into(identifier, source);
  identifier += '/';
  escape_into(identifier, uid);
  if (!occurrence_key.empty()) {
    identifier += '/';
    escape_into(identifier, occurrence_key);
  }
  return identifier;
}

std::optional<EdsIdentifier> parse_identifier(std::string_view identifier) {
  if (identifier.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  while (true) {
    const std::size_t slash = identifier.find('/', begin);
    // The last part has no slash after it, and substr with npos takes everything that is left.
    // "a%2Fb/c" splits into "a%2Fb" and "c", which unescape to "a/b" and "c".
    parts.push_back(
        identifier.substr(begin, slash == std::string_view::npos ? slash : slash - begin));
    if (slash == std::string_view::npos) break;
    begin = slash + 1;
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  EdsIdentifier parsed;
  auto source = unescape(parts[0]);
  auto uid = unescape(parts[1]);
  if (!source || !uid || source->empty() || uid->empty()) return std::nullopt;
  parsed.source = std::move(*source);
  parsed.uid = std::move(*uid);
  if (parts.size() == 3) {
    auto key = unescape(parts[2]);
    // "a/b/" is refused rather than read as the whole item, since an empty key is how the whole
    // item is marked.
    if (!key || key->empty()) return std::nullopt;
    parsed.occurrence_key = std::move(*key);
  }
  return parsed;
}

}  // namespace pavaro::calendar::eds
