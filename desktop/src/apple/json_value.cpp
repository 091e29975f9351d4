#include "desktop/src/apple/json_value.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <utility>

namespace pavaro::bridge {

namespace {

// Builds the value with nlohmann's own DOM builder while counting the nesting, so that
// the 128th level stops the (iterative) parser before anything deeper is built.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(Json& result) : dom_(result, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return dom_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }
  bool key(Json::string_t& value) { return dom_.key(value); }

  bool start_object(std::size_t length) { return enter() && dom_.start_object(length); }
  bool start_array(std::size_t length) { return enter() && dom_.start_array(length); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return dom_.parse_error(position, token, error);
  }

 private:
  bool enter() { return ++depth_ <= max_argument_depth; }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int depth_ = 0;
};

// nlohmann's reader skips a leading byte order mark and takes a NUL byte for the end of the
// input. Neither is white space or part of a JSON value, and a NUL cannot appear unescaped in
// a string, so text holding either is refused before it is read.
bool has_bytes_json_refuses(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos;
}

// ---- Writing -------------------------------------------------------------------------------

// Length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), or 0 when the
// bytes there are not one (overlong forms, surrogates, beyond U+10FFFF, cut short).
std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](std::size_t i) {
    return i < text.size() && (byte(i) & 0xC0U) == 0x80U;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80U) return 1;
  if (lead >= 0xC2U && lead <= 0xDFU) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0U && lead <= 0xEFU) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0U && byte(1) < 0xA0U) return 0;   // overlong
    if (lead == 0xEDU && byte(1) >= 0xA0U) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0U && lead <= 0xF4U) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0U && byte(1) < 0x90U) return 0;   // overlong
    if (lead == 0xF4U && byte(1) >= 0x90U) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Whether a byte can be copied into a JSON string as it is (printable ASCII but '"' and '\').
constexpr std::array<bool, 256> plain_bytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[static_cast<std::size_t>(c)] = true;
  table['"'] = false;
  table['\\'] = false;
  return table;
}();

void write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && plain_bytes[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i == text.size()) break;

    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80U) {
      // Text from a store is not guaranteed to be UTF-8; a stray byte becomes U+FFFD so the
      // reply stays valid JSON.
      const std::size_t length = utf8_sequence_length(text.substr(i));
      if (length == 0) {
        out.append(replacement_character);
        i += 1;
      } else {
        out.append(text.data() + i, length);
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        constexpr std::string_view hex = "0123456789abcdef";
        out.append("\\u00");
        out.push_back(hex[c >> 4U]);
        out.push_back(hex[c & 0xFU]);
      }
    }
    ++i;
  }
  out.push_back('"');
}

// The shortest digits that read back to `value`, laid out as a reader of JavaScript would
// expect: plain decimals for magnitudes from 1e-5 up to 1e16, an exponent beyond that, and
// always a decimal point or an exponent ("1000.0", "0.0", "1e+21", "1.5e-7").
void write_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  std::array<char, 32> scientific{};
  const auto [end, error] = std::to_chars(scientific.data(), scientific.data() + scientific.size(),
                                          value, std::chars_format::scientific);
  if (error != std::errc()) {
    out.append("null");
    return;
  }
  // scientific is "[-]d[.ddd]e[+-]xx": split into sign, digits and the decimal exponent.
  const std::string_view text(scientific.data(), static_cast<std::size_t>(end - scientific.data()));
  std::size_t position = 0;
  const bool negative = text[0] == '-';
  if (negative) ++position;
  const std::size_t e_at = text.find('e');
  std::array<char, 20> digits{};
  std::size_t digit_count = 0;
  for (std::size_t i = position; i < e_at; ++i) {
    if (text[i] != '.') digits[digit_count++] = text[i];
  }
  int exponent = 0;
  std::from_chars(text.data() + e_at + (text[e_at + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  // value = 0.d1d2d3... * 10^point
  const int count = static_cast<int>(digit_count);
  const int point = exponent + 1;

  if (negative) out.push_back('-');
  if (count <= point && point <= 16) {  // 1234e7 -> 12340000000.0
    out.append(digits.data(), digit_count);
    out.append(static_cast<std::size_t>(point - count), '0');
    out.append(".0");
  } else if (0 < point && point <= 16) {  // 1234e-2 -> 12.34
    out.append(digits.data(), static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits.data() + point, static_cast<std::size_t>(count - point));
  } else if (-5 < point && point <= 0) {  // 1234e-6 -> 0.001234
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits.data(), digit_count);
  } else {  // 1e+30, 1.234e-7
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits.data() + 1, digit_count - 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    std::array<char, 8> exponent_text{};
    const auto exponent_end =
        std::to_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(),
                      exponent < 0 ? -exponent : exponent)
            .ptr;
    out.append(exponent_text.data(), static_cast<std::size_t>(exponent_end - exponent_text.data()));
  }
}

// Values the bridge builds are a few levels deep, so plain recursion is fine here; arguments
// are never written back.
void write_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out.append("null");
      return;
    case Json::value_t::boolean:
      out.append(value.get_ref<const bool&>() ? "true" : "false");
      return;
    case Json::value_t::number_integer:
      write_double(out, static_cast<double>(value.get_ref<const Json::number_integer_t&>()));
      return;
    case Json::value_t::number_unsigned:
      write_double(out, static_cast<double>(value.get_ref<const Json::number_unsigned_t&>()));
      return;
    case Json::value_t::number_float:
      write_double(out, value.get_ref<const Json::number_float_t&>());
      return;
    case Json::value_t::string:
      write_string(out, value.get_ref<const Json::string_t&>());
      return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, element);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      // The object map is ordered by std::less on std::string, which compares bytes unsigned,
      // so iteration order is ascending byte order of the keys.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, key);
        out.push_back(':');
        write_value(out, member);
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::binary: {
      // Never built by the bridge; written as an array of byte values.
      out.push_back('[');
      bool first = true;
      for (const std::uint8_t b : value.get_ref<const Json::binary_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        write_double(out, static_cast<double>(b));
      }
      out.push_back(']');
      return;
    }
  }
}

const Json* member(const Json& argument, std::string_view key) {
  if (!argument.is_object()) return nullptr;
  const auto& object = argument.get_ref<const Json::object_t&>();
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

}  // namespace

Json read_argument(std::string_view arg) {
  if (has_bytes_json_refuses(arg)) return Json::object();
  Json result;
  DepthLimitedBuilder builder(result);
  const bool ok = Json::sax_parse(arg.data(), arg.data() + arg.size(), &builder,
                                  Json::input_format_t::json, /*strict=*/true);
  if (!ok) return Json::object();
  return result;
}

std::string arg_text(const Json& argument, std::string_view key) {
  const Json* value = member(argument, key);
  if (value == nullptr || !value->is_string()) return {};
  return value->get_ref<const Json::string_t&>();
}

double arg_number(const Json& argument, std::string_view key) {
  const Json* value = member(argument, key);
  if (value == nullptr || !value->is_number()) return 0.0;
  return value->get<double>();
}

bool arg_flag(const Json& argument, std::string_view key) {
  const Json* value = member(argument, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

calendar::Date date_from_ms(double milliseconds) {
  return calendar::Date{milliseconds / 1000.0};
}

Json ms_value(calendar::Date date) {
  const double milliseconds = date.unix_seconds * 1000.0;
  if (!std::isfinite(milliseconds)) return nullptr;
  return milliseconds;
}

std::string reply_text(const Json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::string error_text(const calendar::StoreError& error) {
  // The page receives this as a JSON string, which must be valid UTF-8.
  std::string out;
  out.reserve(error.description.size());
  std::string_view text = error.description;
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0) {
      out.append(replacement_character);
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace pavaro::bridge
