#include "calendar/eds_registry.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/glib_handle.h"

namespace pavaro::calendar::eds {
namespace {

// The bus name of the source registry of this generation of Evolution Data Server.
constexpr const char* registry_bus_name = "org.gnome.evolution.dataserver.Sources5";

// Whether a session bus is there to be reached. Without one GLib would launch a bus of its
// own for us, which is never wanted here.
bool session_bus_known() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code ignored;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ignored);
}

bool bus_call_says_yes(GDBusConnection* bus, const char* method, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  if (reply == nullptr) return false;
  gboolean yes = FALSE;
  g_variant_get(reply, "(b)", &yes);
  g_variant_unref(reply);
  return yes != FALSE;
}

bool activatable(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  if (reply == nullptr) return false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  bool found = false;
  const gchar* each = nullptr;
  while (g_variant_iter_loop(names, "&s", &each)) {
    if (g_strcmp0(each, name) == 0) found = true;
  }
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

}  // namespace

base::Result<base::Done> registry_answers() {
  if (!session_bus_known()) return base::error("there is no session bus");
  GError* raw_error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
  if (bus == nullptr) {
    const base::GErrorHandle error(raw_error);
    return base::error(std::string("the session bus cannot be reached: ") +
                       (error && error->message != nullptr ? error->message : "Unknown error"));
  }
  const base::GRef<GDBusConnection> owned(bus);
  if (bus_call_says_yes(bus, "NameHasOwner", registry_bus_name) ||
      activatable(bus, registry_bus_name)) {
    return base::Done{};
  }
  return base::error("its source registry is not on the session bus");
}

}  // namespace pavaro::calendar::eds
