#include "calendar/eds_registry.h"

#include <dlfcn.h>
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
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

// The few calls of GIO the question needs. GIO is loaded only when the bus is asked: most of a
// command-line call's start-up is the loading of libraries, and GIO with what it needs is a
// third of it, which a call on the vdir store never uses. In the window's process GIO is loaded
// already, and this finds it there.
struct Gio {
  decltype(&g_bus_get_sync) bus_get_sync = nullptr;
  decltype(&g_dbus_connection_call_sync) call_sync = nullptr;
};

template <class Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

const std::optional<Gio>& gio() {
  static const std::optional<Gio> loaded = []() -> std::optional<Gio> {
    // Never unloaded: GLib keeps threads and types of its own once it has run.
    void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    Gio calls;
    if (library == nullptr || !find(library, "g_bus_get_sync", calls.bus_get_sync) ||
        !find(library, "g_dbus_connection_call_sync", calls.call_sync)) {
      return std::nullopt;
    }
    return calls;
  }();
  return loaded;
}

bool bus_call_says_yes(const Gio& gio, GDBusConnection* bus, const char* method, const char* name) {
  GVariant* reply =
      gio.call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    method, g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean yes = FALSE;
  g_variant_get(reply, "(b)", &yes);
  g_variant_unref(reply);
  return yes != FALSE;
}

bool activatable(const Gio& gio, GDBusConnection* bus, const char* name) {
  GVariant* reply =
      gio.call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                    5000, nullptr, nullptr);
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
  const std::optional<Gio>& calls = gio();
  if (!calls) return base::error("GIO (libgio-2.0.so.0) cannot be loaded");
  GError* raw_error = nullptr;
  GDBusConnection* bus = calls->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
  if (bus == nullptr) {
    const base::GErrorHandle error(raw_error);
    return base::error(std::string("the session bus cannot be reached: ") +
                       (error && error->message != nullptr ? error->message : "Unknown error"));
  }
  const base::GRef<GDBusConnection> owned(bus);
  if (bus_call_says_yes(*calls, bus, "NameHasOwner", registry_bus_name) ||
      activatable(*calls, bus, registry_bus_name)) {
    return base::Done{};
  }
  return base::error("its source registry is not on the session bus");
}

}  // namespace pavaro::calendar::eds
