// The program behind `pavaro-dev` and `pavaro-test-host`: the application's real start-up with
// the test origins standing in for the product's, served from a folder or forwarded to a
// development server.
#pragma once

#include "tests/e2e/test_host/dev_options.h"

namespace pavaro::testing {

// Reads the command line, starts the origins and runs the application; returns only on a bad
// command line (2), --help (0) or a failed start (1).
int run_dev_host(int argc, char** argv, const DevDefaults& defaults);

}  // namespace pavaro::testing
