/*
 * Splits a call's text into id, header and payload, and writes the texts that go back. Reading has
 * two stages: read_call_header parses only the id and the small header and carries the payload
 * along as raw text, and read_payload parses that text later, once the caller has decided to go
 * on. Failures come back as error values whose text can be sent to the page.
 */
#include "host/core/call_text.h"

#include <vector>

#include "base/json_reader.h"

namespace pavaro::host {
namespace {

// Digits enough for any number a page's counter reaches; more is not an id.
constexpr std::size_t max_id_digits = 15;

std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

nlohmann::json call_id(std::string_view text) {
  const auto line = first_line(text);
  // Equal sizes mean that no line feed was found, so the text is not a call. The length limit also
  // keeps the sum below from overflowing, as 15 digits fit easily in 64 bits.
  if (line.empty() || line.size() > max_id_digits || line.size() == text.size()) return nullptr;
  std::uint64_t id = 0;
  for (const char c : line) {
    if (c < '0' || c > '9') return nullptr;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return id;
}

base::Result<PageCall> read_call_header(std::string text) {
  PageCall call;
  call.id = call_id(text);
  if (call.id.is_null()) return base::error("invalid call: it does not start with its number");
  // This find cannot fail, because call_id gives null for a text without a line feed.
  const auto header_start = text.find('\n') + 1;
  const auto header_end = text.find('\n', header_start);
  if (header_end == std::string::npos || header_end - header_start > max_call_header_size) {
    return base::error("invalid call: no readable header");
  }
  auto header =
      base::read_json(std::string_view(text).substr(header_start, header_end - header_start), 2);
  if (!header || !header->is_object()) return base::error("invalid call: no readable header");
  const auto command = header->find("cmd");
  const auto key = header->find("key");
  const auto bytes = header->find("bytes");
  if (command == header->end() || !command->is_string()) {
    return base::error("invalid call: no command name");
  }
  // A call without a key still gets an answer: the key check refuses it like a wrong key.
  if (key != header->end() && !key->is_string()) return base::error("invalid call: bad key");
  if (bytes != header->end() && !bytes->is_boolean()) {
    return base::error("invalid call: bad payload kind");
  }
  call.command = command->get<std::string>();
  if (key != header->end()) call.key = key->get<std::string>();
  call.bytes = bytes != header->end() && bytes->get<bool>();
  // Drops the id, the header and both line feeds. For a text of 7, a line feed, {"cmd":"a"}, a
  // line feed and [1], the header spans 2 to 13, so 14 characters go and [1] stays.
  text.erase(0, header_end + 1);
  call.payload_text = std::move(text);
  return call;
}

base::Result<Payload> read_payload(const PageCall& call) {
  const auto why = [&](const std::string& reason) {
    return base::error("invalid payload for command `" + call.command + "`: " + reason);
  };
  auto value = base::read_json(call.payload_text);
  if (!value) return why(value.error().text);
  if (!call.bytes) return Payload(std::move(*value));
  if (!value->is_array()) return why("bytes must be an array of byte values");
  std::vector<std::uint8_t> data;
  data.reserve(value->size());
  for (const auto& b : *value) {
    // The type is tested before the value is fetched, so -1, 1.5 and "7" are refused here, and 256
    // by the range; nothing is narrowed silently by the cast below.
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
      return why("bytes must be an array of byte values");
    }
    data.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  }
  return Payload(std::move(data));
}

std::string reply_message(const nlohmann::json& id, const CallReply& reply) {
  return base::write_json(nlohmann::json{{"id", id}, {"ok", reply.ok}, {"value", reply.value}});
}

std::string refusal_text(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not allowed by ACL";
  return text;
}

}  // namespace pavaro::host
