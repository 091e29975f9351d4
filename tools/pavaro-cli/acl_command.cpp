#include <cstdio>
#include <string>

#include "desktop/src/config/app_configuration.h"
#include "host/core/grant_table.h"
#include "host/core/page_origin.h"
#include "tools/pavaro-cli/cli_commands.h"
#include "tools/pavaro-cli/cli_usage.h"

namespace pavaro::cli {

// Runs the host's own check on the shipped configuration: `admitted` (exit 0) or the refusal
// text the page would get (exit 1).
// With --list, prints every command name the grant table admits, one a line, in byte order.
int acl_command(Words words) {
  if (words.size() == 1 && words[0] == "--list") {
    const auto built = config::build_app_configuration_on_own_thread(config::shipped_origins());
    for (const auto name : built.grant_table.commands()) {
      std::fwrite(name.data(), 1, name.size(), stdout);
      std::fputc('\n', stdout);
    }
    return 0;
  }
  if (words.size() < 2 || words.size() > 3) {
    return usage_error("acl");
  }
  const auto built = config::build_app_configuration_on_own_thread(config::shipped_origins());
  const std::string_view window = words.size() == 3 ? words[2] : config::main_window_label;
  const auto check =
      host::check_access(built.grant_table, words[0], window, host::PageOrigin::of_page(words[1]));
  const std::string line = (check.admitted ? std::string("admitted") : check.refusal) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return check.admitted ? 0 : 1;
}

}  // namespace pavaro::cli
