// pavaro-test-host --serve DIR --page /PATH|pavaro://localhost/PATH [--timeout SECONDS]
//                  [--store eds|vdir] [--proxy http://localhost:PORT]
//
// The end-to-end tests' host: pavaro-dev with the product origin https://pavaro.test, the
// secondary origin https://www.pavaro.test and other.test (a foreign site) served from DIR, on
// the vdir store, printing the first body a page POSTs to /__result and exiting 0, or exiting 1
// after 60 seconds without one.
#include "tests/e2e/test_host/dev_host.h"

int main(int argc, char** argv) {
  return pavaro::testing::run_dev_host(argc, argv,
                                       {.program = "pavaro-test-host",
                                        .exit_on_result = true,
                                        .timeout_seconds = 60,
                                        .page = std::nullopt,
                                        .store = pavaro::calendar::StoreKind::vdir});
}
