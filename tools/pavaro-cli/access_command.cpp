/*
 * Shows or changes the remembered access decisions through PrivacyGate, on the file at the default
 * decisions path. The number of words and the kind are checked first; then the action either
 * prints the decisions or picks one status to remember for each chosen kind. The exit code is 0
 * when done, 1 when a decision cannot be remembered and 2 for a wrong call.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "calendar/privacy/privacy_gate.h"
#include "tools/pavaro-cli/cli_commands.h"
#include "tools/pavaro-cli/cli_usage.h"

namespace pavaro::cli {

namespace {

using calendar::AuthorizationStatus;
using calendar::EntityKind;

// The cli:: is needed: in this namespace the plain name finds only this function, which takes no
// argument.
int usage_error() {
  return cli::usage_error("access");
}

}  // namespace

int access_command(Words words) {
  if (words.empty() || words.size() > 2) return usage_error();
  std::vector<EntityKind> kinds{EntityKind::events, EntityKind::reminders};
  if (words.size() == 2) {
    const auto kind = calendar::kind_from_name(words[1]);
    if (!kind) return usage_error();
    kinds = {*kind};
  }

  const std::string_view action = words[0];
  const calendar::PrivacyGate gate(calendar::default_decisions_path(), nullptr);
  if (action == "show") {
    for (const EntityKind kind : kinds) {
      const std::string line = std::string(calendar::kind_name(kind)) + ": " +
                               std::string(calendar::decision_name(gate.status(kind))) + "\n";
      std::fputs(line.c_str(), stdout);
    }
    return 0;
  }

  // reset keeps this first value, so forgetting means remembering not_determined.
  AuthorizationStatus status = AuthorizationStatus::not_determined;
  if (action == "grant") {
    status = AuthorizationStatus::full_access;
  } else if (action == "deny") {
    status = AuthorizationStatus::denied;
  } else if (action != "reset") {
    return usage_error();
  }
  // Stops at the first failure, so events may be changed while reminders are not.
  for (const EntityKind kind : kinds) {
    if (const auto remembered = gate.remember(kind, status); !remembered) {
      const std::string line = "pavaro-cli: access: " + remembered.error().text + "\n";
      std::fputs(line.c_str(), stderr);
      return 1;
    }
  }
  return 0;
}

}  // namespace pavaro::cli
