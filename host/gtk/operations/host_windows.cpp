/*
 * Picks the window a call acts on by matching a label against a fresh listing of the open windows,
 * with the caller's own label standing in for an absent argument.
 */
#include "host/gtk/operations/host_windows.h"

namespace pavaro::host::gtk {

base::Result<HostWindow> target_window(const HostWindows& windows, const Arguments& args,
                                       std::string_view caller_label) {
  auto named = args.optional_text("label");
  if (!named) return named.error();
  const std::string label = named->value_or(std::string(caller_label));
  for (auto& window : windows.list()) {
    if (window.label == label) return std::move(window);
  }
  return base::error("window not found: " + label);
}

}  // namespace pavaro::host::gtk
