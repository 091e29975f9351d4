// An access prompter that answers "allow" at once, for tests and benchmarks whose subject is
// not the access question.
#pragma once

#include "calendar/privacy/access_prompter.h"

namespace pavaro::testing {

class AllowingPrompter final : public calendar::AccessPrompter {
 public:
  void ask(calendar::EntityKind /*kind*/, calendar::PromptAnswer answer) override { answer(true); }
};

}  // namespace pavaro::testing
