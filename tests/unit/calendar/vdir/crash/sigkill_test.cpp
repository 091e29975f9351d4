// A writer killed with SIGKILL in the middle of its writes leaves every item either as it was
// or as it was written, never torn.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <string>
#include <thread>

#include "calendar/vdir/item_cache.h"
#include "tests/unit/calendar/vdir/vdir_fixture.h"

namespace pavaro::calendar::vdir::testing {
namespace {

constexpr int rounds = 20;
const std::string padding(6000, 'p');  // long enough that one write is several blocks

std::string version_title(long version) {
  return "version " + std::to_string(version) + " " + padding;
}

// Rewrites one reminder and adds an event, over and over, until killed.
[[noreturn]] void write_forever(const std::filesystem::path& root, const std::string& reminder_id,
                                long first) {
  VdirStore store(root, nullptr);
  for (long version = first;; ++version) {
    ReminderItem reminder;
    reminder.calendar_item_identifier = reminder_id;
    reminder.calendar = default_reminder_collection;
    reminder.title = version_title(version);
    set_completed(reminder, version % 2 == 0);
    if (!store.save_reminder(reminder)) _exit(2);
    EventItem event;
    event.title = version_title(version);
    event.start_date = Date{static_cast<double>(version)};
    event.end_date = Date{static_cast<double>(version + 60)};
    event.calendar = default_event_collection;
    if (!store.save_event(event, Span::this_event)) _exit(3);
  }
}

std::size_t item_files(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (item_file_name(entry.path().filename().string())) ++count;
  }
  return count;
}

TEST_F(VdirTest, KilledWritersLeaveWholeItems) {
  auto store = open();
  ReminderItem reminder;
  reminder.title = version_title(1);
  reminder.calendar = default_reminder_collection;
  ASSERT_TRUE(store->save_reminder(reminder));

  std::mt19937 random(20250106);
  std::uniform_int_distribution<int> delay_us(2000, 120000);
  std::size_t events_written = 0;
  int reminder_changes = 0;
  long last_version = 1;
  for (int round = 0; round < rounds; ++round) {
    const long next_version = 1 + round * 1000000L;
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) write_forever(root(), reminder.calendar_item_identifier, next_version);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);

    SCOPED_TRACE("round " + std::to_string(round));
    // Every item file reads as a whole item.
    std::vector<EventItem> events = open()->events_matching(Date{0}, Date{1e9});
    ASSERT_EQ(events.size(), item_files(root() / "calendar"));
    for (const EventItem& event : events) {
      ASSERT_EQ(event.title, version_title(static_cast<long>(event.start_date.unix_seconds)));
    }
    const auto found = open()->calendar_item_with_identifier(reminder.calendar_item_identifier);
    ASSERT_TRUE(found && std::holds_alternative<ReminderItem>(*found));
    const ReminderItem& now_stored = std::get<ReminderItem>(*found);
    ASSERT_TRUE(now_stored.title.ends_with(" " + padding));
    const long version = std::stol(now_stored.title.substr(8));
    EXPECT_EQ(now_stored.completed, version % 2 == 0);
    reminder_changes += version != last_version ? 1 : 0;
    last_version = version;
    events_written = events.size();
  }
  // Some kills must have come after writes, or the test shows nothing.
  EXPECT_GT(events_written, 0U);
  EXPECT_GT(reminder_changes, 0);
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing
