#include "host/core/call_router.h"

#include <cstdint>
#include <vector>

namespace pavaro::host {

std::optional<PageCall> parse_page_call(std::string_view text) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto command = message.find("cmd");
  const auto key = message.find("key");
  if (command == message.end() || !command->is_string()) return std::nullopt;
  // A call without a key still gets an answer: the key check refuses it like a wrong key.
  if (key != message.end() && !key->is_string()) return std::nullopt;

  PageCall call;
  call.id = message.value("id", nlohmann::json());
  call.command = command->get<std::string>();
  if (key != message.end()) call.key = key->get<std::string>();
  if (const auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array()) return std::nullopt;
    std::vector<std::uint8_t> data;
    data.reserve(bytes->size());
    for (const auto& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
      data.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    call.payload = std::move(data);
  } else {
    call.payload = message.value("payload", nlohmann::json::object());
  }
  return call;
}

std::string reply_message(const nlohmann::json& id, const CallReply& reply) {
  return nlohmann::json{{"id", id}, {"ok", reply.ok}, {"value", reply.value}}.dump();
}

CallRouter::CallRouter(InvocationKey key, GrantCheck check, CommandTable commands,
                       HostOperationTable operations, std::string exempt_command)
    : key_(std::move(key)),
      check_(std::move(check)),
      commands_(std::move(commands)),
      operations_(std::move(operations)),
      exempt_command_(std::move(exempt_command)) {}

void CallRouter::route(const Caller& caller, PageCall call, ReplyChannel reply) const {
  if (!key_.matches(call.key)) {
    reply.reject(std::string(invalid_key_text));
    return;
  }
  const bool exempt = !exempt_command_.empty() && call.command == exempt_command_;
  if (!exempt) {
    if (auto refusal = check_(call.command, caller.window_label, caller.frame_url)) {
      reply.reject(std::move(*refusal));
      return;
    }
  }
  if (const auto command = commands_.find(call.command); command != commands_.end()) {
    command->second(std::move(call.payload), std::move(reply));
    return;
  }
  if (const auto operation = operations_.find(call.command); operation != operations_.end()) {
    operation->second(caller, call.payload, std::move(reply));
    return;
  }
  // Admitted by the grant table but not carried out by this host (yet): say so plainly.
  reply.reject("host operation " + call.command + " is not implemented");
}

}  // namespace pavaro::host
