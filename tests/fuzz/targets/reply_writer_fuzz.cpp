// The reply writer: any value it is given (read from the input as JSON, or the input's raw bytes
// as a text) is written as JSON that reads back as the same value, numbers as doubles and texts
// with any byte that is not UTF-8 replaced.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "desktop/src/bridge/reply_writer.h"

namespace {

using Json = nlohmann::json;

// What a reply holds after writing: every number a double (not finite ones are null).
Json as_written(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      return std::isfinite(number) ? Json(number) : Json(nullptr);
    }
    case Json::value_t::array: {
      Json out = Json::array();
      for (const auto& item : value) out.push_back(as_written(item));
      return out;
    }
    case Json::value_t::object: {
      Json out = Json::object();
      for (const auto& [key, item] : value.items()) out[key] = as_written(item);
      return out;
    }
    default:
      return value;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto value = pavaro::base::read_json(input, 32)) {
    const std::string text = pavaro::bridge::reply_text(*value);
    const Json back = Json::parse(text, nullptr, false);
    if (back.is_discarded() || back != as_written(*value)) __builtin_trap();
  }
  // Raw bytes as a text: the written form must be one JSON string.
  const std::string text = pavaro::bridge::reply_text(Json(std::string(input)));
  const Json back = Json::parse(text, nullptr, false);
  if (!back.is_string()) __builtin_trap();
  return 0;
}
