// Decides what happens to one call from a page once the host knows who sent it: the
// invocation-key check, then the grant check, then routing to an application command or to
// one of the host's own operations. Platform-free; the window host supplies the caller.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/call.h"
#include "host/core/invocation_key.h"

namespace pavaro::host {

// Who sent a call, as the host itself established it (never as the page claims it).
struct Caller {
  std::string frame_url;
  bool main_frame = false;
  std::string window_label;
};

// One call as the page's bridge script sends it: {"id", "cmd", "key", "payload" | "bytes"}.
struct PageCall {
  nlohmann::json id;
  std::string command;
  std::string key;
  Payload payload;
};

// Reads the bridge script's message text; nullopt when it is not one.
std::optional<PageCall> parse_page_call(std::string_view text);

// The text the page's bridge script receives for a reply: {"id", "ok", "value"}.
std::string reply_message(const nlohmann::json& id, const CallReply& reply);

// Admits a command for a window label and a frame URL, or gives the refusal text.
using GrantCheck = std::function<std::optional<std::string>(
    std::string_view command, std::string_view window_label, std::string_view frame_url)>;

using CommandTable = std::map<std::string, CommandHandler, std::less<>>;

// A host operation runs on the event-loop thread with the caller at hand.
using HostOperation = std::function<void(const Caller&, const Payload&, ReplyChannel)>;
using HostOperationTable = std::map<std::string, HostOperation, std::less<>>;

inline constexpr std::string_view invalid_key_text = "invalid invocation key";

class CallRouter {
 public:
  CallRouter(InvocationKey key, GrantCheck check, CommandTable commands,
             HostOperationTable operations, std::string exempt_command = {});

  // Replies through `reply` exactly once, now or later. Application commands may be routed
  // from any thread; a call for anything else is routed on the event-loop thread.
  void route(const Caller& caller, PageCall call, ReplyChannel reply) const;

  // Whether `command` names an application command (which returns at once on any thread).
  bool is_command(std::string_view command) const { return commands_.contains(command); }

  const InvocationKey& key() const { return key_; }

 private:
  InvocationKey key_;
  GrantCheck check_;
  CommandTable commands_;
  HostOperationTable operations_;
  std::string exempt_command_;
};

}  // namespace pavaro::host
