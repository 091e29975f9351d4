// AppConfiguration: the application's fixed configuration, built once from constants before
// the event loop starts and only read afterwards.
#pragma once

#include <string>
#include <vector>

#include "desktop/src/config/access_rule.h"
#include "desktop/src/config/bundle_settings.h"
#include "desktop/src/config/local_page.h"
#include "desktop/src/config/origin_settings.h"
#include "desktop/src/config/semantic_version.h"
#include "desktop/src/config/window_icon.h"
#include "desktop/src/config/window_settings.h"
#include "host/core/grant_table.h"
#include "host/core/web_url.h"

namespace pavaro::config {

// The product as the bundle describes it; the window host gets the part it uses
// (host::AppIdentity).
struct ProductIdentity {
  std::string product_name;  // also the window title and the name in the menu bar
  std::string version;
  SemanticVersion semantic_version;
  std::string identifier;  // reverse-domain; also the code-signing identifier
  std::string description;
  std::string package_name;
  std::string authors;
};

struct AppConfiguration {
  ProductIdentity identity;
  OriginSettings origins;
  host::WebUrl hosted_address;          // what the main window opens
  std::vector<WindowSettings> windows;  // exactly one: `main`
  LocalPage local_page;
  std::vector<std::string> script_modules;  // the page-side interface's modules
  WindowIcon default_window_icon;
  BundleSettings bundle;
};

// The configuration with the access rule and the grant table the host checks calls against.
struct BuiltConfiguration {
  AppConfiguration app;
  AccessRule access_rule;
  std::vector<Permission> permissions;
  host::GrantTable grant_table;
};

inline constexpr const char* main_window_label = "main";

// Builds everything from constants and the two hosts, on the calling thread. A hosted address
// or pattern that does not parse (only possible with a malformed host) is a fault: a message
// on standard error, then abort.
BuiltConfiguration build_app_configuration(const OriginSettings& origins);

// The same, run on a thread of its own with an 8 MiB stack while the caller waits.
BuiltConfiguration build_app_configuration_on_own_thread(const OriginSettings& origins);

}  // namespace pavaro::config
