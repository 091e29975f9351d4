/*
 * Assembles the whole configuration from constants and two web hosts. Order matters: the identity
 * comes first because the window title and the signing identifier are copied from it, and the
 * hosted address comes before the window that opens it. The access rule is then turned into a
 * grant table. A failed check ends the process through one function instead of returning an error,
 * so a returned configuration has passed them all.
 */
#include "desktop/src/config/app_configuration.h"

#include <optional>
#include <utility>

#include "base/build_info.h"
#include "base/fault.h"
#include "desktop/src/config/large_stack_thread.h"

namespace pavaro::config {
namespace {

// Being noreturn, it lets callers dereference an optional or a result right after the branch for a
// failed check.
[[noreturn]] void configuration_fault(const std::string& message) {
  base::fault("invalid configuration: " + message);
}

ProductIdentity make_identity() {
  ProductIdentity identity;
  identity.product_name = "Pavaro";
  identity.version = std::string(base::build_info::version);
  const auto version = parse_semantic_version(identity.version);
  if (!version) configuration_fault("version " + identity.version + " is not a semantic version");
  identity.semantic_version = *version;
  identity.identifier = "app.pavaro.desktop";
  identity.description = "Pavaro desktop app";
  identity.package_name = "pavaro";
  identity.authors = "";
  return identity;
}

host::WebUrl make_hosted_address(const OriginSettings& origins) {
  const std::string text = "https://" + origins.product_host + "/beta/?desktop=1";
  auto url = host::parse_web_url(text);
  // Parsing alone is not enough, since a host with extra parts can still give a URL:
  // "example.com/x" would move the path to /x/beta/, and "example.com:8443" would add a port. Both
  // end in a fault.
  if (!url || url->hostname.empty() || !url->port.empty() || url->pathname != "/beta/") {
    configuration_fault("hosted address does not parse: " + text);
  }
  return *url;
}

WindowSettings make_main_window(const ProductIdentity& identity, const host::WebUrl& hosted) {
  WindowSettings window;
  // make_access_rule writes the same label as its own literal in window_patterns, so a change to
  // one needs the other, or the grants name a window that is not created.
  window.label = main_window_label;
  window.record.create_at_start = true;
  window.title = identity.product_name;
  window.url = hosted;
  window.inner_size = {1320, 840};
  window.min_inner_size = LogicalSize{380, 500};
  window.record.max_inner_size = std::nullopt;
  window.centered = true;
  window.record.title_bar_style = TitleBarStyle::overlay;
  window.record.title_hidden = true;
  window.record.shadow = true;
  window.first_click_only_activates = true;
  window.file_drop_events = true;
  window.record.page_zoom_keys = false;
  window.record.private_browsing = false;
  window.record.scripts_enabled = true;
  window.record.link_previews = true;
  return window;
}

BundleSettings make_bundle(const ProductIdentity& identity) {
  BundleSettings bundle;
  bundle.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                       "icons/icon.icns", "icons/icon.ico"};
  bundle.page_directory = "../dist";
  bundle.minimum_macos_version = "10.13";
  bundle.disk_image = DiskImageLayout{660, 400, 180, 170, 480, 170};
  bundle.signing.ad_hoc = true;
  bundle.signing.hardened_runtime = true;
  bundle.signing.identifier = identity.identifier;
  bundle.signing.entitlements = {"com.apple.security.personal-information.calendars"};
  return bundle;
}

std::vector<std::string> script_modules() {
  return {"app",   "core", "dpi",  "event",   "image",         "menu",
          "mocks", "path", "tray", "webview", "webviewWindow", "window"};
}

}  // namespace

BuiltConfiguration build_app_configuration(const OriginSettings& origins) {
  BuiltConfiguration built;
  AppConfiguration& app = built.app;
  if (origins.product_host == origins.secondary_host) {
    configuration_fault("the secondary web origin must differ from the product web origin");
  }
  app.identity = make_identity();
  app.origins = origins;
  app.hosted_address = make_hosted_address(origins);
  app.windows.push_back(make_main_window(app.identity, app.hosted_address));
  app.bundle = make_bundle(app.identity);

  // Only the product host goes into the rule; the secondary host is handed to the local page and
  // gets no remote pattern here.
  built.access_rule = make_access_rule(origins.product_host);
  built.permissions = defined_permissions();
  auto table = build_grant_table(built.access_rule, built.permissions);
  if (!table) configuration_fault(table.error().text);
  built.grant_table = std::move(table).value();

  const auto pixels = default_window_icon_pixels();
  app.default_window_icon = WindowIcon{window_icon_side, window_icon_side, pixels};
  app.local_page = make_local_page(origins.secondary_host);
  app.script_modules = script_modules();
  return built;
}

BuiltConfiguration build_app_configuration_on_own_thread(const OriginSettings& origins) {
  // An optional because the lambda fills it from the other thread; it holds a value once
  // run_on_large_stack returns, since a failed check aborts the process instead of leaving it
  // empty.
  std::optional<BuiltConfiguration> built;
  run_on_large_stack([&] { built = build_app_configuration(origins); });
  return std::move(*built);
}

}  // namespace pavaro::config
