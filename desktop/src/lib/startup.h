// Start-up and run loop: the host's settings with a fresh invocation key, the command table
// with `apple` alone, the configuration built on its own large-stack thread, the application
// built, and the loop run for good. Shared by `pavaro` and the test host.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>

#include "calendar/store_choice.h"
#include "desktop/src/config/origin_settings.h"

namespace pavaro::app {

struct StartupOptions {
  config::OriginSettings origins = config::shipped_origins();
  bool single_instance = true;
  // Test hosts reach their made-up origins through this hook; the shipped program has none.
  std::function<void(WebKitNetworkSession*)> prepare_network;
  // Test hosts open this path of the product origin instead of the hosted address.
  std::optional<std::string> first_page_path;
  // Test hosts run on the store they are told; the shipped program follows the user's setting.
  std::optional<calendar::StoreKind> store;
};

// Never returns: the process exits with the loop's exit code, or writes "error while running
// Pavaro: " and the host's error to standard error and aborts when the build fails.
[[noreturn]] void run_application(StartupOptions options);

}  // namespace pavaro::app
