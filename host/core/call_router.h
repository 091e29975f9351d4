// Decides what happens to one call from a page once the host knows who sent it: the
// invocation-key check, the caller's origin, the grant check, and only then the payload, read
// with the strict reader; then routing to an application command or to one of the host's own
// operations. Platform-free; the window host supplies the caller.
//
// The invocation key is no secret from script in any frame of the page: every frame gets the
// interface that carries it. What protects the host is that the calling frame's address, kind
// and security origin are read by the web process extension, where page script cannot reach,
// and that the host hands channels only to web processes showing an admitted page.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/core/call.h"
#include "host/core/call_text.h"
#include "host/core/invocation_key.h"

namespace pavaro::host {

// Who sent a call, as the host itself established it (never as the page claims it).
struct Caller {
  std::string frame_url;
  std::string frame_origin;  // the document's security origin; "null" when it is opaque
  bool main_frame = false;
  std::string window_label;
};

// Admits a command for a window label and a frame URL, or gives the refusal.
using GrantCheck = std::function<base::Result<base::Done>(
    std::string_view command, std::string_view window_label, std::string_view frame_url)>;

using CommandTable = std::map<std::string, CommandHandler, std::less<>>;

// A host operation runs on the event-loop thread with the caller at hand.
using HostOperation = std::function<void(const Caller&, const Payload&, ReplyChannel)>;
using HostOperationTable = std::map<std::string, HostOperation, std::less<>>;

// The host's operations, and what they need to hear when a window's page goes (a new document
// is shown): state they keep for that page, such as its event listeners, is dropped.
struct HostOperations {
  HostOperations() = default;
  HostOperations(HostOperationTable t) : table(std::move(t)) {}  // NOLINT: implicit
  HostOperations(HostOperationTable t, std::function<void(std::string_view window_label)> gone)
      : table(std::move(t)), page_gone(std::move(gone)) {}
  HostOperationTable table;
  std::function<void(std::string_view window_label)> page_gone;
};

// Hands a job to the event-loop thread.
using LoopPost = std::function<void(std::function<void()>)>;

inline constexpr std::string_view invalid_key_text = "invalid invocation key";

// Whether a document's security origin is the one its address gives. An opaque origin
// ("null": sandboxed frames and documents, data: addresses) never is.
bool origin_agrees(std::string_view frame_url, std::string_view frame_origin);

class CallRouter {
 public:
  // Without `post`, host operations run on the thread that routes the call.
  // Every call passes `check`; the grant table's check admits the channel fetch by itself.
  CallRouter(InvocationKey key, GrantCheck check, CommandTable commands, HostOperations operations,
             LoopPost post = {});

  // Replies through `reply` exactly once, now or later. Runs the checks and reads the payload
  // on the calling thread (any thread); an application command runs there too (it returns at
  // once), a host operation goes to the event-loop thread.
  void route(const Caller& caller, const PageCall& call, ReplyChannel reply) const;

  // Whether a page at `url` in the window `window_label` may call anything at all.
  bool admits_page(std::string_view window_label, std::string_view url) const;

  const InvocationKey& key() const { return key_; }

  // The page of the window `window_label` has gone; event-loop thread.
  void page_gone(std::string_view window_label) const;

 private:
  InvocationKey key_;
  GrantCheck check_;
  CommandTable commands_;
  HostOperations operations_;
  LoopPost post_;
};

}  // namespace pavaro::host
