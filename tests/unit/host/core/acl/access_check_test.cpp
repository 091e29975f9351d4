// The grant check for pages from every kind of address, with the test configuration's hosts:
// product pavaro.test, secondary www.pavaro.test.
#include <gtest/gtest.h>

#include <string>

#include "desktop/src/config/app_configuration.h"
#include "host/core/grant_table.h"
#include "host/core/host_operation_grants.h"
#include "host/core/page_origin.h"

namespace pavaro::host {
namespace {

const config::BuiltConfiguration& test_configuration() {
  static const auto built = config::build_app_configuration({"pavaro.test", "www.pavaro.test"});
  return built;
}

struct OriginCase {
  const char* url;
  bool admitted;
  const char* why;
};

class OriginTable : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginTable, AppleFromMainWindow) {
  const auto& [url, admitted, why] = GetParam();
  const auto check =
      check_access(test_configuration().grant_table, "apple", "main", PageOrigin::of_page(url));
  EXPECT_EQ(check.admitted, admitted) << why;
  if (admitted) {
    ASSERT_EQ(check.entries.size(), 1u);
    EXPECT_EQ(check.entries[0]->origin, PageOrigin::of_page(url).kind);
  } else {
    EXPECT_EQ(check.refusal, "Command apple not allowed by ACL");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, OriginTable,
    testing::Values(
        OriginCase{"https://pavaro.test/beta/?desktop=1", true, "the hosted page"},
        OriginCase{"https://pavaro.test", true, "an empty path is /"},
        OriginCase{"https://pavaro.test/other/page?x=1#part", true, "any path, query, fragment"},
        OriginCase{"https://PAVARO.Test/beta/", true, "host names are case-insensitive"},
        OriginCase{"HTTPS://pavaro.test/", true, "schemes are case-insensitive"},
        OriginCase{"https://pav%61ro.test/", true, "a percent-encoded host decodes"},
        OriginCase{"https://pavaro.test:443/", true, "the default port, written out"},
        OriginCase{"https://user@pavaro.test/", true, "user information is not compared"},
        OriginCase{"https://user:secret@pavaro.test/", true, "nor is a password"},
        OriginCase{"https://pavaro.test/?q=100%", true, "a stray percent sign"},
        OriginCase{"https://pavaro.test/%zz#%", true, "stray percent signs in path and fragment"},
        OriginCase{"https://pavaro.test:0443/", true, "the default port with a leading zero"},
        OriginCase{"pavaro://localhost/index.html", true, "the built-in page"},
        OriginCase{"pavaro://LOCALHOST/index.html", true, "the local host in capitals"},
        OriginCase{"https://pavaro.test./", false, "a trailing dot is another host"},
        OriginCase{"https://pavaro.test:8443/", false, "another port"},
        OriginCase{"https://pavaro.test:0/", false, "port zero"},
        OriginCase{"http://pavaro.test/", false, "plain http"},
        OriginCase{"http://pavaro.test:443/", false, "plain http on port 443"},
        OriginCase{"wss://pavaro.test/", false, "another scheme with the same port"},
        OriginCase{"https://sub.pavaro.test/", false, "a sub-domain"},
        OriginCase{"https://www.pavaro.test/beta/?desktop=1", false, "the secondary origin"},
        OriginCase{"https://pavaro.test.evil.test/", false, "a look-alike host"},
        OriginCase{"https://evilpavaro.test/", false, "a host ending in the product host"},
        OriginCase{"https://pavaro.test@evil.test/", false, "the product host as user name"},
        OriginCase{"https://evil.test\\@pavaro.test/", false, "a backslash ends the host"},
        OriginCase{"https://pav%zzaro.test/", false, "a broken escape in the host"},
        OriginCase{"https://evil.test/https://pavaro.test/", false, "in the path"},
        OriginCase{"https://evil.test/?u=https://pavaro.test/", false, "in the query"},
        OriginCase{"data:text/html,<p>hi</p>", false, "a data address"},
        OriginCase{"blob:https://pavaro.test/0f6a", false, "a blob address"},
        OriginCase{"about:blank", false, "a blank frame"},
        OriginCase{"file:///usr/share/pavaro/index.html", false, "a local file"},
        OriginCase{"pavaro://localhost:8080/index.html", false, "the local scheme with a port"},
        OriginCase{"pavaro://other/index.html", false, "the local scheme, another host"},
        OriginCase{"https://localhost/index.html", false, "the local host over https"},
        OriginCase{"", false, "no address"},
        OriginCase{"not a url", false, "text that is no address"},
        OriginCase{"https:pavaro.test/", false, "a web address without slashes"},
        OriginCase{"https://[::1]/", false, "an IP address"}));

TEST(AccessCheck, CommandsAndWindows) {
  const auto& table = test_configuration().grant_table;
  const auto hosted = PageOrigin::of_page("https://pavaro.test/beta/?desktop=1");
  const auto local = PageOrigin::of_page(std::string(local_page_url));
  struct Case {
    std::string_view command;
    std::string_view window;
    bool admitted;
  };
  const Case cases[] = {
      {op::window_close, "main", true},
      {op::window_minimize, "main", true},
      {op::window_start_dragging, "main", true},
      {op::window_toggle_maximize, "main", true},
      {op::window_is_maximized, "main", true},
      {op::app_name, "main", true},
      {"window.set_title", "main", false},
      {"window.set_size", "main", false},
      {"window.hide", "main", false},
      {"window.new", "main", false},
      {"app.quit", "main", false},
      {"made_up", "main", false},
      {"Apple", "main", false},
      {"apple ", "main", false},
      {"", "main", false},
      {"apple", "Main", false},
      {"apple", "main2", false},
      {"apple", "settings", false},
      {"apple", "", false},
  };
  for (const Case& c : cases) {
    for (const PageOrigin& page : {hosted, local}) {
      SCOPED_TRACE(std::string(c.command) + " in " + std::string(c.window) + " from " + page.url);
      const auto check = check_access(table, c.command, c.window, page);
      EXPECT_EQ(check.admitted, c.admitted);
      if (!c.admitted) {
        EXPECT_EQ(check.refusal, "Command " + std::string(c.command) + " not allowed by ACL");
        EXPECT_TRUE(check.entries.empty());
      }
    }
  }
}

TEST(AccessCheck, ChannelFetchIsExemptEverywhere) {
  const auto& table = test_configuration().grant_table;
  const auto check = check_access(table, channel_fetch_command, "other",
                                  PageOrigin::of_page("https://evil.test/"));
  EXPECT_TRUE(check.admitted);
  EXPECT_TRUE(table.entries(channel_fetch_command).empty());
}

TEST(AccessCheck, WindowLabelPatternsAreShellWildcardsOverTheWholeLabel) {
  struct Case {
    const char* pattern;
    std::string label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},        {"main", "Main", false},
      {"main", "mai", false},        {"main", "main2", false},
      {"main", " main", false},      {"main", std::string("main\0x", 6), false},
      {"m*", "main", true},          {"*", "", true},
      {"ma?n", "main", true},        {"ma?n", "man", false},
      {"[mn]ain", "nain", true},     {"[!m]ain", "main", false},
      {"*-[0-9]", "window-7", true}, {"*-[0-9]", "window-x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.label);
    EXPECT_EQ(window_label_matches(c.pattern, c.label), c.matches);
  }
}

}  // namespace
}  // namespace pavaro::host
