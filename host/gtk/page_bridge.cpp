#include "host/gtk/page_bridge.h"

#include <gio/gunixfdlist.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "base/json_reader.h"
#include "host/core/web_url.h"
#include "host/gtk/main_thread.h"
#include "host/page/page_scripts.h"

namespace pavaro::host::gtk {
namespace {

using UserScriptPtr = base::GHandle<WebKitUserScript, webkit_user_script_unref>;

// Requests made before any page commits wait for it; a process that never commits a page
// (a spare, or a load that was given up) leaves its request here, so only a few are kept.
constexpr std::size_t max_waiting_requests = 8;

std::string origin_of(std::string_view url) {
  const auto parsed = parse_web_url(url);
  return parsed ? parsed->origin() : std::string();
}

void refuse_channel(WebKitUserMessage* request) {
  webkit_user_message_send_reply(request,
                                 webkit_user_message_new(page::channel_request_name, nullptr));
}

}  // namespace

PageBridge::PageBridge(const CallRouter& router, std::string window_label,
                       const std::string& bridge_script)
    : router_(router),
      window_label_(std::move(window_label)),
      manager_(base::adopt(webkit_user_content_manager_new())) {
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

PageBridge::~PageBridge() {
  for (auto& request : waiting_for_commit_) refuse_channel(request.get());
}

void PageBridge::attach(WebKitWebView* view) {
  view_ = view;
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), this);
}

gboolean PageBridge::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  if (std::strcmp(webkit_user_message_get_name(message), page::channel_request_name) != 0) {
    return FALSE;
  }
  auto& bridge = *static_cast<PageBridge*>(self);
  // A process asks as its page is made, as a rule before that page commits: while a load has
  // started and not committed yet, it is answered once it commits, by what that page is.
  // Otherwise, and asked at a call, it is answered now.
  GVariant* parameters = webkit_user_message_get_parameters(message);
  const bool at_page_made =
      parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING) &&
      std::strcmp(g_variant_get_string(parameters, nullptr), "page-made") == 0;
  if (at_page_made && bridge.loading_) {
    if (bridge.waiting_for_commit_.size() >= max_waiting_requests) {
      refuse_channel(bridge.waiting_for_commit_.front().get());
      bridge.waiting_for_commit_.erase(bridge.waiting_for_commit_.begin());
    }
    bridge.waiting_for_commit_.push_back(base::retain(message));
    return TRUE;
  }
  bridge.answer_request(message);
  return TRUE;
}

void PageBridge::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto& bridge = *static_cast<PageBridge*>(self);
  if (event == WEBKIT_LOAD_STARTED) bridge.loading_ = true;
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
  bridge.loading_ = false;
  // A load that ends without committing (stopped, failed) leaves the page shown as it was.
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: whatever the host kept for the one before (its listeners) goes.
    bridge.router_.page_gone(bridge.window_label_);
    bridge.show(webkit_web_view_get_uri(view));
  }
  auto waiting = std::exchange(bridge.waiting_for_commit_, {});
  for (auto& request : waiting) bridge.answer_request(request.get());
}

// The address also changes within a document (history.pushState, fragments), which keeps its
// origin; a change of origin only counts once the new page commits.
void PageBridge::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto& bridge = *static_cast<PageBridge*>(self);
  const char* url = webkit_web_view_get_uri(view);
  if (url && origin_of(url) == bridge.shown().origin) bridge.show(url);
}

void PageBridge::show(const char* url) {
  ShownPage page;
  page.url = url ? url : "";
  page.origin = origin_of(page.url);
  page.admitted = !page.origin.empty() && router_.admits_page(window_label_, page.url);
  const std::lock_guard guard(shown_mutex_);
  shown_ = std::move(page);
}

PageBridge::ShownPage PageBridge::shown() const {
  const std::lock_guard guard(shown_mutex_);
  return shown_;
}

// One end of a new channel stays here, the other goes back in the reply; a process that asks
// again (after its channel closed, say) gets a new one. A view showing a page that is not
// admitted gets none: its processes' calls are answered by the extension itself.
void PageBridge::answer_request(WebKitUserMessage* request) {
  std::erase_if(channels_, [](const auto& channel) { return channel->ended(); });
  if (!shown().admitted) {
    refuse_channel(request);
    return;
  }
  std::array<int, 2> ends{-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends.data()) != 0) {
    g_warning("cannot make a page channel: %s", g_strerror(errno));
    refuse_channel(request);
    return;
  }
  base::UniqueFd ours(ends[0]);
  base::UniqueFd theirs(ends[1]);
  auto fds = base::adopt(g_unix_fd_list_new());
  if (g_unix_fd_list_append(fds.get(), theirs.get(), nullptr) < 0) {
    refuse_channel(request);
    return;
  }
  channels_.push_back(std::make_unique<PageChannel>(
      std::move(ours),
      [this](std::uint64_t sequence, base::Result<wire::CallMessage> message,
             const ReplySender& sender) { receive(sequence, std::move(message), sender); }));
  webkit_user_message_send_reply(request, webkit_user_message_new_with_fd_list(
                                              page::channel_request_name, nullptr, fds.get()));
}

// On the channel's thread. Every message gets exactly one answer, whatever it holds.
void PageBridge::receive(std::uint64_t sequence, base::Result<wire::CallMessage> message,
                         const ReplySender& sender) const {
  const auto answer = [sender, sequence](const nlohmann::json& id, const CallReply& reply) {
    auto text = reply_message(id, reply);
    if (text.size() + 8 > wire::max_message_size) {
      text = reply_message(id, CallReply{false, "the reply is too large to send"});
    }
    sender.send(sequence, text);
  };
  if (!message) {
    answer(nullptr, CallReply{false, message.error().text});
    return;
  }
  const auto id = call_id(message->call);
  auto call = read_call_header(std::move(message->call));
  if (!call) {
    answer(id, CallReply{false, call.error().text});
    return;
  }
  // Only a process showing an admitted page has a channel, but what it shows may have changed
  // since; and what it says of its main frame must be the page the view shows.
  const ShownPage page = shown();
  if (!page.admitted || (message->main_frame && origin_of(message->frame_url) != page.origin)) {
    answer(call->id, CallReply{false, refusal_text(call->command)});
    return;
  }
  Caller caller{std::move(message->frame_url), std::move(message->frame_origin),
                message->main_frame, window_label_};
  ReplyChannel reply([answer, id = call->id](const CallReply& r) { answer(id, r); });
  router_.route(caller, *call, std::move(reply));
}

void PageBridge::deliver_event(const std::string& event, const std::string& payload) const {
  const ShownPage page = shown();
  if (!view_ || !page.admitted) return;
  const std::string text =
      "{\"event\":" + base::write_json(nlohmann::json(event)) + ",\"payload\":" + payload + "}";
  const std::string script = "__pavaro_host_event(" +
                             base::write_json(nlohmann::json(page.origin)) + "," +
                             base::write_json(nlohmann::json(text)) + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      page::relay_world_name, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pavaro::host::gtk
