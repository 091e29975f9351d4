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

struct WindowSettings {
  std::string label;
  bool create_at_start = true;
  std::string title;
  host::WebUrl url;  // the first page, loaded directly

  LogicalSize inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool centered = true;
  std::optional<LogicalPosition> position;

  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen_at_start = false;
  bool maximized_at_start = false;
  bool visible_at_start = true;
  bool focused_at_start = true;
  bool focusable = true;

  bool decorations = true;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  bool title_hidden = false;
  std::optional<LogicalPosition> window_buttons_position;  // unset: the platform's place
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool on_all_workspaces = false;
  bool content_protected = false;
  std::optional<Theme> theme;  // unset: follow the system's appearance

  bool first_click_only_activates = true;
  bool file_drop_events = true;
  bool page_zoom_keys = false;
  bool private_browsing = false;
  bool scripts_enabled = true;
  bool link_previews = true;

  // Left to the host.
  std::optional<bool> developer_tools;
  std::optional<std::string> user_agent;
  std::optional<Colour> background_colour;
  std::optional<bool> background_throttling;

  // None of these is used; kept so that their absence is explicit.
  std::optional<std::string> parent_window;
  std::optional<std::string> window_effects;
  std::optional<std::string> proxy_url;
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store;
  std::optional<std::string> tab_group;
  std::optional<std::string> extra_engine_arguments;
  bool keep_on_screen = false;
};

}  // namespace pavaro::config
