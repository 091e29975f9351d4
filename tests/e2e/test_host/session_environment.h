// Gives the test host a display and a session bus when the environment has none: a D-Bus
// session through dbus-run-session (by running this program again under it) and an Xvfb
// server on a free display number.
#pragma once

namespace pavaro::testing {

// Without DBUS_SESSION_BUS_ADDRESS, replaces the process with dbus-run-session running the
// same command line; returns only when a bus is there (or exec failed, which is reported).
void ensure_session_bus(char** argv);

// Without DISPLAY or WAYLAND_DISPLAY, starts `Xvfb -nolisten tcp` on a free display, waits
// until it accepts clients and sets DISPLAY. The server ends with this process. False (with a
// message on standard error) when it could not be started.
bool ensure_display();

}  // namespace pavaro::testing
