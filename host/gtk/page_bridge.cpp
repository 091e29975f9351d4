#include "host/gtk/page_bridge.h"

#include <memory>
#include <utility>

#include "host/gtk/main_thread.h"
#include "host/page/page_scripts.h"

namespace pavaro::host::gtk {
namespace {

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

// The reply handle of one call. Sending the reply lets go of the handle on the spot, on the
// main thread; only a call that was never answered leaves it for the destructor, which hands
// it to the main thread whichever thread drops the last reference.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, nlohmann::json id)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(static_cast<JSCContext*>(g_object_ref(context))),
        id_(std::move(id)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply_ == nullptr) return;
    run_on_main([reply = reply_, context = context_] { release(reply, context); });
  }

  // Main thread only; once.
  void send(const CallReply& reply) {
    if (reply_ == nullptr) return;
    const std::string text = reply_message(id_, reply);
    auto value = adopt(jsc_value_new_string(context_, text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    release(std::exchange(reply_, nullptr), std::exchange(context_, nullptr));
  }

 private:
  static void release(WebKitScriptMessageReply* reply, JSCContext* context) {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  nlohmann::json id_;
};

}  // namespace

PageBridge::PageBridge(const CallRouter& router, std::string window_label,
                       const std::string& bridge_script)
    : router_(router),
      window_label_(std::move(window_label)),
      manager_(adopt(webkit_user_content_manager_new())) {
  auto* manager = manager_.get();
  const std::string relay(page::relay_script());
  auto relay_script = UserScriptPtr(webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page::relay_world_name, nullptr, nullptr));
  auto page_script = UserScriptPtr(
      webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, relay_script.get());
  webkit_user_content_manager_add_script(manager, page_script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, page::message_handler_name, page::relay_world_name);
  const std::string signal =
      std::string("script-message-with-reply-received::") + page::message_handler_name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
  const auto& self = *static_cast<PageBridge*>(data);
  // The relay sends one JSON text: {"url", "main", "call"}, where "call" is the page's text.
  if (!jsc_value_is_string(value)) return FALSE;
  auto text = GCharPtr(jsc_value_to_string(value));
  auto envelope = nlohmann::json::parse(text.get(), nullptr, false);
  if (!envelope.is_object() || !envelope.value("url", nlohmann::json()).is_string() ||
      !envelope.value("call", nlohmann::json()).is_string()) {
    return FALSE;
  }
  auto call = parse_page_call(envelope["call"].get<std::string>());
  if (!call) return FALSE;

  const bool main_frame = envelope.contains("main") && envelope["main"] == true;
  Caller caller{envelope["url"].get<std::string>(), main_frame, self.window_label_};
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), call->id);
  ReplyChannel channel([pending](CallReply answer) {
    run_on_main([pending, answer = std::move(answer)] { pending->send(answer); });
  });
  self.router_.route(caller, std::move(*call), std::move(channel));
  return TRUE;
}

}  // namespace pavaro::host::gtk
