#include "desktop/src/bridge/reply_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

namespace pavaro::bridge {
namespace {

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

// Whether none of eight bytes needs care in a JSON string: no control character, no '"', no
// '\', nothing above ASCII. The usual tests for a zero byte and for a byte below n, done on
// all eight bytes of the word at once.
constexpr bool all_plain(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101U;
  constexpr std::uint64_t highs = 0x8080808080808080U;
  constexpr auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t below_space = (word - ones * 0x20U) & ~word & highs;
  return ((word & highs) | below_space | has_zero(word ^ (ones * '"')) |
          has_zero(word ^ (ones * '\\'))) == 0;
}

}  // namespace

// Writes through a raw cursor into a chunk, which is appended to the text whenever it fills:
// each token first makes room for its longest form, then is written without further checks.
// The text itself only ever grows by appending, so capacity reserved ahead of a long listing is
// not touched (nor made resident) beyond what is written.
class Writer {
 public:
  Writer() : chunk_(chunk_size, '\0') {}

  // Room for `count` more bytes; returns where they go.
  char* room(std::size_t count) {
    if (chunk_.size() - used_ < count) [[unlikely]] {
      make_room(count);
    }
    return chunk_.data() + used_;
  }
  void wrote(const char* end) { used_ = static_cast<std::size_t>(end - chunk_.data()); }
  std::size_t size() const { return out_.size() + used_; }
  // Reserves the text's final length ahead; a guess, which only saves copies.
  void expect(std::size_t total) { out_.reserve(total); }

  void put(char c) {
    char* at = room(1);
    *at = c;
    wrote(at + 1);
  }
  void put(std::string_view text) {
    char* at = room(text.size());
    std::memcpy(at, text.data(), text.size());
    wrote(at + text.size());
  }

  std::string finish() {
    flush();
    return std::move(out_);
  }

 private:
  static constexpr std::size_t chunk_size = std::size_t{16} * 1024;

  void flush() {
    out_.append(chunk_.data(), used_);
    used_ = 0;
  }
  // Kept out of line so that room() stays small enough to inline at every token.
  [[gnu::noinline]] void make_room(std::size_t count) {
    flush();
    if (chunk_.size() < count) chunk_.resize(count);  // one token longer than a chunk
  }

  std::string out_;
  std::string chunk_;
  std::size_t used_ = 0;
};

namespace {

// What a string holds besides printable ASCII: bytes that must be escaped (control characters,
// '"', '\\') and bytes above ASCII. Branch-free so that the compiler can vectorise it.
struct StringContents {
  bool escapes = false;
  bool non_ascii = false;
};

StringContents scan(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101U;
  constexpr std::uint64_t highs = 0x8080808080808080U;
  constexpr auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  std::uint64_t escapes = 0;
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
    escapes |= ((word - ones * 0x20U) & ~word) | has_zero(word ^ (ones * '"')) |
               has_zero(word ^ (ones * '\\'));
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    high |= c;
    escapes |= static_cast<std::uint64_t>(c < 0x20U || c == '"' || c == '\\') << 7U;
  }
  return {(escapes & highs) != 0, (high & highs) != 0};
}

// Whether every byte sequence above ASCII in `text` is well-formed UTF-8.
bool valid_utf8(std::string_view text) {
  while (!text.empty()) {
    if (text.size() >= 8) {  // skip ASCII eight bytes at a time
      std::uint64_t word = 0;
      std::memcpy(&word, text.data(), 8);
      if ((word & 0x8080808080808080U) == 0) {
        text.remove_prefix(8);
        continue;
      }
    }
    if (static_cast<unsigned char>(text.front()) < 0x80U) {
      text.remove_prefix(1);
      continue;
    }
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

void write_string(Writer& writer, std::string_view text) {
  const StringContents contents = scan(text);
  if (!contents.escapes && (!contents.non_ascii || valid_utf8(text))) {
    char* at = writer.room(text.size() + 2);
    *at++ = '"';
    std::memcpy(at, text.data(), text.size());
    at += text.size();
    *at++ = '"';
    writer.wrote(at);
    return;
  }
  // Escapes take at most six bytes per input byte, U+FFFD three.
  char* at = writer.room(text.size() * 6 + 2);
  *at++ = '"';
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in < end) {
    // Eight bytes at a time while none of them needs care.
    while (end - in >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, in, 8);
      if (!all_plain(word)) break;
      std::memcpy(at, in, 8);
      at += 8;
      in += 8;
    }
    if (in == end) break;
    const auto c = static_cast<unsigned char>(*in);
    if (plain_bytes[c]) {
      *at++ = *in++;
      continue;
    }
    if (c >= 0x80U) {
      // Text from a store is not guaranteed to be UTF-8; a stray byte becomes U+FFFD so the
      // reply stays valid JSON.
      const std::size_t length =
          utf8_sequence_length(std::string_view(in, static_cast<std::size_t>(end - in)));
      if (length == 0) {
        at = std::copy(replacement_character.begin(), replacement_character.end(), at);
        in += 1;
      } else {
        at = std::copy(in, in + length, at);
        in += length;
      }
      continue;
    }
    *at++ = '\\';
    switch (c) {
      case '"':
        *at++ = '"';
        break;
      case '\\':
        *at++ = '\\';
        break;
      case '\b':
        *at++ = 'b';
        break;
      case '\f':
        *at++ = 'f';
        break;
      case '\n':
        *at++ = 'n';
        break;
      case '\r':
        *at++ = 'r';
        break;
      case '\t':
        *at++ = 't';
        break;
      default: {
        constexpr std::string_view hex = "0123456789abcdef";
        *at++ = 'u';
        *at++ = '0';
        *at++ = '0';
        *at++ = hex[c >> 4U];
        *at++ = hex[c & 0xFU];
      }
    }
    ++in;
  }
  *at++ = '"';
  writer.wrote(at);
}

// The shortest digits that read back to `value`, laid out as a reader of JavaScript would
// expect: plain decimals for magnitudes from 1e-5 up to 1e16, an exponent beyond that, and
// always a decimal point or an exponent ("1000.0", "0.0", "1e+21", "1.5e-7").
void write_double(Writer& writer, double value) {
  if (!std::isfinite(value)) {
    writer.put("null");
    return;
  }
  // The longest form is "-0.0000" with 17 digits, or "-d.dddddddddddddddde-308".
  char* at = writer.room(32);

  // Whole numbers below 2^53 are common (dates in milliseconds) and need no search.
  constexpr double exact_integers = 9007199254740992.0;
  if (std::abs(value) < exact_integers && value == std::trunc(value) &&
      !(value == 0.0 && std::signbit(value))) {
    at = std::to_chars(at, at + 24, static_cast<std::int64_t>(value)).ptr;
    *at++ = '.';
    *at++ = '0';
    writer.wrote(at);
    return;
  }

  std::array<char, 32> scientific{};
  const auto result = std::to_chars(scientific.data(), scientific.data() + scientific.size(), value,
                                    std::chars_format::scientific);
  // scientific is "[-]d[.ddd]e[+-]xx": split into sign, digits and the decimal exponent.
  const char* cursor = scientific.data();
  const bool negative = *cursor == '-';
  if (negative) ++cursor;
  std::array<char, 20> digits{};
  int count = 0;
  for (; *cursor != 'e'; ++cursor) {
    if (*cursor != '.') digits[static_cast<std::size_t>(count++)] = *cursor;
  }
  ++cursor;  // the 'e'
  if (*cursor == '+') ++cursor;
  int exponent = 0;
  std::from_chars(cursor, result.ptr, exponent);
  const char* first = digits.data();
  // value = 0.d1d2d3... * 10^point
  const int point = exponent + 1;

  if (negative) *at++ = '-';
  if (count <= point && point <= 16) {  // 1234e7 -> 12340000000.0
    at = std::copy(first, first + count, at);
    at = std::fill_n(at, point - count, '0');
    *at++ = '.';
    *at++ = '0';
  } else if (0 < point && point <= 16) {  // 1234e-2 -> 12.34
    at = std::copy(first, first + point, at);
    *at++ = '.';
    at = std::copy(first + point, first + count, at);
  } else if (-5 < point && point <= 0) {  // 1234e-6 -> 0.001234
    *at++ = '0';
    *at++ = '.';
    at = std::fill_n(at, -point, '0');
    at = std::copy(first, first + count, at);
  } else {  // 1e+30, 1.234e-7
    *at++ = first[0];
    if (count > 1) {
      *at++ = '.';
      at = std::copy(first + 1, first + count, at);
    }
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    at = std::to_chars(at, at + 4, exponent < 0 ? -exponent : exponent).ptr;
  }
  writer.wrote(at);
}

// Values the bridge builds are a few levels deep, so plain recursion is fine here; arguments
// are never written back.
void write_value(Writer& writer, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      writer.put("null");
      return;
    case Json::value_t::boolean:
      writer.put(value.get_ref<const bool&>() ? "true" : "false");
      return;
    case Json::value_t::number_integer:
      write_double(writer, static_cast<double>(value.get_ref<const Json::number_integer_t&>()));
      return;
    case Json::value_t::number_unsigned:
      write_double(writer, static_cast<double>(value.get_ref<const Json::number_unsigned_t&>()));
      return;
    case Json::value_t::number_float:
      write_double(writer, value.get_ref<const Json::number_float_t&>());
      return;
    case Json::value_t::string:
      write_string(writer, value.get_ref<const Json::string_t&>());
      return;
    case Json::value_t::array: {
      writer.put('[');
      bool first = true;
      for (const Json& element : value.get_ref<const Json::array_t&>()) {
        if (!first) writer.put(',');
        first = false;
        write_value(writer, element);
      }
      writer.put(']');
      return;
    }
    case Json::value_t::object: {
      // The object map is ordered by std::less on std::string, which compares bytes unsigned,
      // so iteration order is ascending byte order of the keys.
      writer.put('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) writer.put(',');
        first = false;
        write_string(writer, key);
        writer.put(':');
        write_value(writer, member);
      }
      writer.put('}');
      return;
    }
    case Json::value_t::binary: {
      // Never built by the bridge; written as an array of byte values.
      writer.put('[');
      bool first = true;
      for (const std::uint8_t b : value.get_ref<const Json::binary_t&>()) {
        if (!first) writer.put(',');
        first = false;
        write_double(writer, static_cast<double>(b));
      }
      writer.put(']');
      return;
    }
  }
}

}  // namespace

std::string reply_text(const Json& value) {
  Writer writer;
  // A long listing: size the text from its first record, so it grows in few steps.
  if (value.is_array() && value.size() > 16) {
    const auto& elements = value.get_ref<const Json::array_t&>();
    writer.put('[');
    write_value(writer, elements.front());
    writer.expect(writer.size() * elements.size() * 5 / 4 + 64);
    for (auto element = std::next(elements.begin()); element != elements.end(); ++element) {
      writer.put(',');
      write_value(writer, *element);
    }
    writer.put(']');
    return writer.finish();
  }
  write_value(writer, value);
  return writer.finish();
}

ListWriter::ListWriter(std::size_t count) : writer_(std::make_unique<Writer>()), count_(count) {
  writer_->put('[');
}

ListWriter::~ListWriter() = default;

void ListWriter::begin_record() {
  if (records_ > 0) writer_->put(',');
  writer_->put('{');
  first_member_ = true;
}

void ListWriter::key(std::string_view name) {
  if (!first_member_) writer_->put(',');
  first_member_ = false;
  write_string(*writer_, name);
  writer_->put(':');
}

void ListWriter::member(std::string_view name, bool value) {
  key(name);
  writer_->put(value ? "true" : "false");
}

void ListWriter::member(std::string_view name, double value) {
  key(name);
  write_double(*writer_, value);
}

void ListWriter::member(std::string_view name, std::string_view text) {
  key(name);
  write_string(*writer_, text);
}

void ListWriter::end_record() {
  writer_->put('}');
  // A long listing: the text's length guessed from the first record, so it grows in few steps.
  if (++records_ == 1 && count_ > 16) writer_->expect(writer_->size() * count_ * 5 / 4 + 64);
}

std::string ListWriter::finish() {
  writer_->put(']');
  return writer_->finish();
}

std::string error_text(const base::Error& error) {
  // The page receives this as a JSON string, which must be valid UTF-8.
  std::string out;
  out.reserve(error.text.size());
  std::string_view text = error.text;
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
