// pavaro-test-host --serve DIR --page PATH [--timeout SECONDS] [--store eds|vdir]
// pavaro-test-host --serve DIR --page pavaro://localhost/PATH [--timeout SECONDS]
//
// Runs the application's real start-up with a test configuration: the product origin is
// https://pavaro.test, the secondary origin https://www.pavaro.test, and other.test stands for
// a foreign site, all served from DIR through a local proxy with a certificate trusted for those
// hosts only. The window opens PATH on the product origin, or the built-in page named by its
// local address. The first body a page POSTs to
// /__result is printed on standard output and the program exits 0; at the timeout it exits 1.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/src/lib/startup.h"
#include "tests/e2e/harness/test_origins.h"
#include "tests/e2e/test_host/session_environment.h"

namespace {

struct Arguments {
  std::string serve;
  std::string page;
  unsigned timeout_seconds = 60;
  // The calendar store: vdir unless asked for (tests prepare the vdir store with pavaro-cli).
  pavaro::calendar::StoreKind store = pavaro::calendar::StoreKind::vdir;
};

bool parse(int argc, char** argv, Arguments& out) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--serve") {
      out.serve = value;
    } else if (name == "--page") {
      out.page = value;
    } else if (name == "--store") {
      if (std::string_view(value) == "eds") {
        out.store = pavaro::calendar::StoreKind::eds;
      } else if (std::string_view(value) != "vdir") {
        return false;
      }
    } else if (name == "--timeout") {
      char* end = nullptr;
      const unsigned long seconds = std::strtoul(value, &end, 10);
      if (*end != '\0' || seconds == 0) return false;
      out.timeout_seconds = static_cast<unsigned>(seconds);
    } else {
      return false;
    }
  }
  const bool page = out.page.starts_with('/') || out.page.starts_with("pavaro://localhost/");
  return argc % 2 == 1 && !out.serve.empty() && page;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!parse(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: pavaro-test-host --serve DIR --page /PATH|pavaro://localhost/PATH "
                 "[--timeout SECONDS] [--store eds|vdir]\n");
    return 2;
  }
  if (!pavaro::testing::ensure_session_bus() || !pavaro::testing::ensure_display()) return 1;

  auto started = pavaro::testing::TestOrigins::start(args.serve, [](std::string body) {
    std::fwrite(body.data(), 1, body.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (GApplication* app = g_application_get_default()) g_application_quit(app);
  });
  if (auto* error = std::get_if<std::string>(&started)) {
    std::fprintf(stderr, "cannot start the test origins: %s\n", error->c_str());
    return 1;
  }
  // Owned for the life of the process: the run below never returns.
  auto* origins = std::get<std::unique_ptr<pavaro::testing::TestOrigins>>(started).release();

  g_timeout_add_seconds(
      args.timeout_seconds,
      [](gpointer) -> gboolean {
        std::fprintf(stderr, "pavaro-test-host: no result before the timeout\n");
        std::fflush(stderr);
        std::_Exit(1);
      },
      nullptr);

  pavaro::app::StartupOptions options;
  options.origins = {"pavaro.test", "www.pavaro.test"};
  options.single_instance = false;
  options.first_page_path = args.page;
  options.store = args.store;
  options.prepare_network = [origins](WebKitNetworkSession* session) {
    const std::string proxy = origins->proxy_uri();
    const std::unique_ptr<WebKitNetworkProxySettings, decltype(&webkit_network_proxy_settings_free)>
        settings(webkit_network_proxy_settings_new(proxy.c_str(), nullptr),
                 webkit_network_proxy_settings_free);
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                              settings.get());
    for (const auto& host : pavaro::testing::TestOrigins::hosts()) {
      webkit_network_session_allow_tls_certificate_for_host(session, origins->certificate(),
                                                            host.c_str());
    }
  };
  pavaro::app::run_application(std::move(options));
}
