// Reading call arguments and writing replies.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "calendar/store.h"

namespace pavaro::bridge {

// Objects keep their members ordered by key (byte order), as replies are written.
using Json = nlohmann::json;

// Deepest nesting of arrays and objects an argument may have.
inline constexpr int max_argument_depth = 127;

// The argument value of `arg`: one strict JSON value with white space around it and at most
// 127 nested arrays/objects; anything else is an empty object. Later duplicate members win.
Json read_argument(std::string_view arg);

// Member rules: the member when the value is an object holding it with the right type,
// otherwise the default (empty text, 0, false). Nothing is converted.
std::string arg_text(const Json& argument, std::string_view key);
double arg_number(const Json& argument, std::string_view key);
bool arg_flag(const Json& argument, std::string_view key);

// Dates cross the bridge as milliseconds since the epoch.
calendar::Date date_from_ms(double milliseconds);
Json ms_value(calendar::Date date);  // a double, or null when not finite

// Compact JSON: keys in byte order, every number as a double with a decimal point or an
// exponent in its shortest round-trip form, non-ASCII characters as UTF-8.
std::string reply_text(const Json& value);

std::string error_text(const calendar::StoreError& error);

}  // namespace pavaro::bridge
