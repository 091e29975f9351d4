// Writing replies. nlohmann's `dump` writes whole numbers without a decimal point and throws on
// text that is not UTF-8; a reply writes every number as a double and never fails, and long
// listings are written into one buffer sized from their first record.
#pragma once

#include <string>

#include "base/result.h"
#include "calendar/store.h"
#include "desktop/src/bridge/json.h"

namespace pavaro::bridge {

// Compact JSON: keys in byte order, every number as a double with a decimal point or an
// exponent in its shortest round-trip form, non-ASCII characters as UTF-8 (broken sequences
// become U+FFFD).
std::string reply_text(const Json& value);

// A store error's text as the page receives it: valid UTF-8.
std::string error_text(const base::Error& error);

}  // namespace pavaro::bridge
