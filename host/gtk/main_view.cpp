/*
 * Sets up the default web context and network session, creates the web view on them and starts its
 * first load. The order matters: context and session are prepared before the view exists, and the
 * view's handlers are connected before the load begins. The budget for reloading after a web
 * process ends is owned by the view and shared with its termination handler.
 */
#include "host/gtk/main_view.h"

#include "host/core/restart_budget.h"
#include "host/gtk/downloads.h"
#include "host/gtk/external_links.h"
#include "host/gtk/load_failure_page.h"
#include "host/gtk/local_scheme.h"
#include "host/gtk/persistent_cookies.h"
#include "host/gtk/web_extension_location.h"

namespace pavaro::host::gtk {
namespace {

// A crashed or killed web process leaves the view blank; the page comes back by itself unless
// it keeps dying.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  // An end requested through the API is deliberate; it neither reloads the page nor draws on the
  // budget.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto& reloads = *static_cast<RestartBudget*>(data);
  if (!reloads.allow(RestartBudget::Clock::now())) {
    g_warning("the page's web process keeps ending; not loading it again");
    return;
  }
  g_warning("the page's web process ended (%s); loading the page again",
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
  webkit_web_view_reload(view);
}

}  // namespace

base::GRef<WebKitWebView> start_main_view(const MainViewSetup& setup) {
  WebKitWebContext* context = webkit_web_context_get_default();
  hand_egl_to_web_processes(setup.rendering);
  // Counts only for web processes started afterwards, so it has to come before the view loads
  // anything.
  webkit_web_context_set_web_process_extensions_directory(
      context, web_extension_location().directory.c_str());
  if (setup.local_pages != nullptr) register_local_scheme(context, *setup.local_pages);
  WebKitNetworkSession* session = webkit_network_session_get_default();
  keep_cookies(session);
  save_downloads(session, setup.tell_user);
  if (setup.prepare_network) setup.prepare_network(session);

  auto web_settings =
      base::adopt(webkit_settings_new_with_settings("enable-javascript", TRUE, nullptr));
  if (setup.rendering.cpu_only) {
    webkit_settings_set_hardware_acceleration_policy(web_settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // Held by us, not floating, until the window takes it.
  auto view = base::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
      "user-content-manager", setup.content_manager, "settings", web_settings.get(), nullptr))));
  // Runs ahead of the load below, so whatever it attaches to the view is in place for the first
  // page.
  if (setup.before_load) setup.before_load(view.get());
  // A page whose web process died is loaded again, a few times a minute at most.
  auto* reloads = new RestartBudget(3, std::chrono::minutes(1));
  // Tied to the view's lifetime: the handler below gets the same pointer, which is freed along
  // with the view's data.
  g_object_set_data_full(G_OBJECT(view.get()), "pavaro-page-reloads", reloads,
                         [](gpointer budget) { delete static_cast<RestartBudget*>(budget); });
  g_signal_connect(view.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   reloads);
  show_load_failures(view.get(), setup.app_name);
  open_new_windows_outside(view.get());
  // Comes last, so that a failure of the very first load already reaches the handlers connected
  // above.
  webkit_web_view_load_uri(view.get(), setup.url.c_str());
  return view;
}

}  // namespace pavaro::host::gtk
