/*
 * Turns a call's text into a Json value and takes typed members out of it. The three arg_ readers
 * share one lookup and fall back to a default, so a malformed argument reaches an operation as
 * empty text, 0 or false, not as an error.
 */
#include "desktop/src/bridge/argument.h"

#include <utility>

#include "base/json_reader.h"

namespace pavaro::bridge {
namespace {

const Json* member(const Json& argument, std::string_view key) {
  if (!argument.is_object()) return nullptr;
  const auto& object = argument.get_ref<const Json::object_t&>();
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

}  // namespace

Json read_argument(std::string_view arg) {
  auto value = base::read_json(arg, max_argument_depth);
  return value ? std::move(*value) : Json::object();
}

std::string arg_text(const Json& argument, std::string_view key) {
  const Json* value = member(argument, key);
  if (value == nullptr || !value->is_string()) return {};
  return value->get_ref<const Json::string_t&>();
}

double arg_number(const Json& argument, std::string_view key) {
  const Json* value = member(argument, key);
  // Integers pass too: 5 comes back as 5.0, while the text "5" gives 0.
  if (value == nullptr || !value->is_number()) return 0.0;
  return value->get<double>();
}

bool arg_flag(const Json& argument, std::string_view key) {
  const Json* value = member(argument, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace pavaro::bridge
