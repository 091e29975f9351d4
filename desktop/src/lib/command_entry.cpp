#include "desktop/src/lib/command_entry.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace pavaro::app {

namespace {

using nlohmann::json;

// How a value that should have been a string is named in the type error.
std::string_view json_type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer";
    case json::value_t::number_float:
      return "floating point number";
    case json::value_t::string:
      return "string";
    case json::value_t::object:
      return "map";
    case json::value_t::array:
      return "sequence";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      return "discarded value";
  }
  return "value";
}

// A member taken from the payload: its text, or the error text the call fails with.
struct Member {
  std::optional<std::string> text;
  std::string error;
};

// Moves the member's text out of the payload, which is read once.
Member take_member(host::Payload& payload, std::string_view key) {
  const std::string command(config::apple_command);
  const std::string opening =
      "invalid args `" + std::string(key) + "` for command `" + command + "`: ";
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
    return {std::nullopt, opening + "command " + command + " expected a value for key " +
                              std::string(key) + " but the IPC call used a bytes payload"};
  }
  json& object = std::get<json>(payload);
  json* value = nullptr;
  if (object.is_object()) {
    auto& members = object.get_ref<json::object_t&>();
    if (const auto found = members.find(key); found != members.end()) value = &found->second;
  }
  if (value == nullptr) {
    return {std::nullopt,
            opening + "command " + command + " missing required key " + std::string(key)};
  }
  if (!value->is_string()) {
    return {std::nullopt, opening + "invalid type: " + std::string(json_type_name(*value)) +
                              ", expected a string"};
  }
  return {std::move(value->get_ref<std::string&>()), {}};
}

// On the thread that routed the call: the members are read at once, and the bridge runs on the
// blocking pool, which replies from there. One thread is woken per call.
void run_call(host::TaskRunner& runner, const bridge::BridgeSettings& settings,
              host::Payload payload, const host::ReplyChannel& reply) {
  Member op = take_member(payload, "op");
  if (!op.text) {
    reply.reject(std::move(op.error));
    return;
  }
  Member arg = take_member(payload, "arg");
  if (!arg.text) {
    reply.reject(std::move(arg.error));
    return;
  }
  payload = host::Payload();  // what is left of it is not needed while the job waits or runs
  runner.run_blocking(
      [op_text = std::move(*op.text), arg_text = std::move(*arg.text), &settings, reply]() mutable {
        bridge::Reply result = bridge::dispatch(op_text, arg_text, settings);
        // The texts go before the reply is written, so the two are never held at once.
        std::string().swap(op_text);
        std::string().swap(arg_text);
        if (result.ok) {
          reply.resolve(std::move(result.text));
        } else {
          reply.reject(std::move(result.text));
        }
      },
      [reply](const host::JobCancelled& cancelled) { reply.reject(cancelled.description()); });
}

}  // namespace

host::CommandHandler apple_command_handler(host::TaskRunner& runner,
                                           const bridge::BridgeSettings& settings) {
  return [&runner, &settings](host::Payload payload, const host::ReplyChannel& reply) {
    run_call(runner, settings, std::move(payload), reply);
  };
}

}  // namespace pavaro::app
