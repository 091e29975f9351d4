// Listing the events and reminders of a store root from each collection's listing index: a file
// is read and parsed only when its row is missing, racy or of another stamp. What a listing
// gives is always what parsing every file afresh would give.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calendar/store.h"

namespace pavaro::calendar::vdir {

// Where listing indexes are kept.
struct ListingCache {
  // The user's cache folder ($XDG_CACHE_HOME) to keep indexes in between processes; none keeps
  // none there.
  std::optional<std::filesystem::path> cache_home;
  // Whether this process keeps the indexes in memory for its next calls. A process that lists
  // once (a command-line call) does not: it would only hold memory it never uses again.
  bool keep_in_memory = true;
};

// The occurrences that overlap [from, to) (seconds), by start, in collection then file order
// among equal starts. `begin` is told how many follow; `visit` sees each in turn, in an item it
// may not keep.
void list_events(const std::filesystem::path& root, const ListingCache& cache, double from,
                 double to, const std::function<void(std::size_t count)>& begin,
                 const std::function<void(const EventItem& event)>& visit);

class CollectionIndex;

// One reminder of a listing: what choosing and ordering reminders needs, and where the rest is.
struct ListedReminder {
  std::uint32_t collection = 0;
  std::uint32_t row = 0;
  bool completed = false;
  std::optional<double> completion;  // seconds
  std::optional<double> creation;    // seconds
};

// Every reminder, by collection then file name; each becomes an item only when asked for.
class ReminderListing {
 public:
  const std::vector<ListedReminder>& reminders() const { return reminders_; }
  ReminderItem item(const ListedReminder& reminder) const;

 private:
  friend ReminderListing list_reminders(const std::filesystem::path& root,
                                        const ListingCache& cache);
  std::vector<std::string> collections_;
  std::vector<std::shared_ptr<const CollectionIndex>> indexes_;
  std::vector<ListedReminder> reminders_;
};
ReminderListing list_reminders(const std::filesystem::path& root, const ListingCache& cache);

// Forgets the indexes this process keeps in memory (tests).
void forget_kept_indexes();

}  // namespace pavaro::calendar::vdir
