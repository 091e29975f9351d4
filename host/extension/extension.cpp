// Loaded by WebKit into each web process of the application. It gives the relay world of every
// frame a send function that reads the calling frame's address and kind here, natively, where
// page script cannot reach, and carries the call over its page's private channel to the host.
#include <gio/gunixfdlist.h>
#include <webkit/webkit-web-process-extension.h>

#include <map>
#include <memory>
#include <utility>

#include "base/glib_handle.h"
#include "host/extension/page_link.h"
#include "host/page/page_scripts.h"

namespace pavaro::host::extension {
namespace {

class Extension {
 public:
  explicit Extension(WebKitWebProcessExtension* extension)
      : extension_(extension),
        world_(base::adopt(webkit_script_world_new_with_name(page::relay_world_name))) {
    g_signal_connect(world_.get(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     this);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), this);
  }

 private:
  // A page by its number, for callbacks that may come after the page has gone.
  struct PageRef {
    Extension* extension;
    guint64 page_id;
  };
  struct Request {
    PageRef page;
    PageLink::Moment moment;
  };

  // What the send function of one frame knows: the frame (which may go away before the
  // function does) and its page.
  struct FrameHandle {
    FrameHandle(Extension& e, WebKitFrame* of, guint64 page) : extension(e), page_id(page) {
      g_weak_ref_init(&frame, of);
    }
    FrameHandle(const FrameHandle&) = delete;
    FrameHandle& operator=(const FrameHandle&) = delete;
    ~FrameHandle() { g_weak_ref_clear(&frame); }
    Extension& extension;
    guint64 page_id;
    GWeakRef frame{};
  };

  static void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer self) {
    auto& extension = *static_cast<Extension*>(self);
    auto& link = *(extension.links_[webkit_web_page_get_id(page)] = std::make_unique<PageLink>());
    // The link goes with the page; the number is kept aside, as a page being finalised can no
    // longer be asked for it.
    g_object_set_data_full(G_OBJECT(page), "pavaro-page-link",
                           new PageRef{&extension, webkit_web_page_get_id(page)}, on_page_gone);
    // Asked for at once, so that the channel is there by the page's first call.
    extension.ask_for_channel(page, link, PageLink::Moment::page_made);
  }

  void ask_for_channel(WebKitWebPage* page, PageLink& link, PageLink::Moment moment) {
    if (!link.should_ask(moment)) return;
    link.asking(moment);
    // The reply finds the link by the page's number, in case the page has gone meanwhile.
    auto request =
        std::make_unique<Request>(Request{PageRef{this, webkit_web_page_get_id(page)}, moment});
    const char* when = moment == PageLink::Moment::page_made ? "page-made" : "call";
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(page::channel_request_name, g_variant_new_string(when)),
        nullptr, on_channel_reply, request.release());
  }

  static void on_channel_reply(GObject* page, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* raw_error = nullptr;
    auto reply = base::adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &raw_error));
    const base::GErrorHandle error(raw_error);
    auto& extension = *request->page.extension;
    const auto found = extension.links_.find(request->page.page_id);
    if (found == extension.links_.end()) return;
    auto& link = *found->second;
    GUnixFDList* fds = reply ? webkit_user_message_get_fd_list(reply.get()) : nullptr;
    base::UniqueFd socket(
        fds && g_unix_fd_list_get_length(fds) > 0 ? g_unix_fd_list_get(fds, 0, nullptr) : -1);
    if (socket) {
      link.connect(request->moment, std::move(socket));
    } else {
      link.refused(request->moment);
    }
  }

  static void on_page_gone(gpointer data) {
    const std::unique_ptr<PageRef> ref(static_cast<PageRef*>(data));
    ref->extension->links_.erase(ref->page_id);
  }

  static void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page,
                                       WebKitFrame* frame, gpointer self) {
    auto context = base::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    auto* handle =
        new FrameHandle(*static_cast<Extension*>(self), frame, webkit_web_page_get_id(page));
    auto function = base::adopt(jsc_value_new_function(
        context.get(), page::relay_send_function, G_CALLBACK(send), handle,
        [](gpointer data) { delete static_cast<FrameHandle*>(data); }, G_TYPE_NONE, 3,
        G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE));
    jsc_context_set_value(context.get(), page::relay_send_function, function.get());
  }

  // The relay's send(call, origin, onReply). The origin is the document's own, read by the
  // relay in its world, where page script cannot change what it sees.
  static void send(const char* call, const char* origin, JSCValue* on_reply, gpointer data) {
    auto& handle = *static_cast<FrameHandle*>(data);
    auto frame = base::GRef<WebKitFrame>(static_cast<WebKitFrame*>(g_weak_ref_get(&handle.frame)));
    if (!frame || !call || !on_reply || !jsc_value_is_function(on_reply)) return;
    auto& links = handle.extension.links_;
    const auto link = links.find(handle.page_id);
    if (link == links.end()) return;
    const char* url = webkit_frame_get_uri(frame.get());
    link->second->send(webkit_frame_is_main_frame(frame.get()) != FALSE, url ? url : "",
                       origin ? origin : "null", call, on_reply);
    if (link->second->should_ask(PageLink::Moment::call)) {
      if (auto* page =
              webkit_web_process_extension_get_page(handle.extension.extension_, handle.page_id)) {
        handle.extension.ask_for_channel(page, *link->second, PageLink::Moment::call);
      }
    }
  }

  WebKitWebProcessExtension* extension_;  // lives as long as the process
  base::GRef<WebKitScriptWorld> world_;
  std::map<guint64, std::unique_ptr<PageLink>> links_;
};

}  // namespace
}  // namespace pavaro::host::extension

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension) {
  // One per web process, for the life of the process.
  static pavaro::host::extension::Extension instance(extension);
}
