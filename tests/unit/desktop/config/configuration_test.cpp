// The configuration values the window and the page rely on, and how the two hosts flow in.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

#include "base/build_info.h"
#include "desktop/src/config/app_configuration.h"
#include "desktop/src/config/large_stack_thread.h"
#include "desktop/src/config/semantic_version.h"

namespace pavaro::config {
namespace {

// Built on first use and then shared by the tests, which get it as const and so cannot disturb
// each other.
const BuiltConfiguration& test_configuration() {
  static const auto built = build_app_configuration({"pavaro.test", "www.pavaro.test"});
  return built;
}

TEST(Configuration, IdentityAndHostedAddress) {
  const AppConfiguration& app = test_configuration().app;
  EXPECT_EQ(app.identity.product_name, "Pavaro");
  EXPECT_EQ(app.identity.version, base::build_info::version);
  EXPECT_EQ(app.identity.semantic_version,
            (SemanticVersion{base::build_info::version_major, base::build_info::version_minor,
                             base::build_info::version_patch, "", ""}));
  EXPECT_EQ(app.identity.identifier, "app.pavaro.desktop");
  EXPECT_EQ(app.identity.description, "Pavaro desktop app");
  EXPECT_EQ(app.identity.package_name, "pavaro");
  EXPECT_EQ(app.identity.authors, "");

  // The product host alone forms the address. The query is kept without its question mark, and the
  // origin has no closing slash.
  EXPECT_EQ(app.hosted_address.href, "https://pavaro.test/beta/?desktop=1");
  EXPECT_EQ(app.hosted_address.origin(), "https://pavaro.test");
  EXPECT_EQ(app.hosted_address.pathname, "/beta/");
  EXPECT_EQ(app.hosted_address.search, "desktop=1");
  EXPECT_EQ(app.hosted_address.hash, "");
  // Only the product host is granted access; the secondary host must not appear in the patterns.
  EXPECT_EQ(test_configuration().access_rule.remote_url_patterns,
            std::vector<std::string>{"https://pavaro.test/*"});
}

TEST(Configuration, ShippedBuildUsesTheConfiguredHosts) {
  const OriginSettings shipped = shipped_origins();
  EXPECT_EQ(shipped.product_host, PAVARO_PRODUCT_HOST);
  EXPECT_EQ(shipped.secondary_host, PAVARO_SECONDARY_HOST);
  // Equal hosts would end the process in the build below, so this names the cause first.
  EXPECT_NE(shipped.product_host, shipped.secondary_host);
  const auto built = build_app_configuration(shipped);
  // The expected address is put together from the host in use, so the test holds for whichever
  // host the build was configured with.
  EXPECT_EQ(built.app.hosted_address.href, "https://" + shipped.product_host + "/beta/?desktop=1");
}

TEST(Configuration, TheOneMainWindow) {
  const AppConfiguration& app = test_configuration().app;
  // Stops on a wrong count, because `front` on an empty list is undefined.
  ASSERT_EQ(app.windows.size(), 1u);
  const WindowSettings& w = app.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.record.create_at_start);
  EXPECT_EQ(w.title, "Pavaro");
  // Compares with the configuration's own address, so the window cannot drift away from the page
  // that the access rule covers.
  EXPECT_EQ(w.url, app.hosted_address);
  EXPECT_EQ(w.inner_size, (LogicalSize{1320, 840}));
  EXPECT_EQ(w.min_inner_size, (LogicalSize{380, 500}));
  // An absent value means that no limit was set, which differs from a limit of zero. The same
  // holds for the position and the theme below.
  EXPECT_FALSE(w.record.max_inner_size.has_value());
  EXPECT_TRUE(w.centered);
  EXPECT_FALSE(w.record.position.has_value());
  EXPECT_TRUE(w.resizable && w.record.maximizable && w.record.minimizable && w.record.closable);
  EXPECT_FALSE(w.fullscreen_at_start || w.maximized_at_start);
  EXPECT_TRUE(w.record.visible_at_start && w.record.focused_at_start && w.record.focusable);
  EXPECT_TRUE(w.record.decorations);
  EXPECT_EQ(w.record.title_bar_style, TitleBarStyle::overlay);
  EXPECT_TRUE(w.record.title_hidden);
  EXPECT_FALSE(w.record.window_buttons_position.has_value());
  EXPECT_FALSE(w.record.transparent);
  EXPECT_TRUE(w.record.shadow);
  EXPECT_FALSE(w.record.always_on_top || w.record.always_on_bottom || w.record.on_all_workspaces ||
               w.record.content_protected);
  EXPECT_FALSE(w.record.theme.has_value());
  EXPECT_TRUE(w.first_click_only_activates);
  EXPECT_TRUE(w.file_drop_events);
  EXPECT_FALSE(w.record.page_zoom_keys);
  EXPECT_FALSE(w.record.private_browsing);
  EXPECT_TRUE(w.record.scripts_enabled && w.record.link_previews);
  // Joined by `||`, so a single setting that is present or switched on fails the whole line, and
  // the failure message does not say which one.
  EXPECT_FALSE(w.record.developer_tools || w.record.user_agent || w.record.background_colour ||
               w.record.background_throttling || w.record.parent_window ||
               w.record.window_effects || w.record.proxy_url || w.record.data_directory ||
               w.record.data_store || w.record.tab_group || w.record.extra_engine_arguments);
  EXPECT_FALSE(w.record.keep_on_screen);
}

TEST(Configuration, PageInterfaceIconAndBundle) {
  const AppConfiguration& app = test_configuration().app;
  // Compared as a list, so the order counts and a new module has to be added here too.
  EXPECT_EQ(app.script_modules,
            (std::vector<std::string>{"app", "core", "dpi", "event", "image", "menu", "mocks",
                                      "path", "tray", "webview", "webviewWindow", "window"}));
  EXPECT_EQ(app.default_window_icon.width, 32u);
  EXPECT_EQ(app.default_window_icon.height, 32u);
  // 32 by 32 pixels with four bytes each make 4096.
  EXPECT_EQ(app.default_window_icon.rgba.size(), 4096u);

  const BundleSettings& bundle = app.bundle;
  EXPECT_EQ(bundle.icon_files, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                         "icons/128x128@2x.png", "icons/icon.icns",
                                                         "icons/icon.ico"}));
  EXPECT_EQ(bundle.page_directory, "../dist");
  EXPECT_EQ(bundle.minimum_macos_version, "10.13");
  EXPECT_TRUE(bundle.signing.ad_hoc);
  EXPECT_TRUE(bundle.signing.hardened_runtime);
  EXPECT_EQ(bundle.signing.identifier, "app.pavaro.desktop");
  // The same single entitlement that bundle_files_test.cpp expects in the property list, so both
  // tests change together.
  EXPECT_EQ(bundle.signing.entitlements,
            std::vector<std::string>{"com.apple.security.personal-information.calendars"});
}

TEST(Configuration, BuilderRunsOnItsOwnThreadWithAnEightMebibyteStack) {
  std::size_t stack_size = 0;
  std::thread::id builder_thread;
  // The lambda writes to local variables by reference and they are read right afterwards, so the
  // call must not return before the function has finished on its thread.
  run_on_large_stack([&] {
    pthread_attr_t attributes;
    // A failure here leaves only the lambda, not the test. `stack_size` then stays 0 and the
    // comparison below fails too.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
    builder_thread = std::this_thread::get_id();
  });
  // At least, not exactly, because the system may give a thread more stack than it was asked for.
  EXPECT_GE(stack_size, large_stack_bytes);
  EXPECT_NE(builder_thread, std::this_thread::get_id());

  const auto built = build_app_configuration_on_own_thread({"pavaro.test", "www.pavaro.test"});
  // Building on another thread must not change the result: the address, the local page and the
  // granted commands are compared with the configuration built on the calling thread.
  EXPECT_EQ(built.app.hosted_address, test_configuration().app.hosted_address);
  EXPECT_EQ(built.app.local_page.content, test_configuration().app.local_page.content);
  EXPECT_EQ(built.grant_table.commands(), test_configuration().grant_table.commands());
}

TEST(Configuration, FaultsEndTheProcess) {
  // The "threadsafe" style starts the test program anew for each death test instead of only
  // forking, which matters once other threads may exist in the process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The slash makes the host unusable as a host name. The process must end and its error output
  // must match the given text.
  EXPECT_DEATH(build_app_configuration({"pavaro.test/x", "www.pavaro.test"}),
               "invalid configuration: hosted address does not parse");
  EXPECT_DEATH(build_app_configuration({"pavaro.test", "pavaro.test"}),
               "secondary web origin must differ");
}

TEST(SemanticVersion, Parsing) {
  struct Case {
    std::string_view text;
    std::optional<SemanticVersion> expected;
  };
  // Leading zeros are refused in the three numbers and in a numeric pre-release part (-01) but
  // allowed in build metadata (+001). Only the first hyphen separates, so "1.0.0-x-y.0" has the
  // pre-release "x-y.0". The last case is 2^64, one more than an unsigned 64-bit number can hold,
  // and must be refused instead of wrapping to 0.
  const Case cases[] = {
      {"0.4.0", SemanticVersion{0, 4, 0, "", ""}},
      {"10.20.30", SemanticVersion{10, 20, 30, "", ""}},
      {"1.0.0-alpha.1+build.5", SemanticVersion{1, 0, 0, "alpha.1", "build.5"}},
      {"1.0.0+001", SemanticVersion{1, 0, 0, "", "001"}},
      {"1.0.0-x-y.0", SemanticVersion{1, 0, 0, "x-y.0", ""}},
      {"", std::nullopt},
      {"0.4", std::nullopt},
      {"0.4.0.1", std::nullopt},
      {"00.4.0", std::nullopt},
      {"0.4.0-", std::nullopt},
      {"0.4.0-01", std::nullopt},
      {"0.4.0-a..b", std::nullopt},
      {"0.4.0+", std::nullopt},
      {"0.4.0-a_b", std::nullopt},
      {" 0.4.0", std::nullopt},
      {"-1.4.0", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // Compares optionals, so a refused text must give no value at all, and an accepted one must
    // match in every part.
    EXPECT_EQ(parse_semantic_version(c.text), c.expected);
  }
}

}  // namespace
}  // namespace pavaro::config
