// The windows and web views host operations act on, as the application lists them.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/core/operation_arguments.h"

namespace pavaro::host::gtk {

// One window and its web view; web views are labelled as their windows.
struct HostWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

struct HostWindows {
  // The open windows.
  std::function<std::vector<HostWindow>()> list;
  // Delivers an event to the page of the window with this label.
  std::function<void(std::string_view label, const std::string& event, const std::string& payload)>
      emit;
};

// The window the call names in its optional `label` argument, else the caller's own; an error
// "window not found: <label>" when there is none.
base::Result<HostWindow> target_window(const HostWindows& windows, const Arguments& args,
                                       std::string_view caller_label);

}  // namespace pavaro::host::gtk
