#include "host/gtk/external_links.h"

#include <gtk/gtk.h>

#include "base/glib_handle.h"
#include "host/core/external_address.h"

namespace pavaro::host::gtk {
namespace {

void launched(GObject*, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &raw)) {
    const auto error = base::GErrorHandle(raw);
    g_warning("cannot open the link outside the window: %s", error->message);
  }
}

// Hands `address` to the desktop's handler for its scheme (through the portal inside a
// sandbox). Only what the user asked for, by a click or a key, leaves the window: a page
// cannot start programs by itself.
void open_outside(GtkWidget* view, WebKitNavigationAction* action) {
  if (!webkit_navigation_action_is_user_gesture(action)) return;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* address = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!address || external_use(address) == ExternalUse::none) return;
  auto context = base::adopt(gdk_display_get_app_launch_context(gtk_widget_get_display(view)));
  g_app_info_launch_default_for_uri_async(address, G_APP_LAUNCH_CONTEXT(context.get()), nullptr,
                                          launched, nullptr);
}

gboolean decide(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* address = request ? webkit_uri_request_get_uri(request) : nullptr;
  const ExternalUse use = address ? external_use(address) : ExternalUse::none;
  // A page's own navigation to a web address stays here, as do addresses nothing handles.
  const bool outside =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? true : use == ExternalUse::handler;
  if (!outside) return FALSE;
  open_outside(GTK_WIDGET(view), action);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open: the page gets no window (null), and the address goes outside.
GtkWidget* create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  open_outside(GTK_WIDGET(view), action);
  return nullptr;
}

}  // namespace

void open_new_windows_outside(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(create), nullptr);
}

}  // namespace pavaro::host::gtk
