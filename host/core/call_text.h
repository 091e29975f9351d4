// The text of one call as the page's bridge script writes it, and of its reply. A call is
// three parts, each but the last ending in a line feed:
//
//   <id>\n<header>\n<payload>
//
// `id` is the page's number for the call in decimal digits, first so that even a call whose
// other parts cannot be read is answered by it; `header` is a small JSON object {"cmd", "key",
// and "bytes": true when the payload is raw bytes}; `payload` is JSON text (a JSON array of
// byte values for bytes). The header is read before the payload, so the command name and the
// caller are checked before anything large is parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/core/call.h"

namespace pavaro::host {

// The largest call text a page may send, and the largest header within it.
inline constexpr std::size_t max_call_size = std::size_t{64} << 20U;
inline constexpr std::size_t max_call_header_size = std::size_t{64} << 10U;

struct PageCall {
  nlohmann::json id;  // a number, or null when the call's text had none
  std::string command;
  std::string key;
  bool bytes = false;
  std::string payload_text;
};

// The id of a call text (null when its first line is not one), without reading anything else.
nlohmann::json call_id(std::string_view text);

// Reads the id and the header; the payload text is kept as it is, to be read once admitted.
base::Result<PageCall> read_call_header(std::string text);

// Reads an admitted call's payload with the strict reader (127 levels at most).
base::Result<Payload> read_payload(const PageCall& call);

// The text the page's bridge script receives for a reply: {"id", "ok", "value"}.
std::string reply_message(const nlohmann::json& id, const CallReply& reply);

// The refusal for a command the page may not call: "Command " + the name as sent + " not
// allowed by ACL". Pages rely on this text.
std::string refusal_text(std::string_view command);

}  // namespace pavaro::host
