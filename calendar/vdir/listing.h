// Listing the events and reminders of a store root from each collection's listing index: a file
// is read and parsed only when its row is missing, racy or of another stamp. What a listing
// gives is always what parsing every file afresh would give.
#pragma once

#include <filesystem>
#include <functional>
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

// Every reminder, by collection then file name.
std::vector<ReminderItem> list_reminders(const std::filesystem::path& root,
                                         const ListingCache& cache);

// Forgets the indexes this process keeps in memory (tests).
void forget_kept_indexes();

}  // namespace pavaro::calendar::vdir
