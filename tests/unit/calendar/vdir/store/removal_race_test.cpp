// Another program (a sync tool, say) removes files while the store lists them. A file removed
// between the look at the folder and its reading is simply gone: the listing leaves it out and
// says nothing. A file that cannot be read for any other reason is still worth a warning.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "calendar/durable_file.h"
#include "tests/unit/calendar/vdir/vdir_fixture.h"

namespace pavaro::calendar::vdir::testing {
namespace {

// Every warning logged in this process since the writer was put in place. GLib takes one writer
// per process, so it is put in place once and never taken away.
struct Warnings {
  std::mutex lock;
  std::vector<std::string> texts;

  static GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count,
                                gpointer data) {
    if ((level & G_LOG_LEVEL_WARNING) != 0) {
      auto& self = *static_cast<Warnings*>(data);
      for (gsize i = 0; i < count; ++i) {
        if (std::string_view(fields[i].key) != "MESSAGE") continue;
        const std::lock_guard guard(self.lock);
        self.texts.emplace_back(static_cast<const char*>(fields[i].value));
      }
    }
    return g_log_writer_default(level, fields, count, nullptr);
  }

  std::vector<std::string> taken() {
    const std::lock_guard guard(lock);
    return std::exchange(texts, {});
  }
};

Warnings& warnings() {
  static Warnings* const instance = [] {
    auto* made = new Warnings;
    g_log_set_writer_func(Warnings::write, made, nullptr);
    return made;
  }();
  return *instance;
}

std::string event_body(int n) {
  return "BEGIN:VEVENT\nUID:churn-" + std::to_string(n) + "\nSUMMARY:churn " + std::to_string(n) +
         "\nDTSTART:20250106T100000Z\nDTEND:20250106T110000Z\nEND:VEVENT\n";
}

TEST_F(VdirTest, AFileRemovedWhileTheFolderIsListedIsLeftOutQuietly) {
  warnings().taken();
  put("calendar", "kept.ics", event_body(0));
  auto store = open();
  std::atomic<bool> stop{false};
  // Files come and go as fast as the other program can make and remove them, so that many
  // listings find one listed and then gone.
  std::thread other([&] {
    for (int n = 1; !stop; ++n) {
      // Written whole beside it and renamed in, as such programs do.
      const auto path = root() / "calendar" / ("churn-" + std::to_string(n % 8) + ".ics");
      const auto beside = root() / "calendar" / ".churn.tmp";
      write_text(beside, calendar_text(event_body(n)));
      std::filesystem::rename(beside, path);
      std::filesystem::remove(path);
    }
  });
  bool kept_listed = true;
  for (int listing = 0; listing < 1500; ++listing) {
    bool seen = false;
    for (const EventItem& event : store->events_matching(Date{0}, Date{2e9})) {
      seen = seen || event.title == "churn 0";
    }
    kept_listed = kept_listed && seen;
  }
  stop = true;
  other.join();
  EXPECT_TRUE(kept_listed);
  EXPECT_EQ(warnings().taken(), std::vector<std::string>{});
}

// The page deletes an item while a sync tool removes its file: either way the item is gone,
// which is what was asked, so the deletion succeeds whichever of the two comes first.
TEST_F(VdirTest, DeletingAnItemAnotherProgramRemovesAtTheSameMomentSucceeds) {
  constexpr int items = 300;
  auto store = open();
  std::vector<EventItem> made;
  for (int n = 0; n < items; ++n) {
    EventItem event;
    event.title = "race " + std::to_string(n);
    event.start_date = Date{1.7e9 + n * 3600.0};
    event.end_date = Date{1.7e9 + n * 3600.0 + 600};
    event.calendar = default_event_collection;
    ASSERT_TRUE(store->save_event(event, Span::this_event));
    made.push_back(std::move(event));
  }
  // Each item's file, found before the race so that the other program loses no time looking.
  std::vector<std::filesystem::path> file_of(items);
  for (const auto& entry : std::filesystem::directory_iterator(root() / default_event_collection)) {
    const std::string text = read_text(entry.path());
    for (int n = 0; n < items; ++n) {
      if (text.find("SUMMARY:race " + std::to_string(n) + "\r\n") != std::string::npos) {
        file_of[n] = entry.path();
      }
    }
  }
  ASSERT_EQ(std::count(file_of.begin(), file_of.end(), std::filesystem::path()), 0);
  // Each round starts the removal of an item's file and the deletion of the item together.
  std::atomic<int> round{-1};
  std::thread other([&] {
    for (int n = 0; n < items; ++n) {
      while (round.load() < n) {
      }
      std::filesystem::remove(file_of[n]);
    }
  });
  std::vector<std::string> failures;
  for (int n = 0; n < items; ++n) {
    round = n;
    if (auto removed = store->remove_event(made[n], Span::this_event); !removed) {
      failures.push_back(removed.error().text);
    }
  }
  other.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(store->events_matching(Date{0}, Date{2e9}).size(), 0U);
}

TEST_F(VdirTest, AFileThatCannotBeReadIsStillReported) {
  warnings().taken();
  put("calendar", "kept.ics", event_body(0));
  // Longer than any file the store reads (sparse: it takes no room).
  const auto huge = root() / "calendar" / "huge.ics";
  const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(largest_file_read) + 1), 0);
  ::close(fd);
  EXPECT_EQ(open()->events_matching(Date{0}, Date{2e9}).size(), 1U);
  const auto said = warnings().taken();
  ASSERT_EQ(said.size(), 1U);
  EXPECT_NE(said.front().find("huge.ics"), std::string::npos) << said.front();
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing
