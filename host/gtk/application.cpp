#include "host/gtk/application.h"

#include <cstdio>
#include <cstdlib>

#include "base/glib_handle.h"
#include "host/core/host_operation_grants.h"
#include "host/gtk/default_icon.h"
#include "host/gtk/host_operation_handlers.h"
#include "host/gtk/main_thread.h"
#include "host/gtk/main_view.h"
#include "host/gtk/main_window.h"
#include "host/gtk/menu_bar.h"
#include "host/gtk/page_bridge.h"
#include "host/gtk/single_instance.h"
#include "host/gtk/still_window_memory.h"
#include "host/gtk/system_theme.h"
#include "host/gtk/web_extension_location.h"
#include "host/page/page_scripts.h"

namespace pavaro::host::gtk {

struct Application::State {
  State(Settings s, HostConfig c) : settings(std::move(s)), config(std::move(c)) {}
  Settings settings;
  HostConfig config;
  HostWindows windows;
  std::unique_ptr<CallRouter> router;
  base::GRef<GtkApplication> app;
  std::unique_ptr<PageBridge> bridge;
  GtkWindow* main_window = nullptr;  // owned by the application until it is closed
  WebKitWebView* main_view = nullptr;
};

namespace {

constexpr std::size_t worker_threads = 4;
// Blocking jobs may wait minutes for the user, so there is room for many at once.
constexpr std::size_t blocking_threads = 32;

std::string display_error() {
  const char* x11 = g_getenv("DISPLAY");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    return "cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  }
  return std::string("cannot open the display ") + (wayland && *wayland ? wayland : x11);
}

void on_window_destroyed(gpointer data, GObject*) {
  auto* state = static_cast<Application::State*>(data);
  state->main_window = nullptr;
  state->main_view = nullptr;
}

// The web view starts loading before any window chrome exists, so the web and network processes
// start up while the rest of the window is built.
base::GRef<WebKitWebView> start_view(Application::State& state) {
  state.bridge = std::make_unique<PageBridge>(*state.router, state.config.window.label,
                                              state.settings.page_script);
  MainViewSetup setup;
  setup.rendering = state.settings.rendering;
  setup.local_pages = &state.config.local_pages;
  setup.prepare_network = state.settings.prepare_network;
  setup.tell_user = [&state](const std::string& text) {
    if (state.main_window) tell_user(state.main_window, text);
  };
  setup.content_manager = state.bridge->content_manager();
  setup.before_load = [&state](WebKitWebView* view) { state.bridge->attach(view); };
  setup.app_name = state.config.identity.name;
  setup.url = state.config.window.url;
  return start_main_view(setup);
}

void build_main_window(Application::State& state, base::GRef<WebKitWebView> started,
                       GMenuModel* menu) {
  auto* view = started.get();
  auto sink = [bridge = state.bridge.get()](const std::string& event, const std::string& payload) {
    bridge->deliver_event(event, payload);
  };
  auto* window = build_window(state.app.get(), state.config.window, view, menu, sink);
  state.main_window = GTK_WINDOW(window);
  state.main_view = view;
  if (state.settings.rendering.cpu_only) return_free_memory_when_still(GTK_WIDGET(window), view);
  g_object_weak_ref(G_OBJECT(window), on_window_destroyed, &state);
}

}  // namespace

Settings Settings::with_defaults() {
  Settings settings{InvocationKey::generate(), {}, {}, nullptr, true, {}, {}};
  std::string script(page::bridge_script());
  const auto at = script.find(page::invocation_key_placeholder);
  script.replace(at, page::invocation_key_placeholder.size(), settings.key.text());
  settings.page_script = std::move(script);
  return settings;
}

std::shared_ptr<TaskRunner> start_task_runner() {
  return std::make_shared<TaskRunner>(worker_threads, blocking_threads);
}

Application::Application(std::unique_ptr<State> state) : state_(std::move(state)) {}
Application::~Application() = default;

base::Result<std::unique_ptr<Application>> Application::build(Settings settings,
                                                              HostConfig config) {
  // The program name keys the window class and the web view's default data and cache folders
  // ($XDG_DATA_HOME/<identifier>), which persist across runs and belong to this application alone.
  g_set_prgname(config.identity.identifier.c_str());
  if (!gtk_init_check()) return base::error(display_error());
  // Without it, pages load but their calls never reach us.
  if (const auto extension = web_extension_location().file;
      !g_file_test(extension.c_str(), G_FILE_TEST_IS_REGULAR)) {
    return base::error("the web process extension is missing: " + extension);
  }

  auto state = std::make_unique<State>(std::move(settings), std::move(config));
  auto* raw = state.get();
  state->windows.list = [raw]() -> std::vector<HostWindow> {
    if (!raw->main_window) return {};
    return {{raw->config.window.label, raw->main_window, raw->main_view}};
  };
  state->windows.emit = [raw](std::string_view label, const std::string& event,
                              const std::string& payload) {
    if (raw->bridge && (label.empty() || label == raw->config.window.label)) {
      raw->bridge->deliver_event(event, payload);
    }
  };
  state->router = std::make_unique<CallRouter>(
      state->settings.key, state->config.grant_check, state->settings.commands,
      host_operation_handlers(state->config.identity, state->config.host_version, state->windows),
      [](std::function<void()> job) { run_on_main(std::move(job)); });

  state->app = base::adopt(gtk_application_new(state->config.identity.identifier.c_str(),
                                               instance_flags(state->settings.single_instance)));
  // Registering takes a while; unless a running instance is about to take over, the page starts
  // loading first, so that the web process starts up meanwhile.
  base::GRef<WebKitWebView> view;
  if (!state->settings.single_instance || !instance_running(state->config.identity.identifier)) {
    view = start_view(*state);
  }
  GError* raw_error = nullptr;
  if (!g_application_register(G_APPLICATION(state->app.get()), nullptr, &raw_error)) {
    const auto error = base::GErrorHandle(raw_error);
    return base::error(std::string("cannot register the application: ") + error->message);
  }
  // A second launch only activates the running instance, which g_application_run does.
  if (g_application_get_is_remote(G_APPLICATION(state->app.get()))) {
    return std::unique_ptr<Application>(new Application(std::move(state)));
  }
  if (!view) view = start_view(*state);
  auto menu = install_menu_bar(state->app.get(), state->config.identity.name,
                               state->config.identity.version);
  use_default_icon(state->config.default_icon);
  follow_system_colour_scheme();
  build_main_window(*state, std::move(view), menu.get());
  g_signal_connect(state->app.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* s = static_cast<State*>(data);
                     if (s->main_window) gtk_window_present(s->main_window);
                   }),
                   raw);
  return std::unique_ptr<Application>(new Application(std::move(state)));
}

void Application::run() {
  const int status = g_application_run(G_APPLICATION(state_->app.get()), 0, nullptr);
  // The process ends here, with the loop's exit code; nothing of the application runs after.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace pavaro::host::gtk
