// The page-to-host bridge of one web view: injects the script interface into every frame, and
// turns each call into a Caller (frame address from the relay world, window label from the web
// view that received it) for the router. Replies go back on the main thread.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "host/core/call_router.h"
#include "host/gtk/gobject_ptr.h"

namespace pavaro::host::gtk {

class PageBridge {
 public:
  // `router` must outlive this bridge; `bridge_script` already carries the run's key.
  PageBridge(const CallRouter& router, std::string window_label, const std::string& bridge_script);
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Give this to the web view at construction.
  WebKitUserContentManager* content_manager() const { return manager_.get(); }

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  const CallRouter& router_;
  std::string window_label_;
  GObjectPtr<WebKitUserContentManager> manager_;
};

}  // namespace pavaro::host::gtk
