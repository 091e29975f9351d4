// The access prompt asks once per kind while a question is open, and answers every waiter.
#include "desktop/src/lib/dialog_prompter.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace pavaro::app {
namespace {

using calendar::EntityKind;

struct OpenQuestion {
  host::YesNoQuestion question;
  host::YesNoAnswer answer;
};

class DialogPrompterTest : public ::testing::Test {
 protected:
  DialogPrompter prompter_{[this](host::YesNoQuestion q, host::YesNoAnswer a) {
    asked_.push_back({std::move(q), std::move(a)});
  }};
  std::vector<OpenQuestion> asked_;

  std::vector<std::optional<bool>> answers_;
  calendar::PromptAnswer record() {
    return [this](std::optional<bool> allowed) { answers_.push_back(allowed); };
  }
};

TEST_F(DialogPrompterTest, QuestionsAndButtons) {
  prompter_.ask(EntityKind::events, record());
  prompter_.ask(EntityKind::reminders, record());
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[0].question.text, "Allow Pavaro to access your calendar?");
  EXPECT_EQ(asked_[1].question.text, "Allow Pavaro to access your reminders?");
  // The bundle's usage descriptions say what access is for.
  EXPECT_EQ(asked_[0].question.detail,
            "Pavaro shows your calendar events next to your plans and adds or removes the events "
            "you create in it.");
  EXPECT_EQ(asked_[1].question.detail,
            "Pavaro lists your reminders and creates, completes or deletes them when you ask it "
            "to.");
  EXPECT_EQ(asked_[0].question.yes, "Allow");
  EXPECT_EQ(asked_[0].question.no, "Don't Allow");
}

TEST_F(DialogPrompterTest, OverlappingRequestsForOneKindShareOneQuestion) {
  prompter_.ask(EntityKind::events, record());
  prompter_.ask(EntityKind::events, record());
  prompter_.ask(EntityKind::reminders, record());
  ASSERT_EQ(asked_.size(), 2u);  // one per kind

  asked_[0].answer(true);
  EXPECT_EQ(answers_, (std::vector<std::optional<bool>>{true, true}));

  // Answered questions are closed: the next request asks again, and "no answer" passes through.
  prompter_.ask(EntityKind::events, record());
  ASSERT_EQ(asked_.size(), 3u);
  asked_[2].answer(std::nullopt);
  asked_[1].answer(false);
  EXPECT_EQ(answers_, (std::vector<std::optional<bool>>{true, true, std::nullopt, false}));
}

}  // namespace
}  // namespace pavaro::app
