#include <cstdio>

#include "tools/pavaro-cli/cli_commands.h"

namespace pavaro::cli {

int acl_command(Words /*words*/) {
  std::fputs("pavaro-cli: acl: not built yet\n", stderr);
  return 2;
}

}  // namespace pavaro::cli
