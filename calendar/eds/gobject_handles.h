// The object lists and error texts of the Evolution Data Server back-end.
#pragma once

#include <gio/gio.h>

#include <string>

#include "base/glib_handle.h"

namespace pavaro::calendar::eds {

// Lists of GObjects the caller owns, each element unreferenced with the list.
inline void free_object_slist(GSList* list) {
  g_slist_free_full(list, g_object_unref);
}
inline void free_object_list(GList* list) {
  g_list_free_full(list, g_object_unref);
}
using GObjectList = base::GHandle<GSList, free_object_slist>;
using GObjectGList = base::GHandle<GList, free_object_list>;

// The readable text of an error from the daemons: the message as they localized it, without
// the D-Bus error name a remote error carries in front.
inline std::string error_message(const GError* error) {
  if (error == nullptr) return "Unknown error";
  GError* copy = g_error_copy(error);
  g_dbus_error_strip_remote_error(copy);
  std::string text = copy->message != nullptr ? copy->message : "Unknown error";
  g_error_free(copy);
  return text;
}

}  // namespace pavaro::calendar::eds
