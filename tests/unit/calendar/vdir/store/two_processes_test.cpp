// Two processes writing to one store at once: new items and changes to one shared series.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/unit/calendar/vdir/vdir_fixture.h"

namespace pavaro::calendar::vdir::testing {
namespace {

// Forks two processes that add reminders and remove occurrences of one series in the same store
// root, then checks from the parent that each change is there. The writers take even and odd
// indexes, so they never touch the same occurrence, only the same file. With 40 occurrences each
// writer saves 20 reminders and removes 10 occurrences.
constexpr int occurrences = 40;

TEST_F(VdirTest, TwoWritersAtOnceLoseNothing) {
  put("calendar", "series.ics",
      "BEGIN:VEVENT\nUID:s\nSUMMARY:Daily\nDTSTART:20250106T100000Z\nDTEND:20250106T110000Z\n"
      "RRULE:FREQ=DAILY;COUNT=" +
          std::to_string(occurrences) + "\nEND:VEVENT\n");
  const auto all = open()->events_matching(Date{0}, Date{2e9});
  ASSERT_EQ(all.size(), static_cast<std::size_t>(occurrences));

  std::vector<pid_t> writers;
  for (int writer = 0; writer < 2; ++writer) {
    // Each child inherits a copy of the list taken before any removal, and opens its own store
    // after the fork.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each writer adds reminders and removes every other occurrence of the one series file.
      auto store = open();
      bool ok = true;
      for (int i = writer; i < occurrences; i += 2) {
        ReminderItem reminder;
        reminder.title = "writer " + std::to_string(writer) + " item " + std::to_string(i);
        reminder.calendar = default_reminder_collection;
        // The call stands before ok, so it is still made after an earlier failure.
        ok = store->save_reminder(reminder).ok() && ok;
        if (i % 4 < 2)
          ok = store->remove_event(all[static_cast<std::size_t>(i)], Span::this_event).ok() && ok;
      }
      // Ends the child here: returning would run the fixture's cleanup on the folder the other
      // processes still use. The exit status is how a failure reaches the parent.
      _exit(ok ? 0 : 1);
    }
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::size_t reminders = 0;
  open()->fetch_reminders(IncompleteReminders{}, [&](auto listed) { reminders = listed->size(); });
  EXPECT_EQ(reminders, static_cast<std::size_t>(occurrences));
  std::vector<std::string> left;
  for (const EventItem& event : open()->events_matching(Date{0}, Date{2e9})) {
    left.push_back(*event.event_identifier);
  }
  std::vector<std::string> expected;
  for (int i = 0; i < occurrences; ++i) {
    // Indexes 0 and 1 of each four were removed, so 2, 3, 6, 7 and so on to 39 remain, in that
    // order.
    if (i % 4 >= 2) expected.push_back(*all[static_cast<std::size_t>(i)].event_identifier);
  }
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing
