/*
 * Opens a D-Bus connection to the compositor, creates a remote-desktop session on it and turns
 * each key, button or pointer request into one blocking method call on that session. `open` must
 * finish `CreateSession` and `Start` before input can be sent, and the destructor sends `Stop`.
 * Every request goes through `call`, which reports only success or failure.
 */
#include "tests/e2e/runner/compositor_input.h"

#include <linux/input-event-codes.h>

#include <chrono>
#include <thread>

#include "tests/e2e/harness/glib_handles.h"
#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {
namespace {

constexpr std::uint32_t XK_Shift_L_keysym = 0xffe1;
constexpr const char* service = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* session_interface = "org.gnome.Mutter.RemoteDesktop.Session";

base::GRef<GDBusConnection> connect_to_compositor_bus() {
  const std::string address = compositor_bus();
  GErrorSlot error;
  if (address.empty())
    return base::GRef<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  // A connection made from an address is private to its caller. The message-bus flag makes GIO
  // register with the bus daemon, without which calls to a named service wouldn't be routed.
  return base::GRef<GDBusConnection>(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
}

}  // namespace

std::unique_ptr<CompositorInput> CompositorInput::open() {
  auto bus = connect_to_compositor_bus();
  if (!bus) return nullptr;
  GErrorSlot error;
  GVariant* made = g_dbus_connection_call_sync(
      bus.get(), service, "/org/gnome/Mutter/RemoteDesktop", service, "CreateSession", nullptr,
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out());
  if (!made) return nullptr;
  const char* path = nullptr;
  // `&o` lends a pointer into `made`, so the path has to be copied into the session's string
  // before the reply is released.
  g_variant_get(made, "(&o)", &path);
  std::unique_ptr<CompositorInput> input(new CompositorInput(std::move(bus), path));
  g_variant_unref(made);
  // On failure the destructor still runs and sends `Stop` to the session that was created.
  if (!input->call("Start", nullptr)) return nullptr;
  // The session's virtual keyboard and pointer come into being with their first event, a moment
  // later, and drop what they are given until then: wake both with events that change nothing.
  input->key(XK_Shift_L_keysym, true);
  input->key(XK_Shift_L_keysym, false);
  input->call("NotifyPointerMotionRelative", g_variant_new("(dd)", 0.0, 0.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return input;
}

CompositorInput* CompositorInput::shared() {
  // Never stopped: the session ends with the compositor, which ends with the test process.
  static CompositorInput* input = nullptr;
  // A failed `open` leaves the pointer null, so the next call tries again rather than remembering
  // the failure.
  if (!input) input = open().release();
  return input;
}

CompositorInput::CompositorInput(base::GRef<GDBusConnection> bus, std::string session)
    : bus_(std::move(bus)), session_(std::move(session)) {}

CompositorInput::~CompositorInput() {
  // The members outlive the destructor's body, so the connection is still usable here; the result
  // is ignored.
  call("Stop", nullptr);
}

bool CompositorInput::call(const char* method, GVariant* parameters) {
  GErrorSlot error;
  // A freshly built `parameters` is floating and this call takes it over, so callers neither keep
  // nor release it. The wait is at most five seconds.
  GVariant* reply = g_dbus_connection_call_sync(bus_.get(), service, session_.c_str(),
                                                session_interface, method, parameters, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out());
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

bool CompositorInput::key(std::uint32_t keysym, bool pressed) {
  return call("NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, pressed));
}

bool CompositorInput::move_to(int x, int y) {
  // The pointer interface used here is relative, so a known start is needed. For (40, 30) the
  // first call ends at (0, 0) and the second at (40, 30); if the first fails, the second isn't
  // sent.
  return call("NotifyPointerMotionRelative", g_variant_new("(dd)", -100000.0, -100000.0)) &&
         call("NotifyPointerMotionRelative",
              g_variant_new("(dd)", static_cast<double>(x), static_cast<double>(y)));
}

bool CompositorInput::move_by(int dx, int dy) {
  return call("NotifyPointerMotionRelative",
              g_variant_new("(dd)", static_cast<double>(dx), static_cast<double>(dy)));
}

bool CompositorInput::button(bool pressed) {
  return call("NotifyPointerButton", g_variant_new("(ib)", BTN_LEFT, pressed));
}

}  // namespace pavaro::testing
