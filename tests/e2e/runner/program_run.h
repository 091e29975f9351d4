// Runs a program to its end with a given environment and keeps what it printed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pavaro::testing {

struct ProgramRun {
  bool started = false;
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;  // or why it could not be started
};

// The current environment with `overrides` replacing or adding variables.
ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& overrides);

}  // namespace pavaro::testing
