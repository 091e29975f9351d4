// Links and window.open calls that ask for a new window go to the desktop's handler for their
// scheme (the default browser for web addresses), as do mailto:, tel: and webcal: links; the
// application never opens a second window of its own. Navigations of the page itself stay in
// the window.
#pragma once

#include <webkit/webkit.h>

namespace pavaro::host::gtk {

void open_new_windows_outside(WebKitWebView* view);

}  // namespace pavaro::host::gtk
