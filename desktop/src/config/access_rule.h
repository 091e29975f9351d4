// AccessRule: which pages may call which commands, and the permissions it grants. The host
// checks calls against the grant table built from it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/core/grant_table.h"

namespace pavaro::config {

// The application's own command, named here once: the access rule grants it and the command
// table binds it to its handler.
inline constexpr std::string_view apple_command = "apple";
inline constexpr std::string_view allow_apple = "allow-apple";
inline constexpr std::string_view deny_apple = "deny-apple";

struct Permission {
  std::string name;
  std::vector<std::string> allow;  // commands it admits
  std::vector<std::string> deny;   // commands it refuses, whatever else admits them
};

struct AccessRule {
  std::string identifier;   // for people reading the rule; not used by the check
  std::string description;  // likewise
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  bool local_pages = false;
  std::vector<std::string> remote_url_patterns;
  std::vector<std::string> permissions;  // the names of the granted permissions
};

// The application's rule: window `main`, local pages and https pages of the product host,
// `allow-apple`, the nine host families' default sets and the five single window permissions.
AccessRule make_access_rule(std::string_view product_host);

// Every permission a rule can name: the application's `allow-apple` and `deny-apple`, each
// host family's default set and the host's single window permissions.
std::vector<Permission> defined_permissions();

// One local and one remote entry per pattern for every command a granted permission admits,
// in the order the permissions are granted; a command some granted permission denies gets
// none. An error when a permission is unknown or a pattern does not parse.
base::Result<host::GrantTable> build_grant_table(const AccessRule& rule,
                                                 std::span<const Permission> defined);

}  // namespace pavaro::config
