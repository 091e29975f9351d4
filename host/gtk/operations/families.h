// The host operation families that need GTK, each in a file of its own under operations/: they
// add their rows to the host's one operation table (see host/core/host_operation_rows.h).
#pragma once

#include <memory>
#include <string>

#include "host/core/call_router.h"
#include "host/core/event_operations.h"
#include "host/core/host_config.h"
#include "host/gtk/operations/host_windows.h"
#include "host/gtk/operations/native_objects.h"

namespace pavaro::host::gtk {

// The windows family and the five single window permissions.
void add_window_operations(HostOperationTable& table, std::shared_ptr<const HostWindows> windows);

// List, position and size, developer tools.
void add_webview_operations(HostOperationTable& table, std::shared_ptr<const HostWindows> windows);

// Name, version, identifier, host version, bundle kind, several windows.
void add_application_operations(HostOperationTable& table, const AppIdentity& identity,
                                const std::string& host_version);

// Images from bytes, files and RGBA pixels, read back; and resource.release for any handle.
void add_image_operations(HostOperationTable& table, const std::shared_ptr<NativeObjects>& objects);

// Menus and their items: made, changed, shown as the window's or application's menu, popped up.
void add_menu_operations(HostOperationTable& table, const std::shared_ptr<NativeObjects>& objects,
                         const std::string& product_name);

// Tray icons: StatusNotifierItems with a dbusmenu menu.
void add_tray_operations(HostOperationTable& table, const std::shared_ptr<NativeObjects>& objects);

// "dark" or "light": what GTK draws with now.
std::string current_theme();

// Starts watching what application events report: the theme, the focus of each window, and the
// system's resume from suspend (logind on the system bus).
void start_application_events(std::shared_ptr<EventContext> events,
                              std::shared_ptr<const HostWindows> windows);

}  // namespace pavaro::host::gtk
