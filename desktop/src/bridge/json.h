// The JSON value that arguments are read into and replies are built from.
#pragma once

#include <nlohmann/json.hpp>

namespace pavaro::bridge {

// Objects keep their members ordered by key (byte order), as replies are written.
using Json = nlohmann::json;

}  // namespace pavaro::bridge
