// The user's remembered access decisions, standing in for a system privacy database: per kind
// "not determined", "denied" or "full access", kept in a small file in the user's
// configuration directory. Requests ask a prompter and remember a yes or no.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "calendar/privacy/access_prompter.h"
#include "calendar/store.h"

namespace pavaro::calendar {

// $XDG_CONFIG_HOME/pavaro/access.json (or the XDG default).
std::filesystem::path default_decisions_path();

// The words the decisions file and the command-line tool use for a remembered decision.
std::string_view decision_name(AuthorizationStatus status);  // "not determined", ...
std::string_view kind_name(EntityKind kind);                 // "events", "reminders"
std::optional<EntityKind> kind_from_name(std::string_view name);

class PrivacyGate {
 public:
  PrivacyGate(std::filesystem::path decisions_file, std::shared_ptr<AccessPrompter> prompter);

  // Checked against the file on every call, and read again whenever it has changed. A missing
  // or unreadable file, or a value it does not know, counts as not determined.
  AuthorizationStatus status(EntityKind kind) const;

  // Asks the prompter; a yes or no is remembered, then `completion` gets the answer (no answer:
  // false, nothing remembered). The completion may run on any thread. When the answer cannot
  // be remembered, the completion gets it together with the error.
  void request(EntityKind kind, AccessCompletion completion);

  // Sets one decision (not_determined forgets it). The file is replaced atomically.
  base::Result<base::Done> remember(EntityKind kind, AuthorizationStatus status) const;

 private:
  std::filesystem::path decisions_file_;
  std::shared_ptr<AccessPrompter> prompter_;
};

}  // namespace pavaro::calendar
