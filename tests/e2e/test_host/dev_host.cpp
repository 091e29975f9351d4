#include "tests/e2e/test_host/dev_host.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "desktop/src/lib/startup.h"
#include "tests/e2e/harness/test_origins.h"
#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {

namespace {

// Whether a page has handed in a result yet; read by the timer.
bool result_seen = false;

void print_result(const std::string& body, bool exit_on_result) {
  result_seen = true;
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (!exit_on_result) return;
  if (GApplication* app = g_application_get_default()) g_application_quit(app);
}

// Ends the run: 0 once a page has handed in a result (a run that stays after results), else 1.
void end_at_timeout(const std::string& program, unsigned seconds) {
  // Kept for the life of the process, as the timer is.
  auto* name = new std::string(program);
  g_timeout_add_seconds(
      seconds,
      [](gpointer data) -> gboolean {
        if (result_seen) std::_Exit(0);
        std::fprintf(stderr, "%s: no result before the timeout\n",
                     static_cast<std::string*>(data)->c_str());
        std::fflush(stderr);
        std::_Exit(1);
      },
      name);
}

}  // namespace

int run_dev_host(int argc, char** argv, const DevDefaults& defaults) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = parse_dev_options(arguments, defaults);
  if (!parsed) {
    std::fprintf(stderr, "%.*s: %s\n%s", static_cast<int>(defaults.program.size()),
                 defaults.program.data(), parsed.error().text.c_str(), dev_usage(defaults).c_str());
    return 2;
  }
  const DevOptions options = std::move(parsed).value();
  if (options.help) {
    std::fputs(dev_usage(defaults).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    const std::string line =
        std::string(defaults.program) + " " + std::string(base::build_info::version) + "\n";
    std::fputs(line.c_str(), stdout);
    return 0;
  }
  if (!ensure_session_bus() || !ensure_display()) return 1;

  const std::string program(defaults.program);
  const bool exit_on_result = options.exit_on_result;
  // Only the product origin is forwarded; the other test hosts serve --serve's folder, if any.
  // A run that stays hears every result; one that exits on a result takes the first alone.
  auto started = TestOrigins::start(
      options.serve,
      [exit_on_result](const std::string& body) { print_result(body, exit_on_result); },
      !exit_on_result);
  if (auto* error = std::get_if<std::string>(&started)) {
    std::fprintf(stderr, "cannot start the test origins: %s\n", error->c_str());
    return 1;
  }
  // Owned for the life of the process: the run below never returns.
  auto* origins = std::get<std::unique_ptr<TestOrigins>>(started).release();
  if (options.proxy) {
    origins->forward_product_origin(*options.proxy);
    std::fprintf(stderr, "%s: https://pavaro.test is forwarded to %s\n", program.c_str(),
                 options.proxy->origin().c_str());
  }
  if (options.timeout_seconds != 0) end_at_timeout(program, options.timeout_seconds);

  app::StartupOptions startup;
  startup.origins = {"pavaro.test", "www.pavaro.test"};
  startup.single_instance = false;
  startup.first_page_path = options.page;
  startup.store = options.store;
  startup.prepare_network = [origins](WebKitNetworkSession* session) {
    const std::string proxy = origins->proxy_uri();
    const std::unique_ptr<WebKitNetworkProxySettings, decltype(&webkit_network_proxy_settings_free)>
        settings(webkit_network_proxy_settings_new(proxy.c_str(), nullptr),
                 webkit_network_proxy_settings_free);
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                              settings.get());
    for (const auto& host : TestOrigins::hosts()) {
      webkit_network_session_allow_tls_certificate_for_host(session, origins->certificate(),
                                                            host.c_str());
    }
  };
  app::run_application(std::move(startup));
}

}  // namespace pavaro::testing
