/*
 * Parses a version by cutting it down from the right: first the build part after "+", then the
 * pre-release after "-", until three dotted numbers must remain. Each piece is checked as it is
 * cut, and the first bad one ends the parse with nothing, so a half-filled version never reaches
 * the caller.
 */
#include "desktop/src/config/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace pavaro::config {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  // A lone "0" is a number, "01" is not.
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  // The digits are already checked, so what can still fail here is a value above the 64-bit
  // maximum.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated, non-empty identifiers; numeric ones in the pre-release part have no
// leading zero.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  while (true) {
    // Without a further dot, find gives npos, which min turns into the length, marking the last
    // identifier. A trailing dot, as in "rc.", leaves an empty rest that the next pass refuses.
    const std::size_t dot = std::min(text.find('.'), text.size());
    const std::string_view item = text.substr(0, dot);
    if (item.empty() || !std::all_of(item.begin(), item.end(), is_identifier_char)) return false;
    const bool numeric = std::all_of(item.begin(), item.end(), is_digit);
    if (numeric_rule && numeric && item.size() > 1 && item.front() == '0') return false;
    if (dot == text.size()) return true;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The build part has to go first because it may contain dashes: in "1.2.3+a-b" a search for "-"
  // would otherwise split inside it.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto major = parse_number(text.substr(0, first));
  const auto minor = parse_number(text.substr(first + 1, second - first - 1));
  const auto patch = parse_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace pavaro::config
