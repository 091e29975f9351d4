// The call as it arrives on the host's channel: the stream is cut into messages, each message
// read as a call, its text's header read, and the payload of every readable header read with
// the strict reader. Nothing may crash, and every message must yield a sequence to answer by
// or be passed over whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/call_text.h"
#include "host/core/page_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pavaro::host;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A small limit, so that the oversized path is reached by small inputs too.
  wire::MessageReader reader(256);
  // Fed in uneven pieces: a message cut anywhere must come out the same.
  for (std::size_t at = 0, step = 1; at < input.size(); at += step, step = step * 2 + 1) {
    const auto piece = input.substr(at, step);
    reader.append(piece.data(), piece.size());
    while (auto body = reader.next()) {
      if (body->too_large) {
        if (!wire::sequence_of(body->bytes)) __builtin_trap();
        continue;
      }
      const auto call = wire::decode_call(body->bytes);
      if (!call) continue;
      (void)call_id(call->call);
      auto header = read_call_header(call->call);
      if (header) (void)read_payload(*header);
      (void)reply_message(call_id(call->call), CallReply{false, call->call});
    }
  }
  // The input as a call text on its own, as the extension sees it.
  auto header = read_call_header(std::string(input));
  if (header) (void)read_payload(*header);
  return 0;
}
