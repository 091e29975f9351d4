// The strict JSON reader for everything that comes from outside: one value (RFC 8259), white
// space around it, at most `max_depth` arrays or objects nested inside one another. Deeper
// input stops the (iterative) parser before anything deeper is built, so no input can exhaust
// the stack or memory by nesting. A member named twice keeps its later value.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace pavaro::base {

inline constexpr int max_json_depth = 127;

Result<nlohmann::json> read_json(std::string_view text, int max_depth = max_json_depth);

// Text for a JSON string value, with invalid UTF-8 replaced by U+FFFD rather than thrown on:
// what we write never fails, whatever bytes a name or a file path held.
std::string write_json(const nlohmann::json& value);

}  // namespace pavaro::base
