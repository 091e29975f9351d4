// The application's local origin, pavaro://localhost: serves the built-in pages and nothing
// else (everything else is a 404).
#pragma once

#include <webkit/webkit.h>

#include <map>
#include <string>

namespace pavaro::host::gtk {

inline constexpr const char* local_scheme = "pavaro";
inline constexpr const char* local_host = "localhost";

// `pages` must outlive the web context.
void register_local_scheme(WebKitWebContext* context,
                           const std::map<std::string, std::string, std::less<>>& pages);

}  // namespace pavaro::host::gtk
