#include "desktop/src/lib/startup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "calendar/default_store.h"
#include "desktop/src/config/app_configuration.h"
#include "desktop/src/lib/command_entry.h"
#include "desktop/src/lib/dialog_prompter.h"
#include "host/core/host_operations.h"
#include "host/core/page_origin.h"
#include "host/gtk/application.h"
#include "host/gtk/yes_no_dialog.h"

namespace pavaro::app {
namespace {

// The version of this window host, which the page can read as well.
constexpr const char* host_version = "0.4.0";

host::HostConfig host_config(std::shared_ptr<const config::BuiltConfiguration> built) {
  const config::AppConfiguration& app = built->app;
  const config::WindowSettings& window = app.windows.front();
  host::HostConfig result;
  result.identity = {app.identity.product_name, app.identity.version, app.identity.identifier};
  result.host_version = host_version;
  result.window.label = window.label;
  result.window.title = window.title;
  result.window.url = window.url.href;
  result.window.width = static_cast<int>(window.inner_size.width);
  result.window.height = static_cast<int>(window.inner_size.height);
  if (window.min_inner_size) {
    result.window.min_width = static_cast<int>(window.min_inner_size->width);
    result.window.min_height = static_cast<int>(window.min_inner_size->height);
  }
  result.window.resizable = window.resizable;
  result.window.maximized = window.maximized_at_start;
  result.window.fullscreen = window.fullscreen_at_start;
  result.local_pages.emplace(app.local_page.path, app.local_page.content);
  const auto& icon = app.default_window_icon;
  result.default_icon = {static_cast<int>(icon.width), static_cast<int>(icon.height),
                         std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end())};
  result.grant_check = [built](std::string_view command, std::string_view label,
                               std::string_view url) -> std::optional<std::string> {
    auto check =
        host::check_access(built->grant_table, command, label, host::PageOrigin::of_page(url));
    if (check.admitted) return std::nullopt;
    return std::move(check.refusal);
  };
  result.exempt_command = std::string(host::channel_fetch_command);
  return result;
}

// The `apple` handler, keeping the bridge settings it reads alive for the life of the process.
host::CommandHandler apple_handler(host::TaskRunner& runner) {
  auto prompter = std::make_shared<DialogPrompter>(host::gtk::ask_yes_no);
  auto settings = std::make_shared<bridge::BridgeSettings>();
  settings->open_store = calendar::default_store_opener(prompter);
  return [settings, handler = apple_command(runner, *settings)](host::Payload payload,
                                                                host::ReplyChannel reply) {
    handler(std::move(payload), std::move(reply));
  };
}

}  // namespace

void run_application(StartupOptions options) {
  auto settings = host::gtk::Settings::with_defaults();
  settings.commands.emplace(apple_command_name, apple_handler(*settings.runner));
  settings.single_instance = options.single_instance;
  settings.prepare_network = std::move(options.prepare_network);

  auto built = std::make_shared<const config::BuiltConfiguration>(
      config::build_app_configuration_on_own_thread(options.origins));

  auto config = host_config(std::move(built));
  if (options.first_page_path) {
    config.window.url = "https://" + options.origins.product_host + *options.first_page_path;
  }
  auto application = host::gtk::Application::build(std::move(settings), std::move(config));
  if (auto* error = std::get_if<std::string>(&application)) {
    std::fprintf(stderr, "error while running Pavaro: %s\n", error->c_str());
    std::fflush(stderr);
    std::abort();
  }
  std::get<std::unique_ptr<host::gtk::Application>>(application)->run();
}

}  // namespace pavaro::app
