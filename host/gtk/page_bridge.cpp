#include "host/gtk/page_bridge.h"

#include <gio/gunixfdlist.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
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
}

PageBridge::~PageBridge() = default;

void PageBridge::attach(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), this);
}

gboolean PageBridge::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  if (std::strcmp(webkit_user_message_get_name(message), page::channel_request_name) != 0) {
    return FALSE;
  }
  static_cast<PageBridge*>(self)->open_channel(message);
  return TRUE;
}

// A web process of this view asks for its channel: one end stays here, the other goes back in
// the reply. A process that asks again (after a crash, say) gets a new one.
void PageBridge::open_channel(WebKitUserMessage* request) {
  std::erase_if(channels_, [](const auto& channel) { return channel->ended(); });
  std::array<int, 2> ends{-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends.data()) != 0) {
    g_warning("cannot make a page channel: %s", g_strerror(errno));
    return;  // the request goes unanswered; that web process has no bridge
  }
  UniqueFd ours(ends[0]);
  UniqueFd theirs(ends[1]);
  auto fds = adopt(g_unix_fd_list_new());
  if (g_unix_fd_list_append(fds.get(), theirs.get(), nullptr) < 0) return;
  channels_.push_back(std::make_unique<PageChannel>(
      std::move(ours), [this](wire::CallMessage message, const ReplySender& sender) {
        receive(std::move(message), sender);
      }));
  webkit_user_message_send_reply(request, webkit_user_message_new_with_fd_list(
                                              page::channel_request_name, nullptr, fds.get()));
}

// On the channel's thread.
void PageBridge::receive(wire::CallMessage message, const ReplySender& sender) const {
  auto call = parse_page_call(message.call);
  if (!call) return;
  Caller caller{std::move(message.frame_url), message.main_frame, window_label_};
  ReplyChannel reply([sender, sequence = message.sequence, id = call->id](const CallReply& answer) {
    sender.send(sequence, reply_message(id, answer));
  });
  if (router_.is_command(call->command)) {
    router_.route(caller, std::move(*call), std::move(reply));
    return;
  }
  run_on_main([&router = router_, caller = std::move(caller), call = std::move(*call),
               reply = std::move(reply)]() mutable {
    router.route(caller, std::move(call), std::move(reply));
  });
}

}  // namespace pavaro::host::gtk
