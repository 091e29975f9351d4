// What the window shows when its page cannot be loaded: a page of our own that says so and
// offers to try again, in place of the engine's bare error text under the title strip.
#pragma once

#include <glib.h>
#include <webkit/webkit.h>

#include <string>
#include <string_view>

namespace pavaro::host::gtk {

// The failure page for `app_name`, giving `reason`, whose Try Again loads `address`; all three
// are escaped as HTML text.
std::string load_failure_page(std::string_view app_name, std::string_view reason,
                              std::string_view address);

// False for the failures that are no failure to the user: a load that was cancelled or
// replaced, or one that turned into a download or was refused by policy.
bool shows_load_failure(const GError& error);

// From now on, a page of `view` that fails to load is replaced by the failure page, which
// names `app_name` (the view keeps its own copy).
void show_load_failures(WebKitWebView* view, std::string app_name);

}  // namespace pavaro::host::gtk
