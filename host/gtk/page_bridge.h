// The page-to-host bridge of one web view. It injects the script interface into every frame and
// gives web processes of the view a private channel, but only while the page the view shows is
// one the access rule admits; the process's extension reports the calling frame's real address,
// kind and origin with every call. Calls are checked and read on the channel's own thread:
// application commands run from there, so the event-loop thread is not woken for them, and
// host operations go to the event-loop thread. Replies go straight back from any thread.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/glib_handle.h"
#include "host/core/call_router.h"
#include "host/core/page_channel.h"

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
  // Follows the view's pages and answers its web processes when they ask for their channel.
  void attach(WebKitWebView* view);

  // Hands a host event to the page's listeners, when the page shown is admitted, and only
  // while it is. `payload` is JSON text. Main thread.
  void deliver_event(const std::string& event, const std::string& payload) const;

 private:
  // The page the view has committed, as the UI process saw it (never as a web process says).
  struct ShownPage {
    std::string url;
    std::string origin;
    bool admitted = false;
  };

  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self);
  void show(const char* url);
  void answer_request(WebKitUserMessage* request);
  void receive(std::uint64_t sequence, base::Result<wire::CallMessage> message,
               const ReplySender& sender) const;
  ShownPage shown() const;

  const CallRouter& router_;
  std::string window_label_;
  base::GRef<WebKitUserContentManager> manager_;
  WebKitWebView* view_ = nullptr;  // owns this bridge's state through the application
  std::vector<std::unique_ptr<PageChannel>> channels_;             // main thread only
  std::vector<base::GRef<WebKitUserMessage>> waiting_for_commit_;  // main thread only
  bool loading_ = false;  // a load has started and not committed yet; main thread only
  mutable std::mutex shown_mutex_;
  ShownPage shown_;  // guarded by shown_mutex_
};

}  // namespace pavaro::host::gtk
