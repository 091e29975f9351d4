/*
 * Keeps a text as a plain property plus, when that property cannot hold it unaltered, a
 * percent-encoded copy in an X- property named after the same kind. Writing derives both from one
 * string, and reading repeats the derivation on the decoded copy to see whether the two still
 * belong together. Both directions depend on the same replacement rules, so changing those can
 * make copies already in files stop matching.
 */
#include "calendar/vdir/exact_text.h"

#include <array>
#include <string_view>

namespace pavaro::calendar::vdir {
namespace {

std::string exact_name(icalproperty_kind kind) {
  return std::string("X-PAVARO-EXACT-") + icalproperty_kind_to_string(kind);
}

// What the plain property holds: no carriage return before a line feed, other control
// characters but tab and line feed as U+FFFD.
std::string holdable(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Only a return directly before a line feed is dropped; a lone one falls through to the next
    // test, so "a\r\nb\rc" becomes a, line feed, b, U+FFFD, c.
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f) {
      result += "\xEF\xBF\xBD";
    } else {
      result += static_cast<char>(byte);
    }
  }
  return result;
}

bool unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' || byte == '~';
}

// The output has no commas, semicolons, backslashes or line breaks, so iCalendar escaping has
// nothing to change, and NUL survives as %00 where a C string would end.
std::string percent_encoded(std::string_view text) {
  constexpr std::array<char, 16> digits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                           '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string result;
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside the digit
    // table.
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      result += c;
    } else {
      result += '%';
      result += digits[byte >> 4];
      result += digits[byte & 15];
    }
  }
  return result;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" is refused, while "%41" has its last digit at
    // index 2 of 3 and yields 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = value(text[i + 1]);
    const int low = value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    result += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return result;
}

icalproperty* exact_property(icalcomponent* component, const std::string& name) {
  for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_X_PROPERTY);
       property != nullptr;
       property = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
    const char* x_name = icalproperty_get_x_name(property);
    if (x_name != nullptr && name == x_name) return property;
  }
  return nullptr;
}

// Each pass starts again from the first match, as removing a property disturbs the component's
// iteration. Removal only detaches the property, so it is freed afterwards. Duplicates go too.
void remove_all(icalcomponent* component, icalproperty_kind kind, const std::string& name) {
  while (icalproperty* property = icalcomponent_get_first_property(component, kind)) {
    icalcomponent_remove_property(component, property);
    icalproperty_free(property);
  }
  while (icalproperty* property = exact_property(component, name)) {
    icalcomponent_remove_property(component, property);
    icalproperty_free(property);
  }
}

}  // namespace

std::optional<std::string> read_exact_text(icalcomponent* component, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (property == nullptr) return std::nullopt;
  const char* plain = icalvalue_get_text(icalproperty_get_value(property));
  std::string text = plain ? plain : "";
  if (icalproperty* exact = exact_property(component, exact_name(kind))) {
    const char* encoded = icalproperty_get_x(exact);
    if (encoded != nullptr) {
      auto decoded = percent_decoded(encoded);
      // The copy counts only if it would produce the present plain text: beside the copy "a%0Db",
      // a plain value edited to "ab" wins. A malformed copy is passed over likewise.
      if (decoded && holdable(*decoded) == text) return std::move(*decoded);
    }
  }
  return text;
}

void write_exact_text(icalcomponent* component, icalproperty_kind kind, const std::string& text) {
  const std::string name = exact_name(kind);
  const std::string plain = holdable(text);
  icalproperty* existing = icalcomponent_get_first_property(component, kind);
  // A leftover exact property, or a text that needs one, means the pair must be rebuilt even if
  // the plain value looks right.
  if (existing != nullptr && exact_property(component, name) == nullptr && plain == text) {
    const char* current = icalvalue_get_text(icalproperty_get_value(existing));
    if (current != nullptr && text == current) return;  // unchanged: leave the line as it is
  }
  remove_all(component, kind, name);
  icalproperty* property = icalproperty_new(kind);
  icalproperty_set_value(property, icalvalue_new_text(plain.c_str()));
  icalcomponent_add_property(component, property);
  if (plain != text) {
    icalproperty* exact = icalproperty_new_x(percent_encoded(text).c_str());
    icalproperty_set_x_name(exact, name.c_str());
    icalcomponent_add_property(component, exact);
  }
}

void remove_exact_text(icalcomponent* component, icalproperty_kind kind) {
  remove_all(component, kind, exact_name(kind));
}

}  // namespace pavaro::calendar::vdir
