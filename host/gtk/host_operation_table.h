// The host operations this host carries out: the application-information queries, the window
// actions the page may use on its own window, and event delivery. Every other admitted host
// operation answers that it is not implemented.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "host/core/call_router.h"
#include "host/core/host_config.h"

namespace pavaro::host::gtk {

struct HostWindows {
  // The window with this label, or null.
  std::function<GtkWindow*(std::string_view label)> find;
  // Delivers an event to the pages of the window with this label (every window when empty).
  std::function<void(std::string_view label, const std::string& event, const std::string& payload)>
      emit;
};

// `identity`, `host_version` and `windows` must outlive the table.
HostOperationTable host_operation_table(const Identity& identity, const std::string& host_version,
                                        const HostWindows& windows);

}  // namespace pavaro::host::gtk
