// The settings of one application window. Sizes and positions are logical points; the host
// scales them to the screen. A setting left unset takes the host's default.
#pragma once

#include <optional>
#include <string>

#include "host/core/web_url.h"

namespace pavaro::config {

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

enum class TitleBarStyle {
  visible,      // the platform's ordinary title bar
  transparent,  // drawn transparent above the content
  overlay,      // transparent, with the content running under it and the buttons floating
};

enum class Theme { light, dark };

struct Colour {
  unsigned char red = 0, green = 0, blue = 0, alpha = 255;
};

// The bundle's values for a window that the running program does not read. They are kept as a
// record of what the bundle says, so that a reader sees their absence from the window is meant.
struct WindowRecord {
  bool create_at_start = true;
  std::optional<LogicalSize> max_inner_size;
  std::optional<LogicalPosition> position;

  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible_at_start = true;
  bool focused_at_start = true;
  bool focusable = true;

  bool decorations = true;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;  // the window always draws an overlay
  bool title_hidden = false;
  std::optional<LogicalPosition> window_buttons_position;  // unset: the platform's place
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool on_all_workspaces = false;
  bool content_protected = false;
  std::optional<Theme> theme;  // unset: follow the system's appearance

  bool page_zoom_keys = false;
  bool private_browsing = false;
  bool scripts_enabled = true;
  bool link_previews = true;

  std::optional<bool> developer_tools;
  std::optional<std::string> user_agent;
  std::optional<Colour> background_colour;
  std::optional<bool> background_throttling;
  std::optional<std::string> parent_window;
  std::optional<std::string> window_effects;
  std::optional<std::string> proxy_url;
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store;
  std::optional<std::string> tab_group;
  std::optional<std::string> extra_engine_arguments;
  bool keep_on_screen = false;
};

// What the window host is given and honours.
struct WindowSettings {
  std::string label;
  std::string title;
  host::WebUrl url;  // the first page, loaded directly

  LogicalSize inner_size;
  std::optional<LogicalSize> min_inner_size;
  bool centered = true;  // centred on its monitor when first shown, where the platform lets us
  bool resizable = true;
  bool fullscreen_at_start = false;
  bool maximized_at_start = false;
  bool first_click_only_activates = true;  // a click on an inactive window only activates it
  bool file_drop_events = true;            // files dragged over the page become host events

  WindowRecord record;
};

}  // namespace pavaro::config
