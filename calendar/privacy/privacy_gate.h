// The user's remembered access decisions, standing in for a system privacy database: per kind
// "not determined", "denied" or "full access", kept in a small file in the user's
// configuration directory. Requests ask a prompter and remember a yes or no.
#pragma once

#include <filesystem>
#include <memory>

#include "calendar/privacy/access_prompter.h"
#include "calendar/store.h"

namespace pavaro::calendar {

// $XDG_CONFIG_HOME/pavaro/access.json (or the XDG default).
std::filesystem::path default_decisions_path();

class PrivacyGate {
 public:
  PrivacyGate(std::filesystem::path decisions_file, std::shared_ptr<AccessPrompter> prompter);

  // Read afresh from the file on every call.
  AuthorizationStatus status(EntityKind kind) const;

  // Asks the prompter; a yes or no is remembered, then `completion` gets the answer (no answer:
  // false, nothing remembered). The completion may run on any thread.
  void request(EntityKind kind, AccessCompletion completion);

 private:
  std::filesystem::path decisions_file_;
  std::shared_ptr<AccessPrompter> prompter_;
};

}  // namespace pavaro::calendar
