// Asks the user whether the application may have full access to one kind of data.
#pragma once

#include <functional>
#include <optional>

#include "calendar/store.h"

namespace pavaro::calendar {

// The answer: true allow, false don't allow, none when the user gave no answer (nothing is
// remembered then). It may arrive on any thread, at most once.
using PromptAnswer = std::function<void(std::optional<bool> allowed)>;

class AccessPrompter {
 public:
  AccessPrompter() = default;
  AccessPrompter(const AccessPrompter&) = delete;
  AccessPrompter& operator=(const AccessPrompter&) = delete;
  virtual ~AccessPrompter() = default;

  virtual void ask(EntityKind kind, PromptAnswer answer) = 0;
};

}  // namespace pavaro::calendar
