/*
 * Points a session's cookie manager at an SQLite file, making the folder first because SQLite
 * creates a missing file but not a missing directory.
 */
#include "host/gtk/persistent_cookies.h"

#include <glib/gstdio.h>

#include "base/glib_handle.h"

namespace pavaro::host::gtk {

void keep_cookies(WebKitNetworkSession* session) {
  if (webkit_network_session_is_ephemeral(session)) return;
  WebKitWebsiteDataManager* data = webkit_network_session_get_website_data_manager(session);
  // The data manager keeps ownership of this string, so it is copied below and folder can free its
  // value whichever branch made it.
  const char* base = webkit_website_data_manager_get_base_data_directory(data);
  // The default session's folder is $XDG_DATA_HOME/<program name>, where web storage lives.
  const auto folder = base::GChars(
      base ? g_strdup(base) : g_build_filename(g_get_user_data_dir(), g_get_prgname(), nullptr));
  // Sessions are nobody else's business.
  g_mkdir_with_parents(folder.get(), 0700);
  const auto file = base::GChars(g_build_filename(folder.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                               file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace pavaro::host::gtk
