// Gives the test host a display and a session bus when the environment has none: a private
// dbus-daemon and an Xvfb server on a free display number, or with PAVARO_TEST_DISPLAY=wayland
// a headless Wayland compositor (mutter), with PipeWire where the screen is read; all end with
// this process.
#pragma once

#include <string>

namespace pavaro::testing {

// Without DBUS_SESSION_BUS_ADDRESS, starts a session bus and sets the variable. False (with a
// message on standard error) when it could not be started.
bool ensure_session_bus();

// Starts a session bus of this process's own even when the environment names one, so that what
// the test puts on the bus (names, the accessibility bus) meets no test running beside it.
bool start_own_session_bus();

// Without DISPLAY or WAYLAND_DISPLAY, starts `Xvfb -nolisten tcp` on a free display, waits
// until it accepts clients and sets DISPLAY. The server ends with this process. False (with a
// message on standard error) when it could not be started.
// With PAVARO_TEST_DISPLAY=wayland and no WAYLAND_DISPLAY, starts `mutter --headless` with a
// 1600×1000 virtual monitor on a session bus of its own instead, sets WAYLAND_DISPLAY and
// GDK_BACKEND=wayland and removes DISPLAY, so that nothing reaches an X server. A test that
// must read the screen back asks for `Screen::readable`: headless mutter shows its screen only
// through its screen-cast service, which records into PipeWire, so a PipeWire daemon and its
// session manager start beside it, in a runtime folder of their own.
enum class Screen { any, readable };
bool ensure_display(Screen screen = Screen::any);

// Starts an Xvfb server of its own on a free display (1600×1000) that ends with this process,
// and answers its DISPLAY (":N"), or empty; the environment is left alone. For a program that
// runs on X11 beside the display the test uses, as a desktop's panel may run on its own.
std::string start_x_server();

// The runtime folder of the PipeWire daemon that `ensure_display` started, or empty.
std::string screen_cast_runtime();

// Whether PAVARO_TEST_DISPLAY asks for Wayland.
bool wayland_wanted();

// The address of the session bus the compositor that `ensure_display` started runs on (its
// remote-desktop and display-configuration services), or empty.
std::string compositor_bus();

}  // namespace pavaro::testing
