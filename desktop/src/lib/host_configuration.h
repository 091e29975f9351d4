// The application's configuration in the window host's terms: identity, the main window, the
// built-in page, the default icon and the grant check over the configured grant table.
#pragma once

#include <memory>
#include <string_view>

#include "base/build_info.h"
#include "desktop/src/config/app_configuration.h"
#include "host/core/host_config.h"

namespace pavaro::app {

// The version of the window host, which the page can read as well.
inline constexpr std::string_view host_version = base::build_info::version;

// Where the program carries its icons as resources, laid out as the hicolor icon theme.
inline constexpr std::string_view window_icon_resource_path = "/app/pavaro/desktop/icons";

// The result keeps `built` alive for as long as its grant check lives.
host::HostConfig host_configuration(const std::shared_ptr<const config::BuiltConfiguration>& built);

}  // namespace pavaro::app
