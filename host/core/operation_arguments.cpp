/*
 * Turns the JSON payload of a host operation into checked C++ values, or into an error that names
 * the argument and the operation. The constructor keeps a pointer to the payload's object; the
 * typed readers find their member through member(), directly or by way of another reader, and test
 * its JSON type before converting, so get<T>() is not reached with a type it would throw on. The
 * path readers add usable_path_text, which refuses NUL and malformed UTF-8.
 */
#include "host/core/operation_arguments.h"

#include <cmath>

namespace pavaro::host {
namespace {

// Past 2^53 neighbouring whole numbers share a double: 2^53 + 1 reads back as 2^53, so a larger
// value could not be told from its neighbour.
constexpr double largest_exact_whole = 9007199254740991.0;  // 2^53 - 1

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // The smallest code point that needs this many bytes; a lower one is an overlong form. C0 80
    // decodes to 0, below 0x80, so it cannot pass as a second spelling of NUL.
    unsigned minimum = 0;
    unsigned code = 0;
    if (lead < 0x80U) {
      ++i;
      continue;
    }
    if ((lead & 0xE0U) == 0xC0U) {
      length = 2;
      minimum = 0x80;
      code = lead & 0x1FU;
    } else if ((lead & 0xF0U) == 0xE0U) {
      length = 3;
      minimum = 0x800;
      code = lead & 0x0FU;
    } else if ((lead & 0xF8U) == 0xF0U) {
      length = 4;
      minimum = 0x10000;
      code = lead & 0x07U;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, which keeps text[i + k] in range.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0U) != 0x80U) return false;
      code = (code << 6U) | (next & 0x3FU);
    }
    // 0xD800 to 0xDFFF are UTF-16 surrogates, which UTF-8 may not encode; four bytes could
    // otherwise carry values up to 0x1FFFFF.
    if (code < minimum || code > 0x10FFFFU || (code >= 0xD800U && code <= 0xDFFFU)) return false;
    i += length;
  }
  return true;
}

}  // namespace

bool usable_path_text(std::string_view text) {
  return text.find('\0') == std::string_view::npos && valid_utf8(text);
}

Arguments::Arguments(std::string_view operation, const Payload& payload) : operation_(operation) {
  // Another kind of payload, or JSON that is no object, leaves object_ null, so a required
  // argument then reads as missing.
  const auto* json = std::get_if<nlohmann::json>(&payload);
  if (json && json->is_object()) object_ = json;
}

const nlohmann::json* Arguments::member(std::string_view name) const {
  if (!object_) return nullptr;
  const auto found = object_->find(name);
  return found == object_->end() ? nullptr : &*found;
}

base::Error Arguments::missing(std::string_view name) const {
  return base::error("missing argument `" + std::string(name) + "` for " + std::string(operation_));
}

base::Error Arguments::wrong(std::string_view name, std::string_view what) const {
  return base::error("argument `" + std::string(name) + "` of " + std::string(operation_) +
                     " must be " + std::string(what));
}

base::Result<std::string> Arguments::text(std::string_view name) const {
  const auto* value = member(name);
  if (!value) return missing(name);
  if (!value->is_string()) return wrong(name, "a text");
  return value->get<std::string>();
}

base::Result<std::optional<std::string>> Arguments::optional_text(std::string_view name) const {
  const auto* value = member(name);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return wrong(name, "a text");
  return std::optional<std::string>(value->get<std::string>());
}

base::Result<bool> Arguments::flag(std::string_view name) const {
  const auto* value = member(name);
  if (!value) return missing(name);
  if (!value->is_boolean()) return wrong(name, "true or false");
  return value->get<bool>();
}

base::Result<std::string> Arguments::path(std::string_view name) const {
  auto value = text(name);
  if (!value) return value;
  if (!usable_path_text(*value)) return wrong(name, "a path without NUL characters");
  return value;
}

base::Result<std::optional<std::string>> Arguments::optional_path(std::string_view name) const {
  auto value = optional_text(name);
  // A failed read or an absent argument skips the test and is returned as it came.
  if (value && *value && !usable_path_text(**value)) {
    return wrong(name, "a path without NUL characters");
  }
  return value;
}

base::Result<std::vector<std::string>> Arguments::paths(std::string_view name) const {
  const auto* value = member(name);
  if (!value) return missing(name);
  if (!value->is_array()) return wrong(name, "an array of texts");
  std::vector<std::string> result;
  result.reserve(value->size());
  for (const auto& item : *value) {
    // One bad item fails the whole array; no shortened list is returned.
    if (!item.is_string()) return wrong(name, "an array of texts");
    auto text = item.get<std::string>();
    if (!usable_path_text(text)) return wrong(name, "an array of paths without NUL characters");
    result.push_back(std::move(text));
  }
  return result;
}

base::Result<double> Arguments::number(std::string_view name) const {
  const auto* value = member(name);
  if (!value) return missing(name);
  if (!value->is_number()) return wrong(name, "a number");
  const double number = value->get<double>();
  if (!std::isfinite(number)) return wrong(name, "a number");
  return number;
}

base::Result<std::uint64_t> Arguments::whole_number(std::string_view name) const {
  const auto* value = member(name);
  if (!value) return missing(name);
  // nlohmann parses a non-negative integer as unsigned and a negative one as signed; the signed
  // kind matches neither branch and ends in the error.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(largest_exact_whole)) return number;
  } else if (value->is_number_float()) {
    const double number = value->get<double>();
    // 3.0 is taken as 3, while 3.5 fails the floor test. The range has to hold before the cast,
    // since converting an out-of-range double to an integer is undefined.
    if (number >= 0 && number <= largest_exact_whole && std::floor(number) == number) {
      return static_cast<std::uint64_t>(number);
    }
  }
  return wrong(name, "a whole number from 0 to 2^53 - 1");
}

}  // namespace pavaro::host
