// What the window host needs from the application's configuration, in the host's own terms.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/core/call_router.h"

namespace pavaro::host {

// What the host reports of the application and keys its window class and data folders with.
struct AppIdentity {
  std::string name;  // shown in the menu bar, reported to the page
  std::string version;
  std::string identifier;  // reverse-domain application identifier
};

struct WindowOptions {
  std::string label;
  std::string title;
  std::string url;  // the first page
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool centered = true;                    // centred on its monitor when first shown (X11)
  bool first_click_only_activates = true;  // a click on an inactive window only activates it
  bool file_drop_events = true;            // files dragged over the page become host events
};

// Raw straight RGBA pixels, 8 bits a channel, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// The windows' icon: a name in the icon theme, found among the installed icons or in a resource
// folder the program carries (laid out as the hicolor theme: <size>/apps/<name>.png).
struct WindowIcon {
  std::string name;
  std::string resource_path;  // "" when the program carries none
};

struct HostConfig {
  AppIdentity identity;
  std::string host_version;
  WindowOptions window;
  // The built-in pages of the local origin, by path ("/index.html").
  std::map<std::string, std::string, std::less<>> local_pages;
  WindowIcon default_icon;
  GrantCheck grant_check;
};

}  // namespace pavaro::host
