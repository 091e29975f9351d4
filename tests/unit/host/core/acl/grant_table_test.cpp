// The grant table the access rule produces, and how the rule's permissions turn into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "desktop/src/config/access_rule.h"
#include "desktop/src/config/app_configuration.h"
#include "host/core/host_operation_grants.h"

namespace pavaro::config {
namespace {

using host::GrantEntry;
using host::PageOrigin;

TEST(GrantTable, HoldsAppleAndTheHostOperationsTwiceEachAndTheMaximizedQueryFourTimes) {
  const auto built = build_app_configuration({"pavaro.test", "www.pavaro.test"});
  const host::GrantTable& table = built.grant_table;
  const auto permitted = host::permitted_host_operations();
  ASSERT_EQ(permitted.size(), 101u);
  ASSERT_EQ(table.command_count(), 102u);

  std::set<std::string_view> expected(permitted.begin(), permitted.end());
  expected.insert("apple");
  const auto commands = table.commands();
  EXPECT_EQ(std::set<std::string_view>(commands.begin(), commands.end()), expected);

  for (const std::string_view command : commands) {
    SCOPED_TRACE(std::string(command));
    const auto entries = table.entries(command);
    const std::size_t pairs = command == host::op::window_is_maximized ? 2 : 1;
    ASSERT_EQ(entries.size(), 2 * pairs);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const GrantEntry& entry = entries[i];
      EXPECT_EQ(entry.window_patterns, std::vector<std::string>{"main"});
      EXPECT_TRUE(entry.webview_patterns.empty());
      if (i % 2 == 0) {
        EXPECT_EQ(entry.origin, PageOrigin::Kind::local);
        EXPECT_FALSE(entry.remote_url.has_value());
      } else {
        EXPECT_EQ(entry.origin, PageOrigin::Kind::remote);
        ASSERT_TRUE(entry.remote_url.has_value());
        EXPECT_EQ(entry.remote_url->text(), "https://pavaro.test/*");
      }
    }
  }
  for (const std::string_view refused : host::unpermitted_host_operations()) {
    EXPECT_TRUE(table.entries(refused).empty()) << refused;
    EXPECT_TRUE(host::is_host_operation(refused)) << refused;
  }
}

TEST(GrantTable, HostOperationNamesAreDottedLowerSnakeCaseAndUnique) {
  auto names = host::permitted_host_operations();
  const auto unpermitted = host::unpermitted_host_operations();
  names.insert(names.end(), unpermitted.begin(), unpermitted.end());
  std::set<std::string_view> seen;
  for (const std::string_view name : names) {
    SCOPED_TRACE(std::string(name));
    EXPECT_TRUE(seen.insert(name).second) << "listed twice";
    const std::size_t dot = name.find('.');
    ASSERT_NE(dot, std::string_view::npos);
    EXPECT_EQ(name.find('.', dot + 1), std::string_view::npos);
    EXPECT_TRUE(std::all_of(name.begin(), name.end(),
                            [](char c) { return (c >= 'a' && c <= 'z') || c == '_' || c == '.'; }));
  }
  EXPECT_FALSE(host::is_host_operation(host::channel_fetch_command));
  EXPECT_FALSE(host::is_host_operation("apple"));
}

TEST(GrantTable, FamilyDefaultSetsHaveTheirSizes) {
  const std::pair<std::string_view, std::size_t> sizes[] = {
      {"app", 8},      {"event", 4}, {"image", 5},   {"menu", 22},  {"path", 9},
      {"resource", 1}, {"tray", 16}, {"webview", 4}, {"window", 28}};
  const auto families = host::operation_families();
  ASSERT_EQ(families.size(), std::size(sizes));
  for (std::size_t i = 0; i < families.size(); ++i) {
    EXPECT_EQ(families[i].name, sizes[i].first);
    EXPECT_EQ(families[i].default_operations.size(), sizes[i].second) << sizes[i].first;
    for (const std::string_view op : families[i].default_operations) {
      EXPECT_TRUE(op.starts_with(std::string(families[i].name) + ".")) << op;
    }
  }
}

TEST(GrantTable, RuleBuildingFailuresAndDenials) {
  const auto permissions = defined_permissions();
  const AccessRule shipped = make_access_rule("pavaro.test");

  AccessRule denied = shipped;
  denied.permissions.emplace_back(deny_apple);
  const auto with_deny = build_grant_table(denied, permissions);
  ASSERT_TRUE(with_deny);
  EXPECT_TRUE(with_deny->entries("apple").empty());
  EXPECT_EQ(with_deny->command_count(), 101u);

  AccessRule unknown = shipped;
  unknown.permissions.emplace_back("allow-everything");
  const auto unknown_result = build_grant_table(unknown, permissions);
  ASSERT_FALSE(unknown_result);
  EXPECT_EQ(unknown_result.error().text, "unknown permission allow-everything");

  for (const char* bad_host : {"pavaro.test:(x)", "pa{va}ro.test", "pavaro test"}) {
    SCOPED_TRACE(bad_host);
    EXPECT_FALSE(build_grant_table(make_access_rule(bad_host), permissions));
  }

  AccessRule remote_only = shipped;
  remote_only.local_pages = false;
  const auto remote_table = build_grant_table(remote_only, permissions).value();
  EXPECT_EQ(remote_table.entries("apple").size(), 1u);
}

}  // namespace
}  // namespace pavaro::config
