/*
 * Turns named permissions into the grant table that calls are checked against. The rule and the
 * permission definitions draw on the same two host lists, so the names the rule takes from them
 * resolve when the table is built. The build resolves names, parses URL patterns and gathers
 * denials before it writes an entry, so a caller gets either a whole table or an error.
 */
#include "desktop/src/config/access_rule.h"

#include <algorithm>
#include <optional>

#include "host/core/host_operation_grants.h"
#include "host/core/url_pattern.h"

namespace pavaro::config {
namespace {

// Copies the viewed names into strings, so a Permission does not depend on the storage behind the
// views.
std::vector<std::string> owned(std::span<const std::string_view> names) {
  return {names.begin(), names.end()};
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

AccessRule make_access_rule(std::string_view product_host) {
  AccessRule rule;
  rule.identifier = "main-window";
  rule.description =
      "The main window's pages may use the calendar bridge and the host's "
      "read-only queries and window buttons.";
  rule.window_patterns = {"main"};
  rule.local_pages = true;
  rule.remote_url_patterns = {"https://" + std::string(product_host) + "/*"};
  rule.permissions.emplace_back(allow_apple);
  for (const auto& family : host::operation_families()) {
    rule.permissions.emplace_back(family.default_permission);
  }
  for (const auto& single : host::single_window_permissions()) {
    rule.permissions.emplace_back(single.name);
  }
  return rule;
}

std::vector<Permission> defined_permissions() {
  const std::string apple(apple_command);
  // `deny-apple` is defined though make_access_rule does not grant it; a rule naming it beside
  // `allow-apple` would end up with no entry for `apple`.
  std::vector<Permission> permissions{
      {std::string(allow_apple), {apple}, {}},
      {std::string(deny_apple), {}, {apple}},
  };
  for (const auto& family : host::operation_families()) {
    permissions.push_back(
        {std::string(family.default_permission), owned(family.default_operations), {}});
  }
  for (const auto& single : host::single_window_permissions()) {
    permissions.push_back({std::string(single.name), {std::string(single.operation)}, {}});
  }
  return permissions;
}

base::Result<host::GrantTable> build_grant_table(const AccessRule& rule,
                                                 std::span<const Permission> defined) {
  // Points into `defined`, which has to stay unchanged until the table is filled; the first
  // permission with a matching name is used.
  std::vector<const Permission*> granted;
  for (const std::string& name : rule.permissions) {
    const auto found = std::find_if(defined.begin(), defined.end(),
                                    [&](const Permission& p) { return p.name == name; });
    if (found == defined.end()) return base::error("unknown permission " + name);
    granted.push_back(&*found);
  }
  std::vector<host::UrlPattern> remote_patterns;
  for (const std::string& text : rule.remote_url_patterns) {
    auto pattern = host::UrlPattern::parse(text);
    if (!pattern) return base::error("remote URL pattern does not parse: " + text);
    remote_patterns.push_back(std::move(*pattern));
  }
  // A rule with no window patterns passes here; only an empty string within the list is an error.
  for (const std::string& label : rule.window_patterns) {
    if (label.empty()) return base::error("empty window-label pattern");
  }

  // Gathered from every granted permission first, so a denial also holds against a permission
  // granted earlier in the list.
  std::vector<std::string> denied;
  for (const Permission* permission : granted) {
    denied.insert(denied.end(), permission->deny.begin(), permission->deny.end());
  }
  host::GrantTable table;
  for (const Permission* permission : granted) {
    for (const std::string& command : permission->allow) {
      if (contains(denied, command)) continue;
      if (rule.local_pages) {
        table.grant(command, host::GrantEntry{host::PageOrigin::Kind::local, rule.window_patterns,
                                              rule.webview_patterns, std::nullopt});
      }
      for (const host::UrlPattern& pattern : remote_patterns) {
        table.grant(command, host::GrantEntry{host::PageOrigin::Kind::remote, rule.window_patterns,
                                              rule.webview_patterns, pattern});
      }
    }
  }
  return table;
}

}  // namespace pavaro::config
