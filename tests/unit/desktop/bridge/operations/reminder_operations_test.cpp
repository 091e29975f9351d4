// reminders, add_rem, set_rem and del_rem through dispatch against a real vdir store.
#include <vector>

#include "calendar/store.h"
#include "tests/unit/desktop/bridge/operations/operations_fixture.h"

namespace pavaro::bridge::testing {
namespace {

using nlohmann::json;

// Reads `title` through the const `operator[]`, which requires the key to exist, so a reminder
// added without a title must still be listed with an empty text.
std::vector<std::string> titles(const json& records) {
  std::vector<std::string> result;
  for (const json& record : records) result.push_back(record["title"]);
  return result;
}

TEST_F(OperationsTest, OpenRemindersComeFirstThenThoseCompletedSinceTheMoment) {
  const std::string early_done = added("add_rem", {{"title", "early done"}, {"done", true}});
  const std::string open_one = added("add_rem", {{"title", "open \xF0\x9F\x8E\x89 \xD7\xA9"}});
  const std::string number_done = added("add_rem", {{"title", "done as 1"}, {"done", 1}});
  // Only a JSON `true` completes a new reminder. The number 1 and the text "true" both leave it
  // open, and the missing title comes back as "".
  const std::string text_done = added("add_rem", {{"done", "true"}});

  // The completed reminder was added first yet is expected last, while the three open ones keep
  // the order in which they were added.
  const json all = listed("reminders", json::object());
  EXPECT_EQ(titles(all), (std::vector<std::string>{"open \xF0\x9F\x8E\x89 \xD7\xA9", "done as 1",
                                                   "", "early done"}));
  for (const json& record : all) {
    SCOPED_TRACE(record.dump());
    // Stops here on a wrong member count, because the lookups below assume that the keys exist.
    ASSERT_EQ(record.size(), 4U);
    EXPECT_TRUE(record["made"].is_number_float());
    EXPECT_GT(record["made"].get<double>(), 1.7e12);
    const bool done = record["id"] == early_done;
    // A completed reminder carries its moment of completion and an open one carries 0.0. Comparing
    // with 1.0 also catches a bare 1 being passed through as the moment.
    EXPECT_EQ(record["done"].get<double>() > 1.0, done);
    if (!done) {
      EXPECT_EQ(record["done"], 0.0);
    }
  }
  // Completed exactly at `since` is listed; a moment later it is not; open ones always are.
  const double completed_at = all[3]["done"];
  EXPECT_EQ(titles(listed("reminders", {{"since", completed_at}})).back(), "early done");
  EXPECT_EQ(titles(listed("reminders", {{"since", completed_at + 1}})).size(), 3U);
  // A `since` given as text is not taken as a moment. Read as a number it would lie after
  // `completed_at` and leave three reminders, but all four are listed.
  EXPECT_EQ(titles(listed("reminders", {{"since", "99999999999999"}})).size(), 4U);
  // Keys sorted, doubles written with a point.
  const std::string text = ok("reminders", json::object());
  // The text itself is searched because parsing would hide both the key order and the difference
  // between 0 and 0.0.
  EXPECT_NE(text.find("{\"done\":0.0,\"id\":" + json(open_one).dump() + ",\"made\":"),
            std::string::npos);
  (void)number_done;
  (void)text_done;
}

TEST_F(OperationsTest, SetRemMarksCompletedOrOpenAndDefaultsToOpen) {
  const std::string id = added("add_rem", {{"title", "toggle"}});
  struct Step {
    json arg;
    bool completed;
  };
  // The steps run in order on one reminder, so each starts from the state the last one left.
  // Completing twice shows that a repeat does not toggle, and completing again before the text
  // "true" shows that this value really reopens a completed reminder.
  const Step steps[] = {
      {{{"id", id}, {"done", true}}, true},
      {{{"id", id}, {"done", true}}, true},
      {{{"id", id}}, false},  // no done: open
      {{{"id", id}, {"done", true}}, true},
      {{{"id", id}, {"done", "true"}}, false},
      {{{"id", id}, {"done", 1}}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.arg.dump());
    EXPECT_EQ(ok("set_rem", step.arg), "{}");
    const json records = listed("reminders", json::object());
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0]["id"], id);
    EXPECT_EQ(records[0]["done"].get<double>() != 0.0, step.completed);
    EXPECT_EQ(records[0]["title"], "toggle");
  }
}

TEST_F(OperationsTest, IdentifiersThatNameNoReminderChangeNothing) {
  const std::string reminder = added("add_rem", {{"title", "stays"}});
  const std::string event = added("add_event", {{"title", "event"}, {"start", 0}, {"end", 1000}});
  const json before_reminders = listed("reminders", json::object());
  const json before_events = listed("events", {{"from", 0}, {"to", 1000}});
  // None of these may reach a reminder: the empty text, an event's id, the folder's own name, and
  // paths that would lead back to or below the real reminder if they were joined to the folder
  // unchecked. The last one is far longer than a file name may be.
  for (const std::string& id :
       {std::string(), event, std::string("reminders"), reminder + "/x",
        std::string("../reminders/") + reminder, std::string(100000, '/')}) {
    // Cuts the trace to 40 characters so that the id of 100000 slashes does not flood a failure
    // message.
    SCOPED_TRACE(id.substr(0, 40));
    EXPECT_EQ(ok("set_rem", {{"id", id}, {"done", true}}), "{}");
    EXPECT_EQ(ok("del_rem", {{"id", id}}), "{}");
  }
  EXPECT_EQ(listed("reminders", json::object()), before_reminders);
  EXPECT_EQ(listed("events", {{"from", 0}, {"to", 1000}}), before_events);
  // The real id still works after all the refused ones, and deleting it a second time succeeds as
  // well, so the caller need not know whether the reminder is still there.
  EXPECT_EQ(ok("del_rem", {{"id", reminder}}), "{}");
  EXPECT_EQ(ok("del_rem", {{"id", reminder}}), "{}");
  EXPECT_EQ(ok("reminders", json::object()), "[]");
}

TEST_F(OperationsTest, ARefusedReminderSaveAnswersTheStoresDescription) {
  const std::string id = added("add_rem", {{"title", "x"}});
  std::filesystem::remove_all(root() / "reminders");
  calendar::vdir::testing::write_text(root() / "reminders", "a file, not a folder");
  // With a regular file where the folder belongs, creating anything below it fails with the
  // system's "Not a directory", which must reach the caller together with the calendar's name.
  EXPECT_EQ(call("add_rem", {{"title", "y"}}),
            Reply::failure("Could not save to calendar \u201creminders\u201d: Not a directory"));
  EXPECT_EQ(ok("set_rem", {{"id", id}, {"done", true}}), "{}");  // it went with its folder
}

}  // namespace
}  // namespace pavaro::bridge::testing
