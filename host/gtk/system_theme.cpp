/*
 * Carries the desktop's colour-scheme preference into GTK's prefer-dark setting. A signal
 * subscription and one asynchronous read are started together, and both hand their value to
 * `apply`, which keeps no state of its own.
 */
#include "host/gtk/system_theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "base/glib_handle.h"

namespace pavaro::host::gtk {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* colour_scheme = "color-scheme";

using GVariantPtr = base::GHandle<GVariant, g_variant_unref>;

// The portal wraps the value in one or two variant boxes.
GVariantPtr unboxed(GVariant* value) {
  GVariantPtr current(g_variant_ref(value));
  while (g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT)) {
    current.reset(g_variant_get_variant(current.get()));
  }
  return current;
}

// 1 means the desktop prefers dark; 0 (no preference) and 2 (light) mean light.
void apply(GVariant* boxed) {
  const auto value = unboxed(boxed);
  // A value of another type leaves the theme as it was.
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return;
  const gboolean dark = g_variant_get_uint32(value.get()) == 1;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  auto reply =
      GVariantPtr(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  if (!reply) return;  // no portal: GTK's own settings stand
  // The reply is a tuple with one member, the boxed value.
  auto value = GVariantPtr(g_variant_get_child_value(reply.get(), 0));
  apply(value.get());
}

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                GVariant* parameters, gpointer) {
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* raw_value = nullptr;
  // The two strings are borrowed from `parameters`, while the value comes with a new reference
  // that has to be released.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw_value);
  auto value = GVariantPtr(raw_value);
  // The subscription has no filter on its arguments, so changes of unrelated settings arrive here
  // too.
  if (g_strcmp0(name_space, appearance) == 0 && g_strcmp0(key, colour_scheme) == 0)
    apply(value.get());
}

}  // namespace

// Subscribes before reading, so a change made between the two is not missed. Call it on GTK's
// thread: the callbacks run in the caller's main context and touch GTK's settings.
void follow_system_colour_scheme() {
  auto bus = base::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  g_dbus_connection_signal_subscribe(bus.get(), portal_name, settings_interface, "SettingChanged",
                                     portal_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_changed,
                                     nullptr, nullptr);
  g_dbus_connection_call(bus.get(), portal_name, portal_path, settings_interface, "Read",
                         g_variant_new("(ss)", appearance, colour_scheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, nullptr);
}

}  // namespace pavaro::host::gtk
