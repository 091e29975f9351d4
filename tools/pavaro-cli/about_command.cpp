/*
 * Prints the application's identity, origins, window and grant count on standard output. Apart
 * from the local origin and page, which are constants of the host, the values come from a
 * configuration built anew for the call. A call with any extra word ends before that with the
 * usage exit code.
 */
#include <cstdio>
#include <string>
#include <string_view>

#include "desktop/src/config/app_configuration.h"
#include "host/core/page_origin.h"
#include "tools/pavaro-cli/cli_commands.h"
#include "tools/pavaro-cli/cli_usage.h"

namespace pavaro::cli {
namespace {

// Writes by length, since a string_view need not end in a null character.
void print(std::string_view key, std::string_view value) {
  std::string line(key);
  line += ": ";
  line += value;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// The casts drop any fraction, so 800.5 by 600 becomes 800x600.
std::string format_size(const config::LogicalSize& size) {
  return std::to_string(static_cast<long>(size.width)) + "x" +
         std::to_string(static_cast<long>(size.height));
}

}  // namespace

// What the shipped build was configured with, as `key: value` lines.
int about_command(Words words) {
  if (!words.empty()) {
    return usage_error("about");
  }
  const auto built = config::build_app_configuration_on_own_thread(config::shipped_origins());
  const config::AppConfiguration& app = built.app;
  // front() needs at least one configured window.
  const config::WindowSettings& window = app.windows.front();
  print("name", app.identity.product_name);
  print("version", app.identity.version);
  print("identifier", app.identity.identifier);
  print("description", app.identity.description);
  print("product-origin", "https://" + app.origins.product_host);
  print("secondary-origin", "https://" + app.origins.secondary_host);
  print("local-origin", host::local_origin);
  print("hosted-address", app.hosted_address.href);
  print("local-page", host::local_page_url);
  print("window", window.label + " " + format_size(window.inner_size) + ", at least " +
                      format_size(window.min_inner_size.value_or(config::LogicalSize{})));
  print("granted-commands", std::to_string(built.grant_table.command_count()));
  return 0;
}

}  // namespace pavaro::cli
