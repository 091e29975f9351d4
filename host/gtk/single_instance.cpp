/*
 * Chooses whether GApplication claims a unique name, and asks the bus daemon whether a name has an
 * owner without claiming it or starting anything.
 */
#include "host/gtk/single_instance.h"

#include "base/glib_handle.h"

namespace pavaro::host::gtk {

GApplicationFlags instance_flags(bool single_instance) {
  return single_instance ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
}

bool instance_running(const std::string& identifier) {
  auto bus = base::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  auto reply = base::GHandle<GVariant, g_variant_unref>(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", identifier.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  gboolean owned = FALSE;
  // A failed call leaves `owned` FALSE, so an error reads the same as no instance running.
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

}  // namespace pavaro::host::gtk
