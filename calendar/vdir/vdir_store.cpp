#include "calendar/vdir/vdir_store.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <variant>

#include "base/close_later.h"
#include "base/fault.h"
#include "base/lock_file.h"
#include "calendar/durable_file.h"
#include "calendar/vdir/ical_handles.h"
#include "calendar/vdir/ical_time.h"
#include "calendar/vdir/item_cache.h"
#include "calendar/vdir/item_file.h"
#include "calendar/vdir/item_identifier.h"
#include "calendar/vdir/occurrences.h"

namespace pavaro::calendar::vdir {
namespace {

void prepare_libical() {
  static std::once_flag once;
  std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

// A collection name that may be joined to the root: one plain folder name.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void make_collection(const std::filesystem::path& root, const char* name, const char* title) {
  const std::filesystem::path folder = root / name;
  if (mkdir(folder.c_str(), 0700) != 0) return;
  // A collection without its display name is shown under its folder's name.
  static_cast<void>(write_file_durably(folder, "displayname", title));
}

// The name a collection shows: its displayname file, else its folder name.
std::string display_name(const std::filesystem::path& root, const std::string& collection) {
  if (plain_name(collection)) {
    if (auto text = read_whole_file(root / collection / "displayname")) {
      while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
      if (!text->empty() && text->size() < 256) return *text;
    }
  }
  return collection;
}

// A collection's colour from its `color` file: "#RRGGBB" or "#RRGGBBAA", else none.
std::optional<std::string> collection_color(const std::filesystem::path& root,
                                            const std::string& collection) {
  if (!plain_name(collection)) return std::nullopt;
  auto text = read_whole_file(root / collection / "color");
  if (!text || text->size() > 64) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ')) {
    text->pop_back();
  }
  if ((text->size() != 7 && text->size() != 9) || text->front() != '#') return std::nullopt;
  for (std::size_t i = 1; i < text->size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>((*text)[i]))) return std::nullopt;
  }
  return std::move(*text);
}

base::Error save_error(const std::filesystem::path& root, const std::string& collection,
                       std::string_view reason) {
  return base::error("Could not save to calendar \u201c" + display_name(root, collection) +
                     "\u201d: " + std::string(reason));
}

base::Error remove_error(const std::filesystem::path& root, const std::string& collection,
                         std::string_view reason) {
  return base::error("Could not remove from calendar \u201c" + display_name(root, collection) +
                     "\u201d: " + std::string(reason));
}

// A random (version 4) UUID from the system's entropy. Not from a generator seeded once per
// process: forked writers would make the same names.
std::string new_uid() {
  std::array<unsigned char, 16> bytes{};
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    base::fault(std::string("no entropy for a new item name: ") + std::strerror(errno));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::array<char, 37> text{};
  std::snprintf(text.data(), text.size(),
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text.data();
}

// Refuses what no file can hold: a moment outside years 1 to 9999, an end before the start.
base::Result<base::Done> storable(const EventItem& event) {
  if (!representable(event.start_date) || !representable(event.end_date)) {
    return base::error("the date is outside the years 1 to 9999");
  }
  if (event.end_date.unix_seconds < event.start_date.unix_seconds) {
    return base::error("the start date must be before the end date");
  }
  return base::Done{};
}

EventItem event_item(const StoredItem& stored) {
  const ParsedItem& item = *stored.item;
  EventItem event;
  event.calendar_item_identifier = stored.identifier;
  event.event_identifier = stored.identifier;
  event.title = item.title;
  event.start_date = Date{item.start};
  event.end_date = Date{item.end};
  event.all_day = item.all_day;
  event.location = item.location;
  event.calendar = stored.collection;
  return event;
}

EventItem occurrence_item(const StoredItem& stored, Occurrence occurrence) {
  EventItem event;
  event.calendar_item_identifier = stored.identifier;
  event.event_identifier = stored.identifier + "/" + occurrence.key;
  event.title = std::move(occurrence.title);
  event.start_date = Date{occurrence.start};
  event.end_date = Date{occurrence.end};
  event.all_day = occurrence.all_day;
  event.location = std::move(occurrence.location);
  event.calendar = stored.collection;
  return event;
}

ReminderItem reminder_item(const StoredItem& stored) {
  const ParsedItem& item = *stored.item;
  ReminderItem reminder;
  reminder.calendar_item_identifier = stored.identifier;
  reminder.title = item.title;
  reminder.completed = item.completed;
  reminder.completion_date = item.completion_date;
  reminder.creation_date = item.creation_date;
  reminder.calendar = stored.collection;
  return reminder;
}

// An event by its identifier: a single event, a whole series (its first occurrence) or one
// occurrence of a series.
std::optional<EventItem> find_event(const std::filesystem::path& root, const ItemIdentifier& id) {
  const StoredItemPtr found = find_item(root, id.collection, id.file_name);
  if (!found || found->item->kind != ItemKind::event) return std::nullopt;
  const StoredItem& stored = *found;
  const ParsedItem* item = stored.item.get();
  if (!item->repeating) {
    if (!id.occurrence_key.empty()) return std::nullopt;
    return event_item(stored);
  }
  std::lock_guard guard(item->series_lock);
  if (id.occurrence_key.empty()) {
    auto first = first_occurrence(item->series.get());
    if (!first) return std::nullopt;
    return occurrence_item(stored, std::move(*first));
  }
  auto occurrence = occurrence_with_key(item->series.get(), id.occurrence_key);
  if (!occurrence) return std::nullopt;
  return occurrence_item(stored, std::move(*occurrence));
}

std::atomic<RewriteHook> rewrite_hook{nullptr};

// How many times in all a rewrite tries, when another program keeps changing the file.
constexpr int rewrite_attempts = 5;

// A collection's folder opened for writing, or why it may not be written. The folder must be an
// entry of the calendars folder itself. A collection that is a symbolic link to a folder
// elsewhere (a sync tool's, say) is read but never written, so a link cannot steer a write out
// of the calendars folder; a link to another collection beside it may be. The check is made on
// the opened folder and every write goes through that same descriptor, so changing the link
// after the check changes nothing.
base::Result<base::UniqueFd> writable_collection(const std::filesystem::path& root,
                                                 const std::string& collection) {
  const auto failed = [] {
    const int code = errno;
    return base::Error{std::strerror(code), code};
  };
  const base::UniqueFd root_fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) return failed();
  base::UniqueFd folder(
      openat(root_fd.get(), collection.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return failed();
  struct stat root_status {};
  struct stat parent {};
  if (fstat(root_fd.get(), &root_status) != 0 || fstatat(folder.get(), "..", &parent, 0) != 0) {
    return failed();
  }
  if (parent.st_dev != root_status.st_dev || parent.st_ino != root_status.st_ino) {
    return base::error(
        "it is a link to a folder outside the calendars folder, which is read but never changed");
  }
  return folder;
}

std::string item_file_problem(int error) {
  switch (error) {
    case ENOENT:
      return "the item no longer exists";
    case ELOOP:
      return "the item's file is a symbolic link, which is never written through";
    case EINVAL:
      return "the item's file is not a regular file";
    default:
      return std::strerror(error);
  }
}

std::string lock_problem(int error) {
  const std::string lock = std::string("its lock file \u201c") + lock_file_name + "\u201d";
  switch (error) {
    case ELOOP:
      return lock +
             " is a symbolic link, which is never written through; removing it lets the "
             "calendar be changed again";
    case EINVAL:
      return lock + " is not a regular file";
    default:
      return lock + " cannot be used: " + std::strerror(error);
  }
}

// A removal of an item that is already gone has nothing left to do; a change to one fails.
enum class IfGone : std::uint8_t { fail, done };

// Reads an item's file, changes it and writes it back. The collection lock, shared with other
// pavaro processes, keeps our own writers apart: it is held from the last comparison of the
// file with what was read until the rename, so no two of our writers both replace the version
// they read. The new version is written and flushed before the lock is taken, so a writer
// waiting for the lock never waits for another's disk; one that finds the file changed makes
// its change again on the new version, and its last attempt holds the lock from the read on,
// so a busy file cannot keep it out. Other programs (khal, todoman, a sync tool) do not take
// the lock, so the comparison is also what keeps their changes: a change another program makes
// between that comparison and the rename is still lost, as POSIX has no rename that checks
// what it replaces, and that window is as short as we can make it.
template <class Change>
base::Result<base::Done> rewrite(const std::filesystem::path& root, const ItemIdentifier& id,
                                 Change change,
                                 base::Error (*failure)(const std::filesystem::path&,
                                                        const std::string&, std::string_view),
                                 IfGone if_gone = IfGone::fail) {
  const auto path = listed_file(root, id.collection, id.file_name);
  if (!path) {
    if (if_gone == IfGone::done) return base::Done{};
    return failure(root, id.collection, "the item no longer exists");
  }
  const auto opened = writable_collection(root, id.collection);
  if (!opened) return failure(root, id.collection, opened.error().text);
  const int folder = opened->get();
  const std::string file_name = path->filename().string();
  std::optional<base::LockFile> lock;
  int lock_error = 0;
  // The version the rename replaces or the removal takes away, held open so that its blocks are
  // freed after the reply rather than before it.
  base::UniqueFd replaced;
  const auto take_lock = [&] {
    if (lock) return true;
    auto taken = base::LockFile::take(folder, lock_file_name);
    if (!taken) {
      lock_error = taken.error().code;
      return false;
    }
    lock.emplace(std::move(*taken));
    return true;
  };
  for (int attempt = 0; attempt < rewrite_attempts; ++attempt) {
    if (attempt + 1 == rewrite_attempts && !take_lock()) {
      return failure(root, id.collection, lock_problem(lock_error));
    }
    FileStamp stamp;
    const auto text = read_file_at(folder, file_name, &stamp);
    if (!text && text.error().code == ENOENT && if_gone == IfGone::done) return base::Done{};
    if (!text) return failure(root, id.collection, item_file_problem(text.error().code));
    const std::optional<std::optional<std::string>> changed = change(*text);
    if (!changed) {
      return failure(root, id.collection, "the item's file holds lines that a change would lose");
    }
    // The text as well as the stamp: an edit in place within one tick of the file clock can
    // leave size and times as they were.
    const StillCurrent unchanged = [&] {
      if (const RewriteHook hook = rewrite_hook.load()) hook(*path);
      if (!take_lock()) return false;
      FileStamp now;
      const auto again = read_file_at(folder, file_name, &now, &replaced);
      return again && now == stamp && *again == *text;
    };
    const auto done = *changed ? replace_file_before_flush(folder, file_name, **changed, unchanged)
                               : remove_file_before_flush(folder, file_name, unchanged);
    if (lock_error != 0) return failure(root, id.collection, lock_problem(lock_error));
    const int error = done ? 0 : done.error().code;
    if (error == ECANCELED) {
      if (attempt + 2 < rewrite_attempts) lock.reset();  // the next attempt reads unlocked
      continue;
    }
    if (error == ENOENT && !*changed) return base::Done{};  // someone else removed it first
    if (error != 0) return failure(root, id.collection, std::strerror(error));
    // The next writer reads what was just put in place; waiting for the disk needs no lock.
    lock.reset();
    const auto flushed = flush_folder(folder);
    base::close_later(std::move(replaced));
    if (!flushed) return failure(root, id.collection, flushed.error().text);
    return base::Done{};
  }
  return failure(root, id.collection,
                 "another program kept changing the item's file, so it was left as that "
                 "program wrote it");
}

base::Result<base::Done> write_new(const std::filesystem::path& root,
                                   const std::optional<std::string>& collection,
                                   const std::string& uid, const std::string& text) {
  if (!collection) return base::error("No calendar has been set.");
  if (!plain_name(*collection)) return save_error(root, *collection, std::strerror(ENOENT));
  const auto opened = writable_collection(root, *collection);
  if (!opened) return save_error(root, *collection, opened.error().text);
  // Never over an existing file, even if a name were to repeat.
  const auto created = create_file_durably(opened->get(), uid + ".ics", text);
  if (!created) return save_error(root, *collection, created.error().text);
  return base::Done{};
}

}  // namespace

void set_rewrite_hook(RewriteHook hook) {
  rewrite_hook.store(hook);
}

std::filesystem::path default_root() {
  return std::filesystem::path(g_get_user_data_dir()) / "pavaro" / "calendars";
}

void make_store_folders(const std::filesystem::path& root, const VdirDefaults& defaults) {
  // A root that cannot be made shows in the first call that reads or writes it.
  static_cast<void>(make_private_folders(root));
  if (defaults.make_own_collections) {
    if (!defaults.events) make_collection(root, default_event_collection, "Calendar");
    if (!defaults.reminders) make_collection(root, default_reminder_collection, "Reminders");
  }
}

VdirStore::VdirStore(std::filesystem::path root, std::shared_ptr<PrivacyGate> gate,
                     VdirDefaults defaults, StoreFolders folders, ListingCache cache)
    : root_(std::move(root)),
      gate_(std::move(gate)),
      defaults_(std::move(defaults)),
      cache_(std::move(cache)) {
  prepare_libical();
  if (folders == StoreFolders::make) make_store_folders(root_, defaults_);
}

std::optional<std::string> VdirStore::default_collection(const std::optional<std::string>& chosen,
                                                         const char* own) const {
  if (chosen) return chosen;
  if (defaults_.make_own_collections) return std::string(own);
  const std::vector<std::string> names = collection_names(root_);
  if (names.empty()) return std::nullopt;
  return names.front();
}

std::vector<CollectionSummary> summarize_collections(const std::filesystem::path& root) {
  prepare_libical();
  std::vector<CollectionSummary> summaries;
  for (const std::string& name : collection_names(root)) {
    CollectionSummary summary;
    summary.name = name;
    summary.display_name = display_name(root, name);
    summary.color = collection_color(root, name);
    summary.read_only = !writable_collection(root, name);
    summaries.push_back(std::move(summary));
  }
  for (const StoredItemPtr& stored : scan_items(root)) {
    for (CollectionSummary& summary : summaries) {
      if (summary.name != stored->collection) continue;
      ++(stored->item->kind == ItemKind::event ? summary.events : summary.reminders);
    }
  }
  return summaries;
}

AuthorizationStatus VdirStore::authorization_status(EntityKind kind) {
  return gate_ ? gate_->status(kind) : AuthorizationStatus::full_access;
}

void VdirStore::request_full_access(EntityKind kind, AccessCompletion completion) {
  if (gate_) {
    gate_->request(kind, std::move(completion));
  } else {
    completion(true, std::nullopt);
  }
}

std::vector<EventItem> VdirStore::events_matching(Date start, Date end) {
  std::vector<EventItem> events;
  each_event_matching(
      start, end, [&](std::size_t count) { events.reserve(count); },
      [&](const EventItem& event) { events.push_back(event); });
  return events;
}

void VdirStore::each_event_matching(Date start, Date end,
                                    const std::function<void(std::size_t count)>& begin,
                                    const std::function<void(const EventItem& event)>& visit) {
  const double from = std::max(start.unix_seconds, earliest_unix_seconds);
  const double to = std::min(end.unix_seconds, latest_unix_seconds + 1.0);
  if (std::isnan(start.unix_seconds) || std::isnan(end.unix_seconds) || !(from < to)) {
    begin(0);
    return;
  }
  list_events(root_, cache_, from, to, begin, visit);
}

void VdirStore::fetch_reminders(ReminderQuery query, ReminderCompletion completion) {
  const auto* completed = std::get_if<CompletedReminders>(&query);
  const ReminderListing& listing = reminders();
  std::vector<const ListedReminder*> chosen;
  for (const ListedReminder& item : listing.reminders()) {
    if (completed == nullptr) {
      if (!item.completed) chosen.push_back(&item);
      continue;
    }
    if (!item.completed) continue;
    // A completed reminder without a completion date has no moment to compare: it is listed.
    if (item.completion) {
      const double at = *item.completion;
      if (completed->completed_from && !(at >= completed->completed_from->unix_seconds)) continue;
      if (completed->completed_until && !(at < completed->completed_until->unix_seconds)) continue;
    }
    chosen.push_back(&item);
  }
  // Oldest first.
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const ListedReminder* a, const ListedReminder* b) {
                     return a->creation.value_or(0.0) < b->creation.value_or(0.0);
                   });
  std::vector<ReminderItem> reminders;
  reminders.reserve(chosen.size());
  for (const ListedReminder* item : chosen) reminders.push_back(listing.item(*item));
  completion(std::move(reminders));
}

const ReminderListing& VdirStore::reminders() {
  if (!reminders_) reminders_ = list_reminders(root_, cache_);
  return *reminders_;
}

std::optional<EventItem> VdirStore::event_with_identifier(std::string_view event_identifier) {
  const auto id = parse_identifier(event_identifier);
  if (!id) return std::nullopt;
  return find_event(root_, *id);
}

std::optional<CalendarItem> VdirStore::calendar_item_with_identifier(
    std::string_view calendar_item_identifier) {
  const auto id = parse_identifier(calendar_item_identifier);
  if (!id) return std::nullopt;
  if (id->occurrence_key.empty()) {
    const StoredItemPtr stored = find_item(root_, id->collection, id->file_name);
    if (stored && stored->item->kind == ItemKind::reminder)
      return CalendarItem(reminder_item(*stored));
  }
  if (auto event = find_event(root_, *id)) return CalendarItem(std::move(*event));
  return std::nullopt;
}

std::optional<std::string> VdirStore::default_calendar_for_new_events() {
  return default_collection(defaults_.events, default_event_collection);
}

std::optional<std::string> VdirStore::default_calendar_for_new_reminders() {
  return default_collection(defaults_.reminders, default_reminder_collection);
}

base::Result<base::Done> VdirStore::save_event(EventItem& event, Span /*span*/) {
  reminders_.reset();
  const std::string collection = event.calendar.value_or("");
  if (auto valid = storable(event); !valid)
    return save_error(root_, collection, valid.error().text);
  const std::string identifier = event.event_identifier.value_or(event.calendar_item_identifier);
  if (identifier.empty()) {
    const std::string uid = new_uid();
    make_store_folders(root_, defaults_);
    auto written = write_new(root_, event.calendar, uid, new_event_text(event, uid));
    if (!written) return written;
    event.calendar_item_identifier = item_identifier(*event.calendar, uid + ".ics");
    event.event_identifier = event.calendar_item_identifier;
    return base::Done{};
  }
  const auto id = parse_identifier(identifier);
  if (!id) return save_error(root_, collection, "the item no longer exists");
  if (!id->occurrence_key.empty()) {
    return save_error(root_, id->collection,
                      "one occurrence of a repeating event cannot be changed");
  }
  return rewrite(
      root_, *id,
      [&](const std::string& text) -> std::optional<std::optional<std::string>> {
        auto changed = with_event_changes(text, event);
        if (!changed) return std::nullopt;
        return std::optional<std::string>(std::move(*changed));
      },
      save_error);
}

base::Result<base::Done> VdirStore::remove_event(const EventItem& event, Span span) {
  reminders_.reset();
  const std::string identifier = event.event_identifier.value_or(event.calendar_item_identifier);
  const auto id = parse_identifier(identifier);
  if (!id) return base::Done{};  // nothing stored has that identifier
  return rewrite(
      root_, *id,
      [&](const std::string& text) -> std::optional<std::optional<std::string>> {
        if (id->occurrence_key.empty()) return std::optional<std::string>();  // the whole item
        if (span == Span::future_events) {
          const ComponentPtr calendar(icalparser_parse_string(text.c_str()));
          const auto first = calendar ? first_occurrence(calendar.get()) : std::nullopt;
          if (first && first->key == id->occurrence_key) {
            return std::optional<std::string>();  // from the first occurrence on: all of it
          }
          auto shortened = ending_before(text, id->occurrence_key);
          if (!shortened) return std::nullopt;
          return std::optional<std::string>(std::move(*shortened));
        }
        auto without = without_occurrence(text, id->occurrence_key);
        if (!without) return std::nullopt;
        return std::optional<std::string>(std::move(*without));
      },
      remove_error, IfGone::done);
}

base::Result<base::Done> VdirStore::save_reminder(ReminderItem& reminder) {
  reminders_.reset();
  const std::string collection = reminder.calendar.value_or("");
  if (reminder.calendar_item_identifier.empty()) {
    const std::string uid = new_uid();
    if (!reminder.creation_date) reminder.creation_date = now();
    make_store_folders(root_, defaults_);
    auto written = write_new(root_, reminder.calendar, uid, new_reminder_text(reminder, uid));
    if (!written) return written;
    reminder.calendar_item_identifier = item_identifier(*reminder.calendar, uid + ".ics");
    return base::Done{};
  }
  const auto id = parse_identifier(reminder.calendar_item_identifier);
  if (!id || !id->occurrence_key.empty())
    return save_error(root_, collection, "the item no longer exists");
  return rewrite(
      root_, *id,
      [&](const std::string& text) -> std::optional<std::optional<std::string>> {
        auto changed = with_reminder_changes(text, reminder);
        if (!changed) return std::nullopt;
        return std::optional<std::string>(std::move(*changed));
      },
      save_error);
}

base::Result<base::Done> VdirStore::remove_reminder(const ReminderItem& reminder) {
  reminders_.reset();
  const auto id = parse_identifier(reminder.calendar_item_identifier);
  if (!id || !id->occurrence_key.empty()) return base::Done{};
  return rewrite(
      root_, *id,
      [](const std::string&) -> std::optional<std::optional<std::string>> {
        return std::optional<std::string>();
      },
      remove_error, IfGone::done);
}

}  // namespace pavaro::calendar::vdir
