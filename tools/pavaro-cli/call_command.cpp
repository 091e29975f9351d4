#include <cstdio>

#include "tools/pavaro-cli/cli_commands.h"

namespace pavaro::cli {

int call_command(Words /*words*/) {
  std::fputs("pavaro-cli: call: not built yet\n", stderr);
  return 2;
}

}  // namespace pavaro::cli
