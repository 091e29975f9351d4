// Other calendar tools on the same folders: khal lists our events and todoman our reminders,
// and we list what they write.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/unit/calendar/vdir/vdir_fixture.h"

namespace pavaro::calendar::vdir::testing {
namespace {

// What one shell command left behind: the raw wait status from pclose, not a plain exit code (an
// exit code of 1 arrives as 256 on Linux), and everything the command printed. Comparing with 0 is
// therefore a test for a normal, successful exit.
struct Outcome {
  int status;
  std::string output;
};

// Runs the command through the shell and waits for it to end. The appended redirection folds error
// output into the same text, so a failed expectation can show the tool's own message. A status of
// -1 with empty output means the pipe could not be opened.
Outcome run(const std::string& command) {
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string output;
  char buffer[4096];
  // fread gives 0 at end of file or on error, which ends the loop. A short last block is appended
  // by its real length, so stale bytes in the buffer never get into the output.
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, got);
  // The pipe has been read to its end before pclose waits for the child. Waiting first could hang
  // or cut off a command that still has more to print.
  return {pclose(pipe), output};
}

// "command -v" is a shell lookup along PATH, so the program itself is not started and writes no
// files of its own here.
bool installed(const char* program) {
  return run(std::string("command -v ") + program).status == 0;
}

class ToolsTest : public VdirTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so store_ stays null in
    // that case without being used.
    if (!installed("khal") || !installed("todoman"))
      GTEST_SKIP() << "khal or todoman is not installed";
    // Child processes inherit the zone, and tzset makes this process take it up too. Printed hours
    // such as 10:00 can then be compared directly with the UTC seconds in the tests.
    setenv("TZ", "UTC", 1);
    tzset();
    // The tools keep caches and settings under these; none of them may be the user's.
    const std::string home = folder_.path().string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    store_ = open();  // makes the default collections
    // The date formats are fixed because the tests search for exact text such as "2025-01-06
    // 10:00", which must not depend on the machine's locale.
    write_text(folder_.path() / "khal.conf",
               "[calendars]\n[[calendar]]\npath = " + (root() / "calendar").string() +
                   "\n[sqlite]\npath = " + home +
                   "/khal.db\n[locale]\ntimeformat = %H:%M\n"
                   "dateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                   "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                   "local_timezone = UTC\ndefault_timezone = UTC\n"
                   "[default]\ndefault_calendar = calendar\n");
    write_text(folder_.path() / "todoman.py",
               "path = \"" + (root() / "reminders").string() + "\"\ncache_path = \"" + home +
                   "/todoman.sqlite3\"\ndate_format = \"%Y-%m-%d\"\ntime_format = \"%H:%M\"\n"
                   "default_list = \"reminders\"\n");
  }

  // The arguments go to the shell as they are, so a caller must quote titles and formats itself.
  // The status is left for the caller to check.
  Outcome khal(const std::string& arguments) const {
    return run("khal -c '" + (folder_.path() / "khal.conf").string() + "' " + arguments);
  }
  // Asks for tasks of any status, since completed ones are otherwise left out. Text that is not
  // JSON gives a discarded value instead of an exception, so callers test is_array() first. The
  // status check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  nlohmann::json todoman_list() const {
    const Outcome listed = run("todoman -c '" + (folder_.path() / "todoman.py").string() +
                               "' --porcelain list --status ANY");
    EXPECT_EQ(listed.status, 0) << listed.output;
    return nlohmann::json::parse(listed.output, nullptr, false);
  }
  Outcome todoman(const std::string& arguments) const {
    return run("todoman -c '" + (folder_.path() / "todoman.py").string() + "' " + arguments);
  }

  // Opened in SetUp before the tools run, so what they write later reaches this store as changes
  // made from outside.
  std::unique_ptr<VdirStore> store_;
};

TEST_F(ToolsTest, TheyListWhatWeWrite) {
  EventItem meeting;
  // The comma and semicolon need escaping in iCalendar text, and the accented letter and the emoji
  // take two and four bytes in UTF-8. The title must come back from khal byte for byte.
  meeting.title = "Planning, \"Q1\"; caf\xC3\xA9 \xF0\x9F\x8E\x89";
  meeting.location = "Room 4";
  meeting.start_date = Date{1736157600};  // 2025-01-06 10:00 UTC
  meeting.end_date = Date{1736161200};
  meeting.calendar = default_event_collection;
  ASSERT_TRUE(store_->save_event(meeting, Span::this_event));
  EventItem holiday;
  holiday.title = "Holiday";
  holiday.all_day = true;
  holiday.start_date = Date{1736208000};  // 2025-01-07
  // The end of an all-day event is the midnight after its last day: here 2025-01-08 00:00 for a
  // holiday that covers the 7th alone.
  holiday.end_date = Date{1736208000 + 86400};
  holiday.calendar = default_event_collection;
  ASSERT_TRUE(store_->save_event(holiday, Span::this_event));

  // Three days from the 6th take in both events. The single quotes keep the shell from touching
  // the braces and the spaces in the format.
  const Outcome listed = khal("list -f '{start} {end} {title} @{location}' 2025-01-06 3d");
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("2025-01-06 10:00 2025-01-06 11:00 " + meeting.title + " @Room 4"),
            std::string::npos)
      << listed.output;
  // khal shows the last day covered, not the exclusive end we store, so start and end are both the
  // 7th. An end written one day off would show here as the 6th or the 8th.
  EXPECT_NE(listed.output.find("2025-01-07 2025-01-07 Holiday"), std::string::npos)
      << listed.output;

  ReminderItem open_one;
  open_one.title = "Buy milk \xF0\x9F\xA5\x9B";
  open_one.calendar = default_reminder_collection;
  ASSERT_TRUE(store_->save_reminder(open_one));
  ReminderItem done;
  done.title = "Filed taxes";
  done.calendar = default_reminder_collection;
  done.completed = true;
  done.completion_date = Date{1736157600.25};
  ASSERT_TRUE(store_->save_reminder(done));

  const nlohmann::json tasks = todoman_list();
  ASSERT_TRUE(tasks.is_array()) << tasks.dump();
  ASSERT_EQ(tasks.size(), 2U) << tasks.dump();
  for (const nlohmann::json& task : tasks) {
    const bool completed = task["summary"] == done.title;
    EXPECT_EQ(task["summary"], completed ? done.title : open_one.title);
    EXPECT_EQ(task["completed"], completed);
    if (completed) {
      EXPECT_EQ(task["completed_at"], 1736157600);
    }
  }
}

TEST_F(ToolsTest, WeListWhatTheyWrite) {
  ASSERT_EQ(khal("new 2025-01-07 10:00 11:00 'Dentist, with \"quotes\"'").status, 0);
  // With no times given, khal makes an all-day event.
  ASSERT_EQ(khal("new 2025-01-08 'Day off'").status, 0);
  ASSERT_EQ(todoman("new -l reminders 'Water the plants'").status, 0);
  ASSERT_EQ(todoman("new -l reminders 'Call back'").status, 0);
  ASSERT_EQ(todoman("done 2").status, 0);

  // A newly opened store reads the events from disk. The range runs from 2025-01-06 00:00 for five
  // days, and the results are expected in order of start: the 7th at 10:00, then the 8th.
  const auto events = open()->events_matching(Date{1736121600}, Date{1736121600 + 5 * 86400});
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].title, "Dentist, with \"quotes\"");
  EXPECT_EQ(events[0].start_date, Date{1736244000});
  EXPECT_FALSE(events[0].all_day);
  EXPECT_EQ(events[1].title, "Day off");
  EXPECT_TRUE(events[1].all_day);
  EXPECT_EQ(events[1].start_date, Date{1736294400});
  // The event starts at midnight on the 8th and ends at midnight on the 9th, the same exclusive
  // end that we write for our own all-day events.
  EXPECT_EQ(events[1].end_date, Date{1736294400 + 86400});

  std::vector<ReminderItem> open_ones;
  std::vector<ReminderItem> completed;
  store_->fetch_reminders(IncompleteReminders{}, [&](auto got) { open_ones = std::move(*got); });
  store_->fetch_reminders(CompletedReminders{Date{0}, std::nullopt},
                          [&](auto got) { completed = std::move(*got); });
  ASSERT_EQ(open_ones.size(), 1U);
  ASSERT_EQ(completed.size(), 1U);
  EXPECT_EQ(open_ones[0].title, "Water the plants");
  EXPECT_TRUE(open_ones[0].creation_date);
  EXPECT_TRUE(completed[0].completion_date);

  // A change of ours to their task is seen by them.
  ReminderItem reopened = completed[0];
  set_completed(reopened, false);
  ASSERT_TRUE(store_->save_reminder(reopened));
  for (const nlohmann::json& task : todoman_list())
    EXPECT_EQ(task["completed"], false) << task.dump();
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing

namespace pavaro::calendar::vdir::testing {
namespace {

// A tree as a sync tool leaves it: collections named by the server's ids, its own file names,
// displayname and color files, properties and components we do not read.
TEST_F(ToolsTest, ASyncToolsTreeIsReadChangedAndReadBackWithNothingOfTheirsLost) {
  // The tree lies beside the fixture's root, so the default collections made in SetUp do not mix
  // with it.
  const std::filesystem::path tree = folder_.path() / "synced";
  write_text(tree / "4c1e-work" / "displayname", "Work\n");
  write_text(tree / "4c1e-work" / "color", "#3a86ffff\n");
  write_text(tree / "9d2f-tasks" / "displayname", "Chores");
  // The file name is not the UID plus an extension, so a save that built the name from the UID
  // would leave this file unchanged and fail the reads below.
  const std::string event_file = "0f2e9b1a-meeting%40example.org.ics";
  write_text(tree / "4c1e-work" / event_file,
             calendar_text("BEGIN:VEVENT\nUID:meeting@example.org\nDTSTAMP:20240101T000000Z\n"
                           "LAST-MODIFIED:20240101T000000Z\nSEQUENCE:3\n"
                           "ORGANIZER;CN=Boss:mailto:boss@example.org\n"
                           "X-SYNC-TOOL-ETAG:\"abc\"\nSUMMARY:Weekly sync\n"
                           "DTSTART:20250106T100000Z\nDTEND:20250106T110000Z\nEND:VEVENT\n"
                           "BEGIN:X-SERVER-NOTE\nX-NOTE:kept as it is\nEND:X-SERVER-NOTE\n"));
  write_text(tree / "9d2f-tasks" / "task-17.ics",
             calendar_text("BEGIN:VTODO\nUID:task-17\nDTSTAMP:20240101T000000Z\n"
                           "CREATED:20240101T000000Z\nSUMMARY:Water plants\nPRIORITY:5\n"
                           "X-APPLE-SORT-ORDER:12\nSTATUS:NEEDS-ACTION\nEND:VTODO\n"));
  // The defaults name the server's ids, which is why no "calendar" or "reminders" folder is needed
  // for new items.
  VdirStore store(tree, nullptr, VdirDefaults{"4c1e-work", "9d2f-tasks", false});
  EXPECT_FALSE(std::filesystem::exists(tree / "calendar"));  // nothing of ours is added

  const auto summaries = summarize_collections(tree);
  ASSERT_EQ(summaries.size(), 2U);
  // The newline at the end of the displayname and color files is not part of the value. "Chores"
  // was written without one and must read just as well.
  EXPECT_EQ(summaries[0].display_name, "Work");
  EXPECT_EQ(summaries[0].color, "#3a86ffff");
  EXPECT_EQ(summaries[0].events, 1U);
  EXPECT_EQ(summaries[1].display_name, "Chores");
  EXPECT_EQ(summaries[1].color, std::nullopt);
  EXPECT_EQ(summaries[1].reminders, 1U);

  // The range is the whole of 2025 in UTC.
  auto events = store.events_matching(Date{1735689600}, Date{1767225600});
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].title, "Weekly sync");
  EventItem changed = events[0];
  changed.title = "Weekly sync, moved";
  changed.start_date = Date{1736164800};  // 12:00
  changed.end_date = Date{1736168400};
  ASSERT_TRUE(store.save_event(changed, Span::this_event));
  // The optional starts empty, so both a callback that never ran and a fetch that gave no list
  // fail the assertion below instead of passing as an empty list.
  std::optional<std::vector<ReminderItem>> reminders;
  store.fetch_reminders(IncompleteReminders{}, [&](auto listed) { reminders = std::move(listed); });
  ASSERT_TRUE(reminders && reminders->size() == 1U);
  set_completed(reminders->front(), true);
  ASSERT_TRUE(store.save_reminder(reminders->front()));
  EventItem fresh;
  fresh.title = "New here";
  fresh.start_date = Date{1736244000};
  fresh.end_date = Date{1736247600};
  fresh.calendar = store.default_calendar_for_new_events();
  EXPECT_EQ(fresh.calendar, "4c1e-work");
  ASSERT_TRUE(store.save_event(fresh, Span::this_event));

  const std::string event_text = read_text(tree / "4c1e-work" / event_file);
  // All but one of these must stand as the other tool wrote them. SEQUENCE is the exception: our
  // change raises it from 3 to 4.
  for (const char* kept : {"ORGANIZER;CN=Boss:mailto:boss@example.org", "X-SYNC-TOOL-ETAG:\"abc\"",
                           "BEGIN:X-SERVER-NOTE", "X-NOTE:kept as it is", "END:X-SERVER-NOTE",
                           "SEQUENCE:4", "UID:meeting@example.org"}) {
    EXPECT_NE(event_text.find(kept), std::string::npos) << kept << "\n" << event_text;
  }
  // DTSTAMP and LAST-MODIFIED both held this time, so its absence shows that both were renewed by
  // the save.
  EXPECT_EQ(event_text.find("20240101T000000Z"), std::string::npos) << event_text;
  const std::string task_text = read_text(tree / "9d2f-tasks" / "task-17.ics");
  // The task had no SEQUENCE, which counts as 0, so its first change writes 1. CREATED must keep
  // its old time.
  for (const char* kept : {"PRIORITY:5", "X-APPLE-SORT-ORDER:12", "STATUS:COMPLETED", "SEQUENCE:1",
                           "CREATED:20240101T000000Z"}) {
    EXPECT_NE(task_text.find(kept), std::string::npos) << kept << "\n" << task_text;
  }
  // The search includes the property name because CREATED rightly still holds the same time.
  EXPECT_EQ(task_text.find("DTSTAMP:20240101T000000Z"), std::string::npos) << task_text;

  // khal and todoman, pointed at the tree, see our changes.
  write_text(folder_.path() / "khal.conf",
             "[calendars]\n[[work]]\npath = " + (tree / "4c1e-work").string() +
                 "\n[sqlite]\npath = " + folder_.path().string() +
                 "/khal-synced.db\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                 "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                 "longdatetimeformat = %Y-%m-%d %H:%M\nlocal_timezone = UTC\n"
                 "default_timezone = UTC\n");
  // khal.conf was just overwritten in place, so the helper now reads the synced tree. Its new
  // database file keeps khal from answering out of the cache of the earlier settings.
  const Outcome listed = khal("list -f '{start} {title}' 2025-01-06 3d");
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("2025-01-06 12:00 Weekly sync, moved"), std::string::npos)
      << listed.output;
  EXPECT_NE(listed.output.find("2025-01-07 10:00 New here"), std::string::npos) << listed.output;
  write_text(folder_.path() / "todoman.py",
             "path = \"" + (tree / "9d2f-tasks").string() + "\"\ncache_path = \"" +
                 folder_.path().string() +
                 "/todoman-synced.sqlite3\"\ndate_format = \"%Y-%m-%d\"\n"
                 "time_format = \"%H:%M\"\n");
  const nlohmann::json tasks = todoman_list();
  ASSERT_TRUE(tasks.is_array() && tasks.size() == 1U) << tasks.dump();
  EXPECT_EQ(tasks[0]["summary"], "Water plants");
  EXPECT_EQ(tasks[0]["completed"], true);
  EXPECT_EQ(tasks[0]["priority"], 5);
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing
