/*
 * Translates the built configuration into the host's own structure, mostly by copying fields one
 * to one. The main window comes from the first configured window, and the page and icon are filled
 * in beside it. The grant check is different: it is a closure that consults the configured grant
 * table at each check the host passes to it, so it shares ownership of the whole configuration.
 */
#include "desktop/src/lib/host_configuration.h"

#include "host/core/grant_table.h"
#include "host/core/page_origin.h"
#include "host/core/remembered_grant_check.h"

namespace pavaro::app {

host::HostConfig host_configuration(
    const std::shared_ptr<const config::BuiltConfiguration>& built) {
  const config::AppConfiguration& app = built->app;
  // The configuration must hold at least one window, since front() on an empty list is undefined.
  const config::WindowSettings& window = app.windows.front();
  host::HostConfig result;
  result.identity = {app.identity.product_name, app.identity.version, app.identity.identifier};
  result.host_version = std::string(host_version);
  result.window.label = window.label;
  result.window.title = window.title;
  result.window.url = window.url.href;
  // Logical sizes are doubles, and the cast drops the fraction: 800.6 becomes 800.
  result.window.width = static_cast<int>(window.inner_size.width);
  result.window.height = static_cast<int>(window.inner_size.height);
  // When no minimum is configured, both fields keep the values HostConfig starts with.
  if (window.min_inner_size) {
    result.window.min_width = static_cast<int>(window.min_inner_size->width);
    result.window.min_height = static_cast<int>(window.min_inner_size->height);
  }
  result.window.resizable = window.resizable;
  result.window.maximized = window.maximized_at_start;
  result.window.fullscreen = window.fullscreen_at_start;
  result.window.centered = window.centered;
  result.window.first_click_only_activates = window.first_click_only_activates;
  result.window.file_drop_events = window.file_drop_events;
  result.local_pages.emplace(app.local_page.path, app.local_page.content);
  // The icon theme's name for the application; the program carries the icons under the
  // resource folder too (the 32-pixel one is the configured default icon's file).
  result.default_icon = {app.identity.identifier, std::string(window_icon_resource_path)};
  // Captures the shared pointer by value; a reference would dangle once the caller's pointer is
  // gone.
  result.grant_check =
      host::remembered_grant_check([built](std::string_view command, std::string_view label,
                                           std::string_view url) -> base::Result<base::Done> {
        // The page's origin is derived from the address given with each check, not fixed when the
        // configuration is made.
        auto check =
            host::check_access(built->grant_table, command, label, host::PageOrigin::of_page(url));
        if (check.admitted) return base::Done{};
        return base::error(std::move(check.refusal));
      });
  return result;
}

}  // namespace pavaro::app
