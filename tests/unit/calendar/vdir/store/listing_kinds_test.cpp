// A listing of one kind passes files of the other kind by unparsed, and many files are parsed
// on several threads: neither may hide an item or show one as it was.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "calendar/vdir/vdir_store.h"
#include "tests/unit/calendar/vdir/vdir_fixture.h"

namespace pavaro::calendar::vdir::testing {
namespace {

std::vector<std::string> event_titles(Store& store) {
  std::vector<std::string> titles;
  for (const EventItem& event : store.events_matching(Date{0}, Date{4e9})) {
    titles.push_back(event.title);
  }
  return titles;
}

std::vector<std::string> reminder_titles(Store& store) {
  std::vector<std::string> titles;
  store.fetch_reminders(
      IncompleteReminders{}, [&](const std::optional<std::vector<ReminderItem>>& all) {
        for (const ReminderItem& reminder : all.value_or(std::vector<ReminderItem>{})) {
          titles.push_back(reminder.title);
        }
      });
  return titles;
}

// Rewrites a file in place with text of the same length and puts its modification time back,
// as an editor writing in place within one tick of a coarse clock would leave it.
void rewrite_keeping_size_and_time(const std::filesystem::path& path, const std::string& text) {
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_EQ(static_cast<std::size_t>(before.st_size), text.size());
  write_text(path, text);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(VdirTest, AFilePassedByForOneKindIsSeenWhenItBecomesThatKind) {
  const std::string reminder = calendar_text(
      "BEGIN:VTODO\nUID:r1\nSUMMARY:was a reminder, now what?\nSTATUS:NEEDS-ACTION\nEND:VTODO");
  const std::string event = calendar_text(
      "BEGIN:VEVENT\nUID:r1\nSUMMARY:an event now\nDTSTART:20250301T100000Z\nEND:VEVENT");
  ASSERT_LT(event.size(), reminder.size());
  const std::string padded_event = calendar_text("BEGIN:VEVENT\nUID:r1\nSUMMARY:an event now" +
                                                 std::string(reminder.size() - event.size(), '!') +
                                                 "\nDTSTART:20250301T100000Z\nEND:VEVENT");
  ASSERT_EQ(padded_event.size(), reminder.size());
  const auto file = root() / "reminders" / "r1.ics";
  write_text(file, reminder);
  // Files changed within the last moments are compared by content; this one is older, so only
  // its stamp tells a change.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  EXPECT_TRUE(event_titles(*open()).empty());  // passed by unparsed
  EXPECT_EQ(reminder_titles(*open()), std::vector<std::string>{"was a reminder, now what?"});
  EXPECT_TRUE(event_titles(*open()).empty());

  rewrite_keeping_size_and_time(file, padded_event);
  EXPECT_EQ(
      event_titles(*open()),
      std::vector<std::string>{"an event now" + std::string(reminder.size() - event.size(), '!')});
  EXPECT_TRUE(reminder_titles(*open()).empty());

  rewrite_keeping_size_and_time(file, reminder);
  EXPECT_TRUE(event_titles(*open()).empty());
  EXPECT_EQ(reminder_titles(*open()), std::vector<std::string>{"was a reminder, now what?"});
}

TEST_F(VdirTest, ComponentNamesAreFoundInAnyCaseAndAcrossFoldedLines) {
  // A parser unfolds lines and reads names in any case; so does the look that passes files by.
  write_text(root() / "calendar" / "folded.ics",
             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//test//EN\r\nbegin:vEv\r\n "
             "ent\r\nUID:f1\r\nSUMMARY:folded\r\nDTSTART:20250301T100000Z\r\nEND:VEVENT\r\n"
             "END:VCALENDAR\r\n");
  put("calendar", "todo-named.ics",
      "BEGIN:VEVENT\nUID:f2\nSUMMARY:names VTODO only in its text\nDTSTART:20250302T100000Z\n"
      "END:VEVENT");
  EXPECT_TRUE(reminder_titles(*open()).empty());
  EXPECT_EQ(event_titles(*open()),
            (std::vector<std::string>{"folded", "names VTODO only in its text"}));
}

TEST_F(VdirTest, ManyFilesAreAllListedOnce) {
  constexpr int events = 700;
  for (int i = 0; i < events; ++i) {
    put("calendar", "e" + std::to_string(i) + ".ics",
        "BEGIN:VEVENT\nUID:e" + std::to_string(i) + "\nSUMMARY:" + std::to_string(i) +
            "\nDTSTART:20250301T100000Z\nEND:VEVENT");
    if (i % 2 == 0) {
      put("reminders", "r" + std::to_string(i) + ".ics",
          "BEGIN:VTODO\nUID:r" + std::to_string(i) + "\nSUMMARY:r\nEND:VTODO");
    }
  }
  put("calendar", "broken.ics", "BEGIN:VEVENT\nUID:x\nEND:VEVENT");  // no start: left out
  std::vector<std::string> titles = event_titles(*open());
  std::sort(titles.begin(), titles.end());
  std::vector<std::string> expected;
  expected.reserve(events);
  for (int i = 0; i < events; ++i) expected.push_back(std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(reminder_titles(*open()).size(), static_cast<std::size_t>(events / 2));
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing
