#include "desktop/src/lib/dialog_prompter.h"

#include "base/translation.h"
#include "desktop/src/config/access_question_texts.h"

namespace pavaro::app {

host::YesNoQuestion access_question(calendar::EntityKind kind) {
  const bool events = kind == calendar::EntityKind::events;
  // The texts are whole literals, so their data ends with the text.
  return {_(events ? config::calendars_access_question.data()
                   : config::reminders_access_question.data()),
          _(events ? config::calendars_usage_description.data()
                   : config::reminders_usage_description.data()),
          _("Allow"), _("Don't Allow")};
}

void DialogPrompter::ask(calendar::EntityKind kind, calendar::PromptAnswer answer) {
  {
    std::lock_guard lock(mutex_);
    auto& waiting = waiting_[kind];
    waiting.push_back(std::move(answer));
    if (waiting.size() > 1) return;  // a question for this kind is already open
  }
  ask_(access_question(kind), [this, kind](std::optional<bool> allowed) {
    std::vector<calendar::PromptAnswer> answers;
    {
      std::lock_guard lock(mutex_);
      answers.swap(waiting_[kind]);
    }
    for (auto& reply : answers) reply(allowed);
  });
}

}  // namespace pavaro::app
