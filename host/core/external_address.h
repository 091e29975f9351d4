// Which addresses the window hands to the desktop's handler for their scheme (the default
// browser, the mail program, ...) instead of opening them itself: web addresses that ask for a
// new window, and the schemes no web page can show.
#pragma once

#include <string_view>

namespace pavaro::host {

enum class ExternalUse {
  none,     // not handed anywhere
  browser,  // http or https with a host
  handler,  // mailto:, tel:, webcal:, webcals:
};

// What an address that a page asked to open may become. Other schemes (file:, data:,
// javascript:, the local scheme, any custom scheme a program registered) are never launched;
// neither is anything longer than `max_external_address`.
ExternalUse external_use(std::string_view address);

inline constexpr std::size_t max_external_address = std::size_t{32} * 1024;

}  // namespace pavaro::host
