#include "desktop/src/lib/startup.h"

#include <glib.h>

#include <memory>

#include "base/fault.h"
#include "base/translation.h"
#include "calendar/default_store.h"
#include "desktop/src/config/app_configuration.h"
#include "desktop/src/lib/command_entry.h"
#include "desktop/src/lib/dialog_prompter.h"
#include "desktop/src/lib/host_configuration.h"
#include "desktop/src/lib/icon_resource.h"
#include "host/core/short_time_slices.h"
#include "host/gtk/application.h"
#include "host/gtk/yes_no_dialog.h"

namespace pavaro::app {
namespace {

// The `apple` handler, keeping the bridge settings it reads alive for the life of the process.
host::CommandHandler apple_handler(host::TaskRunner& runner,
                                   std::optional<calendar::StoreKind> store) {
  auto prompter = std::make_shared<DialogPrompter>(host::gtk::ask_yes_no);
  auto settings = std::make_shared<bridge::BridgeSettings>();
  // Chosen once for the life of the process, and said once.
  const calendar::StoreChoice choice =
      calendar::choose_store(calendar::default_setting_path(), store);
  g_message("%s", calendar::describe(choice).c_str());
  settings->open_store = calendar::default_store_opener(prompter, choice);
  return [settings, handler = apple_command_handler(runner, *settings)](host::Payload payload,
                                                                        host::ReplyChannel reply) {
    handler(std::move(payload), std::move(reply));
  };
}

}  // namespace

void run_application(StartupOptions options) {
  // First, so that every thread and web process started later inherits it.
  static_cast<void>(host::ask_for_short_time_slices());
  base::bind_translations();
  register_icon_resource();
  auto settings = host::gtk::Settings::with_defaults();
  // Before any thread starts: choosing how to draw changes the environment.
  settings.rendering = host::gtk::choose_rendering();
  settings.runner = host::gtk::start_task_runner();
  settings.commands.emplace(std::string(config::apple_command),
                            apple_handler(*settings.runner, options.store));
  settings.single_instance = options.single_instance;
  settings.prepare_network = std::move(options.prepare_network);

  auto built = std::make_shared<const config::BuiltConfiguration>(
      config::build_app_configuration_on_own_thread(options.origins));

  auto config = host_configuration(built);
  if (options.first_page_path) {
    // A path on the product origin, or an address on the local origin as it is.
    const std::string& first = *options.first_page_path;
    config.window.url =
        first.starts_with('/') ? "https://" + options.origins.product_host + first : first;
  }
  auto application = host::gtk::Application::build(std::move(settings), std::move(config));
  if (!application) base::fault("error while running Pavaro: " + application.error().text);
  application.value()->run();
}

}  // namespace pavaro::app
