// The application's local origin (host::local_scheme and host::local_host): serves the built-in
// pages and nothing else (everything else is a 404).
#pragma once

#include <webkit/webkit.h>

#include <map>
#include <string>

namespace pavaro::host::gtk {

// `pages` must outlive the web context.
void register_local_scheme(WebKitWebContext* context,
                           const std::map<std::string, std::string, std::less<>>& pages);

}  // namespace pavaro::host::gtk
