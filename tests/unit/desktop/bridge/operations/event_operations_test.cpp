// events, add_event and del_event through dispatch against a real vdir store.
#include <cstdlib>
#include <ctime>

#include "tests/unit/desktop/bridge/operations/operations_fixture.h"

namespace pavaro::bridge::testing {
namespace {

using nlohmann::json;

constexpr double jan6_10h_ms = 1736157600000.0;  // 2025-01-06T10:00:00Z
constexpr double hour_ms = 3600000.0;

class EventOperationsTest : public OperationsTest {
 protected:
  void SetUp() override {
    // All-day events are laid on local days, so the expected midnights below hold only in a fixed
    // zone. tzset makes the C library take up the new value; the setting lasts for the rest of the
    // process.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(EventOperationsTest, AnAddedEventIsListedAsARecordInKeyOrder) {
  const std::string id = added("add_event", {{"title", "Stand-up \"daily\" \\ \xF0\x9F\x8E\x89"},
                                             {"start", jan6_10h_ms},
                                             {"end", jan6_10h_ms + hour_ms},
                                             {"loc", "Room 1\nBuilding \xD7\xA9"}});
  ASSERT_FALSE(id.empty());
  // The event runs from 10:00 to 11:00 and the range ends half a millisecond after its start,
  // which is enough to meet it. The text is compared whole, so the order of keys, the ".0" of the
  // dates and the escapes count too, while characters outside ASCII stay as UTF-8.
  EXPECT_EQ(ok("events", {{"from", jan6_10h_ms - hour_ms}, {"to", jan6_10h_ms + 0.5}}),
            "[{\"allDay\":false,\"end\":1736161200000.0,\"id\":" + json(id).dump() +
                ",\"loc\":\"Room 1\\nBuilding \xD7\xA9\",\"start\":1736157600000.0,"
                "\"title\":\"Stand-up \\\"daily\\\" \\\\ \xF0\x9F\x8E\x89\"}]");
  // Ranges that do not meet it.
  EXPECT_EQ(ok("events", {{"from", jan6_10h_ms + hour_ms}, {"to", jan6_10h_ms + 2 * hour_ms}}),
            "[]");
  // The end of a range is exclusive: one that stops exactly at the event's start does not meet it,
  // just as one that begins at its end does not.
  EXPECT_EQ(ok("events", {{"from", jan6_10h_ms - hour_ms}, {"to", jan6_10h_ms}}), "[]");
}

TEST_F(EventOperationsTest, ArgumentsOfTheWrongTypeTakeTheirDefaults) {
  struct Case {
    const char* name;
    json arg;
    json expected;  // the record, less its id
  };
  // Dates are cut down to the whole second, not toward zero: -86400000.5 ms is -86400.0005 s and
  // becomes -86401 s. The all-day row starts and ends at 10:00 on January 6 and is widened to the
  // full day, from that midnight to the next, 86400000 ms later.
  const Case cases[] = {
      {"nothing at all: an event at the epoch",
       json::object(),
       {{"allDay", false}, {"end", 0.0}, {"loc", ""}, {"start", 0.0}, {"title", ""}}},
      {"title as a number, allDay as a text, loc empty",
       {{"title", 7}, {"allDay", "true"}, {"loc", ""}, {"start", 1000}, {"end", 2000.0}},
       {{"allDay", false}, {"end", 2000.0}, {"loc", ""}, {"start", 1000.0}, {"title", ""}}},
      {"dates before the epoch, with fractions of a second cut",
       {{"title", "old"}, {"start", -86400000.5}, {"end", -3600000}},
       {{"allDay", false},
        {"end", -3600000.0},
        {"loc", ""},
        {"start", -86401000.0},
        {"title", "old"}}},
      {"an all-day day",
       {{"title", "day"}, {"allDay", true}, {"start", jan6_10h_ms}, {"end", jan6_10h_ms}},
       {{"allDay", true},
        {"end", 1736208000000.0},
        {"loc", ""},
        {"start", 1736121600000.0},
        {"title", "day"}}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const std::string id = added("add_event", item.arg);
    // Stays null when no record has the new id, which the assertion after the loop turns into a
    // failure before the members are used.
    json found;
    // The range reaches about 3,170 years to each side of the epoch, so every row's event falls
    // inside it.
    for (json record : listed("events", {{"from", -1e14}, {"to", 1e14}})) {
      if (record["id"] == id) found = record;
    }
    ASSERT_TRUE(found.is_object());
    found.erase("id");
    EXPECT_EQ(found, item.expected);
    // Clears the store for the next row and for the check after the loop that nothing is left.
    ok("del_event", {{"id", id}});
  }
  // The empty location is never written as a location.
  EXPECT_EQ(listed("events", {{"from", -1e14}, {"to", 1e14}}), json::array());
}

TEST_F(EventOperationsTest, EventsWithoutARangeAskForTheEpochToTheEpoch) {
  added("add_event", json::object());  // an event of no length at the epoch
  // Each text leaves both bounds at 0: the first three have no such members, the fourth is refused
  // whole for its trailing word, and the last has texts where numbers are needed. Had either of
  // the last two been read as -5 to 5, the event would be listed.
  for (const char* arg :
       {"", "null", "[1,2]", "{\"from\":-5,\"to\":5} trailing", "{\"from\":\"-5\",\"to\":\"5\"}"}) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(dispatch("events", arg, settings_), Reply::success("[]"));
  }
  // Shows that the event was there all along, so the empty lists above come from the range.
  EXPECT_EQ(listed("events", {{"from", -5}, {"to", 5}}).size(), 1U);
}

TEST_F(EventOperationsTest, DeletingRemovesOnlyWhatTheIdentifierNames) {
  const std::string keep = added("add_event", {{"title", "keep"}, {"start", 0}, {"end", 1000}});
  const std::string gone = added("add_event", {{"title", "gone"}, {"start", 0}, {"end", 1000}});
  // Only the last identifier names something to remove; the others must succeed without touching
  // anything. They include a path leading out of the collection, a name far too long for a file,
  // and an occurrence suffix on an event that does not repeat, which must not delete "keep"
  // itself.
  for (const std::string& id :
       {std::string(), std::string("calendar/nothing"), std::string("../calendar"),
        std::string(200000, 'x'), keep + "/20250101T000000Z", gone}) {
    // Shortened so that the very long identifier does not fill the failure output.
    SCOPED_TRACE(id.substr(0, 40));
    EXPECT_EQ(ok("del_event", {{"id", id}}), "{}");
  }
  EXPECT_EQ(ok("del_event", {{"id", gone}}), "{}");  // twice: still success
  const json left = listed("events", {{"from", -1e6}, {"to", 1e6}});
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0]["id"], keep);
}

TEST_F(EventOperationsTest, DeletingAnOccurrenceOfASeriesKeepsTheOthers) {
  // Written straight into the folder as a series of three. 05:00 in New York is 10:00 UTC in
  // January, so the first occurrence starts at jan6_10h_ms and the others follow on January 13 and
  // 20, all inside the 30 days asked for.
  calendar::vdir::testing::write_text(
      root() / "calendar" / "weekly.ics",
      calendar::vdir::testing::calendar_text(
          "BEGIN:VEVENT\nUID:w\nSUMMARY:Weekly\nDTSTART;TZID=America/New_York:20250106T050000\n"
          "DTEND;TZID=America/New_York:20250106T060000\nRRULE:FREQ=WEEKLY;COUNT=3\nEND:VEVENT\n"));
  const json before =
      listed("events", {{"from", jan6_10h_ms - hour_ms}, {"to", jan6_10h_ms + 30 * 24 * hour_ms}});
  ASSERT_EQ(before.size(), 3U);
  EXPECT_EQ(before[0]["start"], jan6_10h_ms);
  EXPECT_EQ(ok("del_event", {{"id", before[1]["id"]}}), "{}");
  const json after =
      listed("events", {{"from", jan6_10h_ms - hour_ms}, {"to", jan6_10h_ms + 30 * 24 * hour_ms}});
  // Whole records are compared, so the remaining occurrences must also keep their identifiers and
  // times.
  EXPECT_EQ(after, json::array({before[0], before[2]}));
}

TEST_F(EventOperationsTest, ARefusedSaveAnswersTheStoresDescription) {
  ok("events", json::object());  // the store makes its collections on first use
  // With a plain file where the folder was, the save fails with the system's "Not a directory",
  // and that reason has to reach the reply.
  std::filesystem::remove_all(root() / "calendar");
  calendar::vdir::testing::write_text(root() / "calendar", "a file, not a folder");
  const Reply reply = call("add_event", {{"title", "x"}});
  EXPECT_EQ(reply,
            Reply::failure("Could not save to calendar \u201ccalendar\u201d: Not a directory"));
  // A date this far out must also end in a failure reply and not in a crash; only the opening of
  // its text is checked.
  const Reply out_of_range = call("add_event", {{"title", "x"}, {"start", 1e300}, {"end", 1e300}});
  EXPECT_FALSE(out_of_range.ok);
  EXPECT_TRUE(out_of_range.text.starts_with("Could not save to calendar")) << out_of_range.text;
}

}  // namespace
}  // namespace pavaro::bridge::testing
