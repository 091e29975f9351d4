#include <cstdio>

#include "tools/pavaro-cli/cli_commands.h"

namespace pavaro::cli {

int access_command(Words /*words*/) {
  std::fputs("pavaro-cli: access: not built yet\n", stderr);
  return 2;
}

}  // namespace pavaro::cli
