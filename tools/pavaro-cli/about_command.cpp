#include <cstdio>

#include "tools/pavaro-cli/cli_commands.h"

namespace pavaro::cli {

int about_command(Words /*words*/) {
  std::fputs("pavaro-cli: about: not built yet\n", stderr);
  return 2;
}

}  // namespace pavaro::cli
