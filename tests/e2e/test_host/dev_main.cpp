// pavaro-dev: the application on a page under development, served from a folder or forwarded
// to a development server on this machine. See `pavaro-dev --help`.
#include "tests/e2e/test_host/dev_host.h"

int main(int argc, char** argv) {
  return pavaro::testing::run_dev_host(argc, argv,
                                       {.program = "pavaro-dev",
                                        .exit_on_result = false,
                                        .timeout_seconds = 0,
                                        .page = "/beta/?desktop=1",
                                        .store = std::nullopt});
}
