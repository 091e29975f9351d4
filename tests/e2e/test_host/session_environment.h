// Gives the test host a display and a session bus when the environment has none: a private
// dbus-daemon and an Xvfb server on a free display number, both ending with this process.
#pragma once

namespace pavaro::testing {

// Without DBUS_SESSION_BUS_ADDRESS, starts a session bus and sets the variable. False (with a
// message on standard error) when it could not be started.
bool ensure_session_bus();

// Without DISPLAY or WAYLAND_DISPLAY, starts `Xvfb -nolisten tcp` on a free display, waits
// until it accepts clients and sets DISPLAY. The server ends with this process. False (with a
// message on standard error) when it could not be started.
bool ensure_display();

}  // namespace pavaro::testing
