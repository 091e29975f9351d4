// The reminder listing's two fetches with their waits, against scripted stores: fetches that
// never answer, answer with nothing, or answer after their wait has ended.
#include <chrono>
#include <memory>

#include "tests/support/scripted_store.h"
#include "tests/unit/desktop/bridge/operations/operations_fixture.h"

namespace pavaro::bridge::testing {
namespace {

using namespace std::chrono_literals;

// The title is copied from the stored identifier, since id has been moved from by then. Equal id
// and title make it plain in a reply which item it came from.
calendar::ReminderItem reminder(std::string id, bool completed) {
  calendar::ReminderItem item;
  item.calendar_item_identifier = std::move(id);
  item.title = item.calendar_item_identifier;
  item.completed = completed;
  return item;
}

// Grants both kinds so that no prompt gets in the way of the fetches. The statuses are set before
// script is moved into the opener, after which the local pointer is empty.
BridgeSettings scripted(std::shared_ptr<Script> script) {
  for (auto kind : {calendar::EntityKind::events, calendar::EntityKind::reminders}) {
    script->set_status(kind, calendar::AuthorizationStatus::full_access);
  }
  BridgeSettings settings;
  settings.open_store = scripted_opener(std::move(script));
  // Short, because a fetch without an answer uses up its whole wait, and a listing makes two of
  // them.
  settings.fetch_wait = 50ms;
  return settings;
}

TEST(FetchWaitTest, FetchesThatGiveNothingInTimeGiveAnEmptySuccess) {
  struct Case {
    const char* name;
    FetchAnswer answer;
    bool gives_none;
  };
  // The first two rows run into the deadline, one with no answer ever and one with an answer kept
  // back until release_fetches. The third answers at once but without a list. All must look the
  // same to the caller: a success with an empty array.
  for (const Case& item : {Case{"never answered", FetchAnswer::never, false},
                           Case{"answered after the wait", FetchAnswer::held, false},
                           Case{"answered with no array", FetchAnswer::at_once, true}}) {
    SCOPED_TRACE(item.name);
    auto script = std::make_shared<Script>();
    script->reminders = {reminder("a", false)};
    script->fetch_answer = item.answer;
    script->fetch_gives_none = item.gives_none;
    const BridgeSettings settings = scripted(script);
    EXPECT_EQ(dispatch("reminders", "{}", settings), Reply::success("[]"));
    EXPECT_EQ(script->reminder_queries.size(), 2U);  // the second fetch is still made
    script->release_fetches();                       // late answers go nowhere
    // The same settings and script are now used with ordinary answers, to show that the failed
    // waits and the late answers leave nothing behind that spoils the next listing.
    script->fetch_answer = FetchAnswer::at_once;
    script->fetch_gives_none = false;
    // The scripted store answers both fetches with its whole list.
    const std::string record = "{\"done\":0.0,\"id\":\"a\",\"made\":0.0,\"title\":\"a\"}";
    // The record appears twice because the two results are joined without removing duplicates.
    EXPECT_EQ(
        dispatch("reminders", "{}", settings),
        Reply::success(std::string("[").append(record).append(",").append(record).append("]")));
  }
}

TEST(FetchWaitTest, TheFetchesAskForOpenThenCompletedSinceTheMoment) {
  auto script = std::make_shared<Script>();
  const BridgeSettings settings = scripted(script);
  ASSERT_TRUE(dispatch("reminders", "{\"since\":1500}", settings).ok);
  // Stops the test here if a query is absent, as the lines below index both.
  ASSERT_EQ(script->reminder_queries.size(), 2U);
  EXPECT_TRUE(std::holds_alternative<calendar::IncompleteReminders>(script->reminder_queries[0]));
  // get_if gives null when the second query is of another kind, so the pointer is checked before
  // use.
  const auto* completed = std::get_if<calendar::CompletedReminders>(&script->reminder_queries[1]);
  ASSERT_NE(completed, nullptr);
  // The argument is in milliseconds and the query in seconds: 1500 becomes 1.5. There is a lower
  // bound only.
  EXPECT_EQ(completed->completed_from, calendar::Date{1.5});
  EXPECT_FALSE(completed->completed_until);
}

// A store whose first fetch answers only while the second one is being asked for, after the
// first wait has ended: its list must not be taken for the second fetch's.
class LateFirstFetchStore final : public calendar::Store {
 public:
  calendar::AuthorizationStatus authorization_status(calendar::EntityKind) override {
    return calendar::AuthorizationStatus::full_access;
  }
  // Never calls its completion; with full access reported above, the listing has no need to ask.
  void request_full_access(calendar::EntityKind, calendar::AccessCompletion) override {}
  std::vector<calendar::EventItem> events_matching(calendar::Date, calendar::Date) override {
    return {};
  }
  void fetch_reminders(calendar::ReminderQuery query,
                       calendar::ReminderCompletion completion) override {
    if (std::holds_alternative<calendar::IncompleteReminders>(query)) {
      // Keeps the completion and returns without answering, so the first wait has to run out.
      first_ = std::move(completion);
      return;
    }
    // Needs the open fetch to have come first, since it calls the completion stored then. The late
    // list is delivered before the real one: if both fetches shared one place for their result,
    // "late open" would arrive first and be taken for the completed list.
    first_(std::vector<calendar::ReminderItem>{reminder("late open", false)});
    completion(std::vector<calendar::ReminderItem>{reminder("done", true)});
  }
  std::optional<calendar::EventItem> event_with_identifier(std::string_view) override { return {}; }
  std::optional<calendar::CalendarItem> calendar_item_with_identifier(std::string_view) override {
    return {};
  }
  std::optional<std::string> default_calendar_for_new_events() override { return {}; }
  std::optional<std::string> default_calendar_for_new_reminders() override { return {}; }
  // This and the other changing calls report success and do nothing; the listing under test does
  // not depend on them.
  base::Result<base::Done> save_event(calendar::EventItem&, calendar::Span) override {
    return base::Done{};
  }
  base::Result<base::Done> remove_event(const calendar::EventItem&, calendar::Span) override {
    return base::Done{};
  }
  base::Result<base::Done> save_reminder(calendar::ReminderItem&) override { return base::Done{}; }
  base::Result<base::Done> remove_reminder(const calendar::ReminderItem&) override {
    return base::Done{};
  }

 private:
  calendar::ReminderCompletion first_;
};

TEST(FetchWaitTest, ALateFirstFetchIsNeverTakenForTheSecond) {
  BridgeSettings settings;
  settings.open_store = [] { return std::make_unique<LateFirstFetchStore>(); };
  settings.fetch_wait = 20ms;
  // The first fetch adds nothing, and the second adds only its own item, whose completed flag is
  // written as 1.0.
  EXPECT_EQ(dispatch("reminders", "{}", settings),
            Reply::success("[{\"done\":1.0,\"id\":\"done\",\"made\":0.0,\"title\":\"done\"}]"));
}

}  // namespace
}  // namespace pavaro::bridge::testing
