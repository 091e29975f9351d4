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

// A member read from the payload: its text, or the error text the call fails with.
struct Member {
  std::optional<std::string> text;
  std::string error;
};

Member read_member(const host::Payload& payload, std::string_view key) {
  const std::string command(config::apple_command);
  const std::string opening =
      "invalid args `" + std::string(key) + "` for command `" + command + "`: ";
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
    return {std::nullopt, opening + "command " + command + " expected a value for key " +
                              std::string(key) + " but the IPC call used a bytes payload"};
  }
  const json& object = std::get<json>(payload);
  const json* value = nullptr;
  if (object.is_object()) {
    const auto& members = object.get_ref<const json::object_t&>();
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
  return {value->get<std::string>(), {}};
}

void run_call(host::TaskRunner& runner, const bridge::BridgeSettings& settings,
              const host::Payload& payload, const host::ReplyChannel& reply) {
  Member op = read_member(payload, "op");
  if (!op.text) {
    reply.reject(std::move(op.error));
    return;
  }
  Member arg = read_member(payload, "arg");
  if (!arg.text) {
    reply.reject(std::move(arg.error));
    return;
  }
  runner.spawn_blocking<bridge::Reply>(
      [op_text = std::move(*op.text), arg_text = std::move(*arg.text), &settings]() mutable {
        bridge::Reply result = bridge::dispatch(op_text, arg_text, settings);
        // The texts end with the job, not with the continuation.
        std::string().swap(op_text);
        std::string().swap(arg_text);
        return result;
      },
      [reply](std::variant<bridge::Reply, host::JobCancelled> outcome) {
        if (const auto* cancelled = std::get_if<host::JobCancelled>(&outcome)) {
          reply.reject(cancelled->description());
          return;
        }
        auto& result = std::get<bridge::Reply>(outcome);
        if (result.ok) {
          reply.resolve(std::move(result.text));
        } else {
          reply.reject(std::move(result.text));
        }
      });
}

}  // namespace

host::CommandHandler apple_command(host::TaskRunner& runner,
                                   const bridge::BridgeSettings& settings) {
  return [&runner, &settings](host::Payload payload, host::ReplyChannel reply) {
    runner.spawn([&runner, &settings, payload = std::move(payload), reply = std::move(reply)] {
      run_call(runner, settings, payload, reply);
    });
  };
}

}  // namespace pavaro::app
