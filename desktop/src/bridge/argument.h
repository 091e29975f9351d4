// Reading a call's argument and the member rules that take values out of it.
#pragma once

#include <string>
#include <string_view>

#include "desktop/src/bridge/json.h"

namespace pavaro::bridge {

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

}  // namespace pavaro::bridge
