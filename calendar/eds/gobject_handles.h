// Owning handles for the GLib and GObject values the Evolution Data Server back-end holds, so
// nothing is released by hand.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

namespace pavaro::calendar::eds {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A reference that several holders share (a connected client used by overlapping calls).
template <class T>
std::shared_ptr<T> share(T* owned) {
  return std::shared_ptr<T>(owned, GObjectUnref{});
}

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// A list of GObjects the caller owns, each element unreferenced with the list.
struct GObjectListFree {
  void operator()(GSList* list) const { g_slist_free_full(list, g_object_unref); }
};
using GObjectList = std::unique_ptr<GSList, GObjectListFree>;

struct GObjectGListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using GObjectGList = std::unique_ptr<GList, GObjectGListFree>;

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
