/*
 * Asks the compositor for its display state in one call and joins two lists from the reply. The
 * physical monitors give each connector's current mode, the logical monitors give position and
 * scale, and the connector name links them. `compositor_monitors` first builds the mode map and
 * then walks the logical monitors, leaving out those it can't match. All strings borrowed from the
 * reply are copied into the map or the JSON before the reply is released.
 */
#include "tests/e2e/runner/compositor_monitors.h"

#include <gio/gio.h>

#include <cmath>
#include <map>
#include <string>

#include "tests/e2e/harness/glib_handles.h"
#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {
namespace {

using nlohmann::json;

using VariantPtr = base::GHandle<GVariant, g_variant_unref>;

// Both branches return a reference that the caller owns.
GDBusConnection* connect(GError** error) {
  const std::string address = compositor_bus();
  if (address.empty()) return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

// Each physical monitor's current mode, by connector.
std::map<std::string, std::pair<int, int>> current_modes(GVariant* monitors) {
  std::map<std::string, std::pair<int, int>> modes;
  GVariantIter monitor_iter;
  g_variant_iter_init(&monitor_iter, monitors);
  while (GVariant* monitor = g_variant_iter_next_value(&monitor_iter)) {
    // The iterator returns a new reference each round, so an owner is made at once to release it
    // at the end of the round.
    const VariantPtr monitor_owner(monitor);
    const char* connector = nullptr;
    GVariant* mode_list = nullptr;
    // `@` returns the mode list as a new reference that needs its own owner, while `&s` only
    // borrows the connector from `monitor`. A null pointer skips a field.
    g_variant_get(monitor, "((&ssss)@a(siiddada{sv})@a{sv})", &connector, nullptr, nullptr, nullptr,
                  &mode_list, nullptr);
    const VariantPtr modes_owner(mode_list);
    GVariantIter mode_iter;
    g_variant_iter_init(&mode_iter, mode_list);
    while (GVariant* mode = g_variant_iter_next_value(&mode_iter)) {
      const VariantPtr mode_owner(mode);
      int width = 0;
      int height = 0;
      GVariant* properties = nullptr;
      g_variant_get(mode, "(&siidd@ad@a{sv})", nullptr, &width, &height, nullptr, nullptr, nullptr,
                    &properties);
      const VariantPtr properties_owner(properties);
      gboolean current = FALSE;
      // The lookup fails when the property is absent, so a monitor without a current mode gets no
      // entry in the map.
      if (g_variant_lookup(properties, "is-current", "b", &current) && current) {
        modes[connector] = {width, height};
      }
    }
  }
  return modes;
}

}  // namespace

json compositor_monitors() {
  json found = json::array();
  GErrorSlot error;
  const base::GRef<GDBusConnection> bus(connect(error.out()));
  if (!bus) return found;
  const VariantPtr state(g_dbus_connection_call_sync(
      bus.get(), "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
      "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, error.out()));
  if (!state) return found;
  GVariant* monitors = nullptr;
  GVariant* logical = nullptr;
  g_variant_get(state.get(), "(u@a((ssss)a(siiddada{sv})a{sv})@a(iiduba(ssss)a{sv})@a{sv})",
                nullptr, &monitors, &logical, nullptr);
  const VariantPtr monitors_owner(monitors);
  const VariantPtr logical_owner(logical);
  // Logical monitors carry no pixel size of their own, so the modes must be known before the loop.
  const auto modes = current_modes(monitors);

  GVariantIter iter;
  g_variant_iter_init(&iter, logical);
  while (GVariant* entry = g_variant_iter_next_value(&iter)) {
    const VariantPtr entry_owner(entry);
    int x = 0;
    int y = 0;
    double scale = 1;
    g_variant_get_child(entry, 0, "i", &x);
    g_variant_get_child(entry, 1, "i", &y);
    g_variant_get_child(entry, 2, "d", &scale);
    const VariantPtr members(g_variant_get_child_value(entry, 5));
    // Mirrored outputs share one logical monitor; its first member then supplies both the name and
    // the size.
    if (g_variant_n_children(members.get()) == 0) continue;
    const char* connector = nullptr;
    const VariantPtr member(g_variant_get_child_value(members.get(), 0));
    g_variant_get_child(member.get(), 0, "&s", &connector);
    const auto mode = modes.find(connector);
    // Without a current mode there is no size to report, so the entry is left out.
    if (mode == modes.end()) continue;
    // Logical positions, scaled as GDK scales them (by the whole-number factor).
    const int factor = static_cast<int>(std::ceil(scale));
    // A scale of 1.5 gives factor 2, so a logical x of 1280 is reported as 2560. The size isn't
    // multiplied, because the mode is already in physical pixels.
    const json position = {{"x", x * factor}, {"y", y * factor}};
    const json size = {{"width", mode->second.first}, {"height", mode->second.second}};
    found.push_back({{"name", connector},
                     {"position", position},
                     {"size", size},
                     {"scaleFactor", factor},
                     {"workArea", {{"position", position}, {"size", size}}}});
  }
  return found;
}

}  // namespace pavaro::testing
