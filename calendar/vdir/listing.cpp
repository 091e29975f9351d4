#include "calendar/vdir/listing.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/unique_fd.h"
#include "calendar/durable_file.h"
#include "calendar/file_stamp.h"
#include "calendar/vdir/in_parallel.h"
#include "calendar/vdir/item_cache.h"
#include "calendar/vdir/item_identifier.h"
#include "calendar/vdir/listing_index.h"
#include "calendar/vdir/listing_index_file.h"
#include "calendar/vdir/occurrences.h"

namespace pavaro::calendar::vdir {
namespace {

using IndexPtr = std::shared_ptr<const CollectionIndex>;

// How often a long-running process writes a collection's index out, at most. Each write is
// flushed to disk, and a collection that changes many times a second would otherwise pay for
// that on every listing; what is not written yet only costs the next process a parse of the
// files that changed.
constexpr auto index_write_interval = std::chrono::seconds(10);

struct KeptIndex {
  IndexPtr index;
  bool unwritten = false;  // its trusted rows differ from those of the index file
  std::chrono::steady_clock::time_point written;
};

// The indexes a long-running process keeps, by collection folder.
struct KeptIndexes {
  std::mutex lock;
  std::unordered_map<std::string, KeptIndex> by_folder;
};

KeptIndexes& kept() {
  static KeptIndexes instance;
  return instance;
}

// Keeps a long-running process's index of `folder`, and writes it out when it has changes the
// index file lacks, unless it was written within the last interval.
void keep(const std::filesystem::path& folder, const ListingCache& cache, KeptIndex index) {
  const auto now = std::chrono::steady_clock::now();
  if (index.unwritten && cache.cache_home &&
      (index.written == std::chrono::steady_clock::time_point{} ||
       now - index.written >= index_write_interval)) {
    store_index(*cache.cache_home, folder, *index.index);
    index.unwritten = false;
    index.written = now;
  }
  std::lock_guard guard(kept().lock);
  kept().by_folder.insert_or_assign(folder.native(), std::move(index));
}

// Whether a row answers for a file of this stamp in a listing of `kind`.
bool answers(const IndexRow& row, const FileStamp& stamp, ItemKind kind) {
  if (row.racy || !(row.stamp == stamp)) return false;
  return row.kind != (kind == ItemKind::event ? RowKind::names_event : RowKind::names_todo);
}

struct FreshRow {
  std::string encoded;  // empty: the file could not be read, and has no row
  bool racy = false;
};

// Reads and parses one file into its row. A file that holds only the other kind's items is
// passed by unparsed.
FreshRow make_row(int folder_fd, const std::filesystem::path& folder, const std::string& name,
                  long long racy_window, ItemKind kind) {
  IndexRow row;
  row.name = name;
  const long long read_at = now_ns();
  const auto text = read_file_at(folder_fd, name, &row.stamp);
  if (!text) {
    report_skipped_file(folder / name, text.error());
    return {};
  }
  const Mentions mentions = mentions_of(*text);
  std::shared_ptr<ParsedItem> item;  // keeps the row's texts alive until it is encoded
  if (passed_by(mentions, kind)) {
    row.kind = kind == ItemKind::event ? RowKind::names_todo : RowKind::names_event;
  } else if (auto parsed = parse_item(*text); !parsed) {
    report_skipped_file(folder / name, parsed.error());
    row.kind = RowKind::not_an_item;
  } else {
    item = std::move(*parsed);
    row.title = item->title;
    if (item->kind == ItemKind::reminder) {
      row.kind = RowKind::reminder;
      row.completed = item->completed;
      if (item->completion_date) row.completion = item->completion_date->unix_seconds;
      if (item->creation_date) row.creation = item->creation_date->unix_seconds;
    } else if (item->repeating) {
      row.kind = RowKind::series;
    } else {
      row.kind = RowKind::event;
      row.all_day = item->all_day;
      row.start = item->start;
      row.end = item->end;
      if (item->location) row.location = *item->location;
    }
  }
  // Made from what was read: a stamp that could still hide a change is not trusted later.
  row.racy = !settled(row.stamp, racy_window, read_at);
  return {encode_row(row), row.racy};
}

// The index of the collection's files as they are now, for a listing of `kind`: rows that
// still answer for their files are taken over, the other files read again. Kept and stored
// when it changed.
IndexPtr current_index(const std::filesystem::path& folder, ItemKind kind,
                       const ListingCache& cache) {
  const FolderListing listing = list_item_files(folder);
  IndexPtr previous;
  KeptIndex kept_before;
  if (cache.keep_in_memory) {
    std::lock_guard guard(kept().lock);
    const auto found = kept().by_folder.find(folder.native());
    if (found != kept().by_folder.end()) {
      kept_before = found->second;
      previous = kept_before.index;
    }
  }
  if (!previous && cache.cache_home) {
    if (auto loaded = load_index(*cache.cache_home, folder)) {
      previous = std::make_shared<const CollectionIndex>(std::move(*loaded));
    }
  }
  const std::size_t count = listing.files.size();
  const std::size_t known = previous ? previous->size() : 0;
  // For each file, the row that answers for it; none to read it again.
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> answering(count, none);
  std::vector<std::size_t> stale;
  // Whether the trusted rows change: rows of files gone, or of files read again. A racy row of
  // a file gone changes nothing worth writing, but must still leave the index.
  bool changed = false;
  bool gone = false;
  const auto drop = [&](std::size_t row) {
    gone = true;
    changed |= !previous->row(row).racy;
  };
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = *listing.files[i].name;
    for (; at < known && previous->name(at) < name; ++at) drop(at);
    if (at < known && previous->name(at) == name) {
      const IndexRow row = previous->row(at++);
      if (answers(row, listing.files[i].stamp, kind)) {
        answering[i] = at - 1;
        continue;
      }
      changed |= !row.racy;
    }
    stale.push_back(i);
  }
  for (; at < known; ++at) drop(at);
  // Nothing to read again and no file gone: the trusted rows are as they were.
  if (stale.empty() && !gone && previous) {
    if (kept_before.unwritten) keep(folder, cache, std::move(kept_before));
    return previous;
  }

  std::vector<FreshRow> fresh(stale.size());
  if (!stale.empty()) {
    const base::UniqueFd folder_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd) {
      // Parsing is most of a first listing's time, and each file is parsed alone.
      in_parallel(stale.size(), 256, [&](std::size_t s) {
        fresh[s] = make_row(folder_fd.get(), folder, *listing.files[stale[s]].name,
                            listing.racy_window_ns, kind);
      });
    }
  }
  IndexBuilder builder;
  std::size_t next_stale = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (answering[i] != none) {
      builder.add_encoded(previous->encoded(answering[i]));
      continue;
    }
    const FreshRow& row = fresh[next_stale++];
    if (row.encoded.empty()) continue;
    builder.add_encoded(row.encoded);
    changed |= !row.racy;
  }
  fresh.clear();
  auto current = std::make_shared<const CollectionIndex>(std::move(builder).finish());
  // A one-shot process lets the old index go before the new one is written out.
  previous.reset();
  if (!cache.keep_in_memory) {
    if (changed && cache.cache_home) store_index(*cache.cache_home, folder, *current);
    return current;
  }
  keep(folder, cache, KeptIndex{current, changed || kept_before.unwritten, kept_before.written});
  return current;
}

// One occurrence a listing gives, before ordering.
struct Match {
  double start;
  std::uint32_t collection;
  std::uint32_t place;  // the row in its index, or the occurrence in `occurrences`
  bool occurrence;
};

// An occurrence of a series, or a file that no longer holds one, parsed for this listing.
struct ParsedOccurrence {
  Occurrence occurrence;
  StoredItemPtr stored;
  bool whole;  // the item's own identifier: the file now holds a single event
};

void assign(std::optional<std::string>& target, std::optional<std::string_view> value) {
  if (!value) {
    target.reset();
    return;
  }
  if (!target) target.emplace();
  target->assign(*value);
}

}  // namespace

void list_events(const std::filesystem::path& root, const ListingCache& cache, double from,
                 double to, const std::function<void(std::size_t count)>& begin,
                 const std::function<void(const EventItem& event)>& visit) {
  const std::vector<std::string> collections = collection_names(root);
  std::vector<IndexPtr> indexes;
  std::vector<Match> matches;
  std::vector<ParsedOccurrence> occurrences;
  for (const std::string& collection : collections) {
    const std::filesystem::path folder = root / collection;
    IndexPtr index = current_index(folder, ItemKind::event, cache);
    const auto place = static_cast<std::uint32_t>(indexes.size());
    // Series are parsed for their occurrences, kept as other parsed items are.
    std::vector<std::string> series_names;
    std::vector<ListedFile> series_files;
    for (std::size_t r = 0; r < index->size(); ++r) {
      if (index->row(r).kind == RowKind::series) series_names.emplace_back(index->name(r));
    }
    series_files.reserve(series_names.size());
    for (std::size_t r = 0, s = 0; r < index->size() && s < series_names.size(); ++r) {
      const IndexRow row = index->row(r);
      if (row.kind == RowKind::series)
        series_files.push_back(ListedFile{&series_names[s++], row.stamp});
    }
    std::unordered_map<std::string_view, StoredItemPtr> series;
    for (StoredItemPtr& stored : read_items(folder, collection, series_files)) {
      const std::string_view name = stored->name;
      series.emplace(name, std::move(stored));
    }
    for (std::size_t r = 0; r < index->size(); ++r) {
      const IndexRow row = index->row(r);
      if (row.kind == RowKind::event) {
        if (overlaps(row.start, row.end, from, to)) {
          matches.push_back(Match{row.start, place, static_cast<std::uint32_t>(r), false});
        }
        continue;
      }
      if (row.kind != RowKind::series) continue;
      const auto found = series.find(row.name);
      if (found == series.end()) continue;
      const StoredItemPtr& stored = found->second;
      const ParsedItem& item = *stored->item;
      if (item.kind != ItemKind::event) continue;  // it changed since its row was made
      if (!item.repeating) {
        if (overlaps(item.start, item.end, from, to)) {
          Occurrence only{"", {}, item.start, item.end, item.all_day, item.title, item.location};
          matches.push_back(
              Match{item.start, place, static_cast<std::uint32_t>(occurrences.size()), true});
          occurrences.push_back(ParsedOccurrence{std::move(only), stored, true});
        }
        continue;
      }
      std::lock_guard guard(item.series_lock);
      for (Occurrence& occurrence : occurrences_before(item.series.get(), to, from)) {
        if (!overlaps(occurrence.start, occurrence.end, from, to)) continue;
        matches.push_back(
            Match{occurrence.start, place, static_cast<std::uint32_t>(occurrences.size()), true});
        occurrences.push_back(ParsedOccurrence{std::move(occurrence), stored, false});
      }
    }
    // An index none of whose rows are listed is let go at once.
    const bool listed = !matches.empty() && matches.back().collection == place;
    indexes.push_back(listed ? std::move(index) : nullptr);
  }
  // By start, in the order found among equals.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Match& a, const Match& b) { return a.start < b.start; });
  begin(matches.size());
  EventItem event;
  event.calendar.emplace();
  for (const Match& match : matches) {
    const std::string& collection = collections[match.collection];
    event.calendar->assign(collection);
    if (!match.occurrence) {
      const IndexRow row = indexes[match.collection]->row(match.place);
      assign_item_identifier(event.calendar_item_identifier, collection, row.name);
      event.event_identifier = event.calendar_item_identifier;
      event.title.assign(row.title);
      event.start_date = Date{row.start};
      event.end_date = Date{row.end};
      event.all_day = row.all_day;
      assign(event.location, row.location);
    } else {
      const ParsedOccurrence& parsed = occurrences[match.place];
      const Occurrence& occurrence = parsed.occurrence;
      event.calendar_item_identifier = parsed.stored->identifier;
      event.event_identifier = parsed.whole ? parsed.stored->identifier
                                            : parsed.stored->identifier + "/" + occurrence.key;
      event.title.assign(occurrence.title);
      event.start_date = Date{occurrence.start};
      event.end_date = Date{occurrence.end};
      event.all_day = occurrence.all_day;
      assign(event.location, occurrence.location
                                 ? std::optional<std::string_view>(*occurrence.location)
                                 : std::nullopt);
    }
    visit(event);
  }
}

ReminderListing list_reminders(const std::filesystem::path& root, const ListingCache& cache) {
  ReminderListing listing;
  for (std::string& collection : collection_names(root)) {
    IndexPtr index = current_index(root / collection, ItemKind::reminder, cache);
    const auto place = static_cast<std::uint32_t>(listing.collections_.size());
    for (std::size_t r = 0; r < index->size(); ++r) {
      const IndexRow row = index->row(r);
      if (row.kind != RowKind::reminder) continue;
      listing.reminders_.push_back(ListedReminder{place, static_cast<std::uint32_t>(r),
                                                  row.completed, row.completion, row.creation});
    }
    const bool listed =
        !listing.reminders_.empty() && listing.reminders_.back().collection == place;
    listing.collections_.push_back(std::move(collection));
    listing.indexes_.push_back(listed ? std::move(index) : nullptr);
  }
  return listing;
}

ReminderItem ReminderListing::item(const ListedReminder& reminder) const {
  const std::string& collection = collections_[reminder.collection];
  const IndexRow row = indexes_[reminder.collection]->row(reminder.row);
  ReminderItem item;
  assign_item_identifier(item.calendar_item_identifier, collection, row.name);
  item.title.assign(row.title);
  item.completed = row.completed;
  if (row.completion) item.completion_date = Date{*row.completion};
  if (row.creation) item.creation_date = Date{*row.creation};
  item.calendar = collection;
  return item;
}

void forget_kept_indexes() {
  std::lock_guard guard(kept().lock);
  kept().by_folder.clear();
}

}  // namespace pavaro::calendar::vdir
