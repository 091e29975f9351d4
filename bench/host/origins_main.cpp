// pavaro-bench-origins DIR: serves DIR as the test origins until a page posts its result.
// Prints "proxy URI" once listening, then "result BODY", and exits.
#include <cstdio>
#include <memory>
#include <string>
#include <variant>

#include "tests/e2e/harness/test_origins.h"

namespace {}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: pavaro-bench-origins DIR\n", stderr);
    return 2;
  }
  const pavaro::base::GHandle<GMainLoop, g_main_loop_unref> loop(g_main_loop_new(nullptr, FALSE));
  auto started = pavaro::testing::TestOrigins::start(argv[1], [&loop](std::string body) {
    std::printf("result %s\n", body.c_str());
    std::fflush(stdout);
    g_main_loop_quit(loop.get());
  });
  if (const auto* failure = std::get_if<std::string>(&started)) {
    std::fprintf(stderr, "pavaro-bench-origins: %s\n", failure->c_str());
    return 1;
  }
  const auto& origins = std::get<std::unique_ptr<pavaro::testing::TestOrigins>>(started);
  std::printf("proxy %s\n", origins->proxy_uri().c_str());
  std::fflush(stdout);
  g_main_loop_run(loop.get());
  return 0;
}
