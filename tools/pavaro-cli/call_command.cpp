#include <cstdio>
#include <memory>
#include <string>

#include "calendar/default_store.h"
#include "desktop/src/bridge/bridge.h"
#include "tools/pavaro-cli/cli_commands.h"
#include "tools/pavaro-cli/cli_usage.h"
#include "tools/pavaro-cli/terminal_prompter.h"

namespace pavaro::cli {

int call_command(Words words) {
  if (words.empty() || words.size() > 2) return usage_error("call");
  const bridge::BridgeSettings settings{calendar::default_store_opener(
      std::make_shared<TerminalPrompter>(), calendar::StoreUse::one_call)};
  const bridge::Reply reply =
      bridge::dispatch(words[0], words.size() == 2 ? words[1] : std::string_view(), settings);
  // Written as it is, not copied to add the line end: a listing's reply may be megabytes.
  std::FILE* out = reply.ok ? stdout : stderr;
  std::fwrite(reply.text.data(), 1, reply.text.size(), out);
  std::fputc('\n', out);
  return reply.ok ? 0 : 1;
}

}  // namespace pavaro::cli
