// The window host's application: builds the event loop, the menu bar and the main window with
// its web view from the settings and the configuration, then runs the loop for good.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "host/core/call_router.h"
#include "host/core/host_config.h"
#include "host/core/invocation_key.h"
#include "host/core/task_runner.h"
#include "host/gtk/rendering_choice.h"

namespace pavaro::host::gtk {

// The host's application settings.
struct Settings {
  // The host's defaults: a fresh invocation key (the process aborts without entropy), the page
  // script prepared with it and an empty command table. It neither changes the environment nor
  // starts threads: the caller sets `rendering` (choose_rendering, which changes the
  // environment) and then `runner` (start_task_runner), in that order.
  static Settings with_defaults();

  InvocationKey key;
  std::string page_script;
  CommandTable commands;
  std::shared_ptr<TaskRunner> runner;  // kept alive for as long as the application runs
  // Test hosts run side by side, so they opt out of single-instance behaviour.
  bool single_instance = true;
  // Chosen before GTK starts; see rendering_choice.h.
  RenderingChoice rendering;
  // Called once with the web view's network session before the first page loads.
  std::function<void(WebKitNetworkSession*)> prepare_network;
};

// The process-wide task runner, its threads started.
std::shared_ptr<TaskRunner> start_task_runner();

class Application {
 public:
  // A running application, or the host's error (for instance, no display).
  static base::Result<std::unique_ptr<Application>> build(Settings settings, HostConfig config);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the event loop; when it ends, the process exits with the loop's exit code.
  [[noreturn]] void run();

  struct State;

 private:
  explicit Application(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace pavaro::host::gtk
