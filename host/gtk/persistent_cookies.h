// Cookies kept across runs, as web storage already is: an SQLite file in the network
// session's data folder.
#pragma once

#include <webkit/webkit.h>

namespace pavaro::host::gtk {

// Gives `session` its cookie file, unless it is an ephemeral (private) session.
void keep_cookies(WebKitNetworkSession* session);

}  // namespace pavaro::host::gtk
