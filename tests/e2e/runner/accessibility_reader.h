// Looks at the application's windows from outside through the accessibility tree (AT-SPI, read
// by tests/e2e/peers/atspi_windows.py with Debian's python3-pyatspi). It works alike under X11
// and Wayland, where no client may list another's windows or read the screen.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/runner/host_scratch.h"
#include "tests/e2e/runner/x_display.h"

namespace pavaro::testing {

// Gives this process, and so the test host it starts and the readers, the scratch's home and
// XDG folders, a private runtime folder and a session bus of its own: the application and the
// reader find the one accessibility bus through them. Call before `ensure_display`.
bool share_accessibility_bus(const HostScratch& scratch);

// The application's top-level windows on screen: {"size": [w, h], "buttons": [{"name",
// "description", "enabled", "focused", "box": [x, y, w, h]}]}, boxes inside their window.
nlohmann::json accessible_windows();

// Every name and text the application shows, its web page's text included.
std::vector<std::string> accessible_texts();

// A window of the application that has a button named or described (its tooltip) `name`, and
// that button.
struct AccessibleButton {
  int window_width = 0, window_height = 0;
  ScreenRect box;  // inside the window
  bool focused = false;
};
std::optional<AccessibleButton> accessible_button(const std::string& name);

}  // namespace pavaro::testing
