// Events of files other tools write: single events, series with RRULE, RDATE, EXDATE and
// overrides, time zones and all-day dates, listed as the occurrences that meet a range.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/unit/calendar/vdir/vdir_fixture.h"

namespace pavaro::calendar::vdir::testing {
namespace {

// Writes iCalendar text into a collection folder, opens a store on it and checks which occurrences
// come back for a time range. The parameterised suite runs one body and one range per case and
// compares the whole list, order included. The two later tests remove occurrences through one
// store and list again through a newly opened one, so they check what reached the file and not
// only what the first store holds. Times are Unix seconds, many of them written as offsets from
// jan6_10h.
constexpr double jan6_10h = 1736157600;  // 2025-01-06T10:00:00Z
constexpr double day = 86400;

struct Listed {
  double start;
  double end;
  std::string title;
  bool all_day;
  // Compares the times exactly as doubles, which works because the expected ones are whole
  // seconds.
  friend bool operator==(const Listed&, const Listed&) = default;
};

// googletest finds this operator through the namespace of its argument and uses it when two lists
// differ; without it a mismatch would show as raw bytes. The casts keep a time from being printed
// as 1.73616e+09.
std::ostream& operator<<(std::ostream& out, const Listed& listed) {
  return out << "{" << static_cast<long long>(listed.start) << ", "
             << static_cast<long long>(listed.end) << ", " << listed.title
             << (listed.all_day ? ", all day}" : "}");
}

struct SeriesCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::string body;
  double from;
  double to;
  std::vector<Listed> expected;
};

// The offset is the same before and after the change, so the zone never shifts: 15:00 in
// Test/Plus5 is 10:00Z on any date.
const char* const berlin_zone =
    "BEGIN:VTIMEZONE\nTZID:Test/Plus5\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
    "TZOFFSETFROM:+0500\nTZOFFSETTO:+0500\nEND:STANDARD\nEND:VTIMEZONE\n";

class RecurrenceTest : public VdirTest, public ::testing::WithParamInterface<SeriesCase> {
 protected:
  void SetUp() override {
    // Set before the store is opened, because an all-day date carries no zone and the cases expect
    // it at midnight UTC whatever the machine's own zone is. tzset() makes the C library take up
    // the new value.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_P(RecurrenceTest, ListsTheOccurrencesThatMeetTheRange) {
  const SeriesCase& series = GetParam();
  std::string body = series.body;
  // Only a body that names the zone gets its definition, placed ahead of the events that refer to
  // it.
  if (body.find("Test/Plus5") != std::string::npos) body = berlin_zone + body;
  put("calendar", "series.ics", body);
  std::vector<Listed> listed;
  for (const EventItem& event : open()->events_matching(Date{series.from}, Date{series.to})) {
    listed.push_back(
        {event.start_date.unix_seconds, event.end_date.unix_seconds, event.title, event.all_day});
  }
  EXPECT_EQ(listed, series.expected);
}

// Left without END:VEVENT so that a test can add lines such as EXDATE before it closes the event.
// COUNT=3 gives 6, 7 and 8 January, each from 10:00Z to 11:00Z.
const std::string daily =
    "BEGIN:VEVENT\nUID:s\nDTSTAMP:20250101T000000Z\nSUMMARY:Daily\n"
    "DTSTART:20250106T100000Z\nDTEND:20250106T110000Z\nRRULE:FREQ=DAILY;COUNT=3\n";

// In the override case EXDATE drops 8 January, RDATE adds the 10th, and the second event, tied to
// the 7th by RECURRENCE-ID, replaces that day with 15:00Z to 15:30Z. The Berlin case keeps 09:00
// local time: 08:00Z on 24 March but 07:00Z on 31 March, so the starts lie 601200 seconds apart,
// an hour short of a week. An event that ends exactly at the range start is left out, while one
// without length that starts there is listed.
INSTANTIATE_TEST_SUITE_P(
    Series, RecurrenceTest,
    ::testing::Values(
        SeriesCase{"single_event_overlapping_the_range_start",
                   "BEGIN:VEVENT\nUID:a\nSUMMARY:One\nDTSTART:20250106T100000Z\nDTEND:"
                   "20250106T110000Z\nEND:VEVENT\n",
                   jan6_10h + 1800,
                   jan6_10h + day,
                   {{jan6_10h, jan6_10h + 3600, "One", false}}},
        SeriesCase{"single_event_ending_at_the_range_start_is_left_out",
                   "BEGIN:VEVENT\nUID:a\nSUMMARY:One\nDTSTART:20250106T100000Z\nDTEND:"
                   "20250106T110000Z\nEND:VEVENT\n",
                   jan6_10h + 3600,
                   jan6_10h + day,
                   {}},
        SeriesCase{"event_without_length_at_the_range_start",
                   "BEGIN:VEVENT\nUID:a\nSUMMARY:Point\nDTSTART:20250106T100000Z\nEND:VEVENT\n",
                   jan6_10h,
                   jan6_10h + 1,
                   {{jan6_10h, jan6_10h, "Point", false}}},
        SeriesCase{"daily_count",
                   daily + "END:VEVENT\n",
                   jan6_10h - day,
                   jan6_10h + 10 * day,
                   {{jan6_10h, jan6_10h + 3600, "Daily", false},
                    {jan6_10h + day, jan6_10h + day + 3600, "Daily", false},
                    {jan6_10h + 2 * day, jan6_10h + 2 * day + 3600, "Daily", false}}},
        SeriesCase{"exdate_rdate_and_a_moved_override",
                   (daily + "EXDATE:20250108T100000Z\nRDATE:20250110T100000Z\nEND:VEVENT\n"
                            "BEGIN:VEVENT\nUID:s\nRECURRENCE-ID:20250107T100000Z\nSUMMARY:Moved\n"
                            "DTSTART:20250107T150000Z\nDTEND:20250107T153000Z\nEND:VEVENT\n"),
                   jan6_10h - day,
                   jan6_10h + 10 * day,
                   {{jan6_10h, jan6_10h + 3600, "Daily", false},
                    {1736262000, 1736262000 + 1800, "Moved", false},
                    {1736503200, 1736503200 + 3600, "Daily", false}}},
        SeriesCase{
            "built_in_zone_across_a_summer_time_change",
            "BEGIN:VEVENT\nUID:z\nSUMMARY:Weekly\nDTSTART;TZID=Europe/Berlin:20250324T090000\n"
            "DURATION:PT1H\nRRULE:FREQ=WEEKLY;COUNT=2\nEND:VEVENT\n",
            1742803200 - day,
            1743404400 + day,
            {{1742803200, 1742803200 + 3600, "Weekly", false},
             {1743404400, 1743404400 + 3600, "Weekly", false}}},
        SeriesCase{"zone_from_the_file",
                   "BEGIN:VEVENT\nUID:z\nSUMMARY:Plus5\nDTSTART;TZID=Test/Plus5:20250106T150000\n"
                   "DTEND;TZID=Test/Plus5:20250106T160000\nEND:VEVENT\n",
                   jan6_10h - day,
                   jan6_10h + day,
                   {{jan6_10h, jan6_10h + 3600, "Plus5", false}}},
        SeriesCase{"all_day_weekly_dates",
                   "BEGIN:VEVENT\nUID:d\nSUMMARY:Bins\nDTSTART;VALUE=DATE:20250106\n"
                   "DTEND;VALUE=DATE:20250107\nRRULE:FREQ=WEEKLY;COUNT=2\nEND:VEVENT\n",
                   1736121600,
                   1736726400 + 1,
                   {{1736121600, 1736121600 + day, "Bins", true},
                    {1736726400, 1736726400 + day, "Bins", true}}},
        SeriesCase{"endless_series_gives_the_one_day_asked_for",
                   "BEGIN:VEVENT\nUID:e\nSUMMARY:Forever\nDTSTART:20000101T100000Z\n"
                   "DTEND:20000101T110000Z\nRRULE:FREQ=DAILY\nEND:VEVENT\n",
                   1749945600,
                   1750032000,
                   {{1749981600, 1749981600 + 3600, "Forever", false}}}),
    [](const auto& test) { return std::string(test.param.name); });

// 11:00 in Berlin is 10:00Z in January, so the rule gives 6, 7 and 8 January, with the 7th moved
// to 11:30 local time by an override. Removing the 7th and the 8th covers both a changed and an
// unchanged occurrence.
TEST_F(VdirTest, RemovingOneOccurrenceKeepsTheRestOfTheSeries) {
  put("calendar", "series.ics",
      "BEGIN:VEVENT\nUID:s\nSUMMARY:Daily\nDTSTART;TZID=Europe/Berlin:20250106T110000\n"
      "DTEND;TZID=Europe/Berlin:20250106T120000\nRRULE:FREQ=DAILY;COUNT=3\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:s\nRECURRENCE-ID;TZID=Europe/Berlin:20250107T110000\nSUMMARY:Changed\n"
      "DTSTART;TZID=Europe/Berlin:20250107T113000\nDTEND;TZID=Europe/"
      "Berlin:20250107T120000\nEND:VEVENT\n");
  auto store = open();
  const auto before = store->events_matching(Date{jan6_10h - day}, Date{jan6_10h + 5 * day});
  // Stops the test on a wrong count, since the lines below index into the list.
  ASSERT_EQ(before.size(), 3U);
  // Each occurrence has an identifier of its own that finds it.
  for (const EventItem& occurrence : before) {
    const auto found = store->event_with_identifier(*occurrence.event_identifier);
    ASSERT_TRUE(found) << *occurrence.event_identifier;
    EXPECT_EQ(found->start_date, occurrence.start_date);
  }
  ASSERT_TRUE(store->remove_event(before[1], Span::this_event));  // the override
  ASSERT_TRUE(store->remove_event(before[2], Span::this_event));

  // A new store has to read the file again, so this list shows what the removals wrote.
  const auto after = open()->events_matching(Date{jan6_10h - day}, Date{jan6_10h + 5 * day});
  ASSERT_EQ(after.size(), 1U);
  EXPECT_EQ(after[0].event_identifier, before[0].event_identifier);
  EXPECT_FALSE(store->event_with_identifier(*before[2].event_identifier));
  // The series stays in its file, with removed dates written as exceptions to the rule.
  EXPECT_NE(read_text(root() / "calendar" / "series.ics").find("EXDATE"), std::string::npos);
}

TEST_F(VdirTest, RemovingFutureOccurrencesEndsTheSeries) {
  put("calendar", "series.ics", daily + "END:VEVENT\n");
  auto store = open();
  const auto all = store->events_matching(Date{jan6_10h - day}, Date{jan6_10h + 5 * day});
  ASSERT_EQ(all.size(), 3U);
  // Cutting from the second of three occurrences leaves only the first, under the identifier it
  // had before.
  ASSERT_TRUE(store->remove_event(all[1], Span::future_events));
  const auto left = open()->events_matching(Date{jan6_10h - day}, Date{jan6_10h + 5 * day});
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0].event_identifier, all[0].event_identifier);
  ASSERT_TRUE(store->remove_event(left[0], Span::future_events));  // from the first on: all of it
  // With no occurrence left the file itself must go, not stay behind empty.
  EXPECT_FALSE(std::filesystem::exists(root() / "calendar" / "series.ics"));
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing
