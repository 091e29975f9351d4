// The page-to-host bridge of one web view. It injects the script interface into every frame and
// gives each web process of the view a private channel; the process's extension reports the
// calling frame's real address with every call. Application commands are routed on the
// channel's own thread, so the event-loop thread is not woken for them; everything else goes
// to the event-loop thread. Replies go straight back on the channel from any thread.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

#include "host/core/call_router.h"
#include "host/core/page_channel.h"
#include "host/gtk/gobject_ptr.h"

namespace pavaro::host::gtk {

class PageBridge {
 public:
  // `router` must outlive this bridge; `bridge_script` already carries the run's key.
  PageBridge(const CallRouter& router, std::string window_label, const std::string& bridge_script);
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;
  ~PageBridge();

  // Give this to the web view at construction.
  WebKitUserContentManager* content_manager() const { return manager_.get(); }
  // Answers the view's web processes when they ask for their channel.
  void attach(WebKitWebView* view);

 private:
  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  void open_channel(WebKitUserMessage* request);
  void receive(wire::CallMessage message, const ReplySender& sender) const;

  const CallRouter& router_;
  std::string window_label_;
  GObjectPtr<WebKitUserContentManager> manager_;
  std::vector<std::unique_ptr<PageChannel>> channels_;  // main thread only
};

}  // namespace pavaro::host::gtk
