// The access prompt: "Allow Pavaro to access your calendar?" (or reminders), the bundle's usage
// description for that kind as its detail, and Allow and Don't Allow, asked through the host's
// yes/no dialog. Requests for one kind that overlap share one question, and every waiting request
// gets its answer.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "calendar/privacy/access_prompter.h"
#include "host/core/yes_no_question.h"

namespace pavaro::app {

host::YesNoQuestion access_question(calendar::EntityKind kind);

class DialogPrompter : public calendar::AccessPrompter {
 public:
  explicit DialogPrompter(host::YesNoAsker ask) : ask_(std::move(ask)) {}

  void ask(calendar::EntityKind kind, calendar::PromptAnswer answer) override;

 private:
  host::YesNoAsker ask_;
  std::mutex mutex_;
  std::map<calendar::EntityKind, std::vector<calendar::PromptAnswer>> waiting_;
};

}  // namespace pavaro::app
