// The application family: who the application is, how it was installed, and the application
// events (theme, window focus, resume from suspend) that pages hear through the events family.
#include <array>
#include <cctype>

#include "base/json_reader.h"
#include "host/core/bundle_kind.h"
#include "host/core/host_operation_rows.h"
#include "host/gtk/operations/families.h"

namespace pavaro::host::gtk {
namespace {

using base::Result;
using nlohmann::json;

OperationFunction constant(std::string value) {
  return [value = std::move(value)](const OperationCall&) -> Result<json> { return json(value); };
}

std::string lower_case(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct ApplicationEvents {
  std::shared_ptr<EventContext> events;
  std::shared_ptr<const HostWindows> windows;
  std::string theme;
};

void on_theme_setting(GtkSettings*, GParamSpec*, gpointer data) {
  auto& state = *static_cast<ApplicationEvents*>(data);
  const std::string theme = current_theme();
  if (theme == state.theme) return;
  state.theme = theme;
  state.events->emit(std::string(theme_changed_event), base::write_json({{"theme", theme}}));
}

void on_focus(GtkWindow* window, GParamSpec*, gpointer data) {
  auto& state = *static_cast<ApplicationEvents*>(data);
  for (const auto& entry : state.windows->list()) {
    if (entry.window != window) continue;
    state.events->emit(
        std::string(focus_changed_event),
        base::write_json({{"label", entry.label},
                          {"focused", static_cast<bool>(gtk_window_is_active(window))}}));
  }
}

// logind says PrepareForSleep(true) before the system suspends and (false) once it is back.
void on_sleep(GDBusConnection*, const char*, const char*, const char*, const char*,
              GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean going = TRUE;
  g_variant_get(parameters, "(b)", &going);
  if (going) return;
  static_cast<ApplicationEvents*>(data)->events->emit(std::string(resumed_event), "{}");
}

void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) return;  // no system bus: no resume events
  g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_sleep, data, nullptr);
  // The subscription keeps the connection for the life of the process.
}

}  // namespace

void add_application_operations(HostOperationTable& table, const AppIdentity& identity,
                                const std::string& host_version) {
  const std::array<OperationRow, 6> rows{{
      {"app.name", constant(identity.name)},
      {"app.version", constant(identity.version)},
      {"app.identifier", constant(identity.identifier)},
      {"app.host_version", constant(host_version)},
      {"app.bundle_kind",
       [package = lower_case(identity.name)](const OperationCall&) -> Result<json> {
         return json(bundle_kind(process_install_environment(package)));
       }},
      // GTK opens as many windows as an application asks for, on X11 and Wayland alike.
      {"app.supports_multiple_windows",
       [](const OperationCall&) -> Result<json> { return json(true); }},
  }};
  add_operation_rows(table, rows);
}

void start_application_events(std::shared_ptr<EventContext> events,
                              std::shared_ptr<const HostWindows> windows) {
  // Lives as long as the process: the signals below may fire until it ends.
  auto* state = new ApplicationEvents{std::move(events), std::move(windows), current_theme()};
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(on_theme_setting), state);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), state);
  }
  for (const auto& window : state->windows->list()) {
    g_signal_connect(window.window, "notify::is-active", G_CALLBACK(on_focus), state);
  }
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, on_system_bus, state);
}

}  // namespace pavaro::host::gtk
