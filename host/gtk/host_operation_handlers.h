// The handlers of the host operations this host carries out, in one table assembled from the
// families (which names exist and who may call them is host/core/host_operation_grants.h):
// application, events, paths (host/core), windows and web views (operations/). Each family
// file holds its rows; an admitted operation with no row answers that it is not implemented.
#pragma once

#include <string>

#include "host/core/call_router.h"
#include "host/core/host_config.h"
#include "host/gtk/operations/host_windows.h"

namespace pavaro::host::gtk {

// The table, and what it does when a window's page goes (its event listeners go with it).
HostOperations host_operation_handlers(const AppIdentity& identity, const std::string& host_version,
                                       HostWindows windows);

}  // namespace pavaro::host::gtk
