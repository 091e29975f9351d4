// Files the page downloads land in the user's Downloads folder under a name of their own: an
// existing file is never replaced ("report (1).pdf" instead), and the user is told where the
// file went.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace pavaro::host::gtk {

// Receives a short text for the user, on the main thread.
using UserNotice = std::function<void(const std::string& text)>;

void save_downloads(WebKitNetworkSession* session, UserNotice notice);

// $XDG_DOWNLOAD_DIR from the user's folder settings, else ~/Downloads.
std::string downloads_folder();

}  // namespace pavaro::host::gtk
