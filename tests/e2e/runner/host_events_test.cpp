// End-to-end: host events reach only admitted pages. A stand-in settings portal keeps switching
// the desktop between dark and light: the product page hears each switch, and the window's theme
// query answers the new theme; once a foreign page is in the main frame, the theme keeps
// changing and that page hears nothing, through any path its script can watch.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/runner/host_scratch.h"

namespace pavaro::testing {
namespace {

TEST(HostEventsTest, AForeignPageInTheMainFrameHearsNoHostEvent) {
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  // A session bus of the test's own, with a settings portal that keeps flipping the theme.
  const std::string portal = PAVARO_E2E_PEERS "/flipping_settings_portal.py";
  const ProgramRun host =
      run_program({"/usr/bin/dbus-run-session", "--", "/usr/bin/python3", portal, PAVARO_TEST_HOST,
                   "--serve", PAVARO_E2E_PAGES, "--page", "/theme-leak.html", "--timeout", "60"},
                  scratch.environment());
  ASSERT_TRUE(host.started) << host.err;
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  EXPECT_EQ(
      reported_result(host),
      nlohmann::json({{"productPage", {{"themes", {"dark", "light"}}, {"windowAgreed", true}}},
                      {"listen", {{"err", "Command app.add_listener not allowed by ACL"}}},
                      {"leaked", nlohmann::json::array()}}))
      << host.out;
}

}  // namespace
}  // namespace pavaro::testing
