/*
 * Takes one page call from arrival to its reply. The key, the origin and the grant are checked in
 * that order, and the payload is parsed only afterwards, so a refused call never costs a parse. An
 * admitted name is looked up among the application commands first and the host operations second.
 * A step that fails rejects through the reply channel and returns; otherwise the channel passes on
 * to the handler, which answers.
 */
#include "host/core/call_router.h"

#include <utility>

#include "host/core/web_url.h"

namespace pavaro::host {

bool origin_agrees(std::string_view frame_url, std::string_view frame_origin) {
  if (frame_origin.empty() || frame_origin == "null") return false;
  const auto url = parse_web_url(frame_url);
  return url && url->origin() == frame_origin;
}

CallRouter::CallRouter(InvocationKey key, GrantCheck check, CommandTable commands,
                       HostOperations operations, LoopPost post)
    : key_(std::move(key)),
      check_(std::move(check)),
      commands_(std::move(commands)),
      operations_(std::move(operations)),
      post_(std::move(post)) {}

void CallRouter::route(const Caller& caller, const PageCall& call, ReplyChannel reply) const {
  if (!key_.matches(call.key)) {
    reply.reject(std::string(invalid_key_text));
    return;
  }
  // A document whose origin is not its address's (sandboxed, opaque) is refused whatever its
  // address, with the same text as any page the rule does not admit.
  if (!origin_agrees(caller.frame_url, caller.frame_origin)) {
    reply.reject(refusal_text(call.command));
    return;
  }
  if (auto admitted = check_(call.command, caller.window_label, caller.frame_url); !admitted) {
    reply.reject(admitted.error().text);
    return;
  }
  auto payload = read_payload(call);
  if (!payload) {
    reply.reject(payload.error().text);
    return;
  }
  if (const auto command = commands_.find(call.command); command != commands_.end()) {
    command->second(std::move(*payload), std::move(reply));
    return;
  }
  const auto operation = operations_.table.find(call.command);
  if (operation == operations_.table.end()) {
    // Admitted by the grant table but not carried out by this host (yet): say so plainly.
    reply.reject("host operation " + call.command + " is not implemented");
    return;
  }
  // The caller and the payload are captured by value because a posted job may run after this
  // function has returned. The operation is captured by reference into the table, so the router
  // must outlive the jobs it posts.
  auto run = [&op = operation->second, caller, payload = std::move(*payload),
              reply = std::move(reply)]() mutable { op(caller, payload, std::move(reply)); };
  if (post_) {
    post_(std::move(run));
  } else {
    run();
  }
}

bool CallRouter::admits_page(std::string_view window_label, std::string_view url) const {
  // Asks the same grant check as route, name by name, and stops at the first one admitted; with
  // both tables empty the answer is false.
  const auto admitted = [&](std::string_view command) {
    return check_(command, window_label, url).ok();
  };
  for (const auto& [name, handler] : commands_) {
    if (admitted(name)) return true;
  }
  for (const auto& [name, operation] : operations_.table) {
    if (admitted(name)) return true;
  }
  return false;
}

}  // namespace pavaro::host

namespace pavaro::host {

void CallRouter::page_gone(std::string_view window_label) const {
  // The callback is optional, and calling an empty std::function would throw.
  if (operations_.page_gone) operations_.page_gone(window_label);
}

}  // namespace pavaro::host
