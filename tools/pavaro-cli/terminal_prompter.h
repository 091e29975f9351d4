// Asks the access question on the controlling terminal. Without a terminal the answer is
// "not now" at once, so nothing is remembered and no call waits for a question nobody sees.
#pragma once

#include "calendar/privacy/access_prompter.h"

namespace pavaro::cli {

class TerminalPrompter final : public calendar::AccessPrompter {
 public:
  void ask(calendar::EntityKind kind, calendar::PromptAnswer answer) override;
};

}  // namespace pavaro::cli
