// The embedded store: a folder of collections, each a folder of iCalendar files holding one
// event or reminder each (the vdir layout other calendar tools share). Authorization comes
// from the remembered access decisions.
//
// Links: a collection may be a symbolic link to a folder and is read through it, but written
// only when the folder it leads to is itself in the calendars folder; otherwise a write is
// refused with the reason. Item files that are symbolic links are neither listed nor written
// (item_cache.h says why), and neither is a lock file that is one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calendar/privacy/privacy_gate.h"
#include "calendar/store.h"
#include "calendar/vdir/listing.h"

namespace pavaro::calendar::vdir {

// The collections made on first use.
inline constexpr const char* default_event_collection = "calendar";
inline constexpr const char* default_reminder_collection = "reminders";

// $XDG_DATA_HOME/pavaro/calendars, or ~/.local/share/pavaro/calendars.
std::filesystem::path default_root();

// Called in every rewrite of an item's file once our new version is ready, just before the
// file is compared with what was read and replaced, with the file's path. None by default;
// tests set one to act as another program writing the file at that moment.
using RewriteHook = void (*)(const std::filesystem::path& file);
void set_rewrite_hook(RewriteHook hook);

// The collections new items go to. Unset: the store's own `calendar` and `reminders`, made on
// first use; a folder of another tool's (a sync tool's tree) is never given folders of ours, and
// then the first collection in name order is used.
struct VdirDefaults {
  std::optional<std::string> events;
  std::optional<std::string> reminders;
  bool make_own_collections = true;
};

// What `pavaro-cli store` shows of one collection.
struct CollectionSummary {
  std::string name;                  // the folder's name
  std::string display_name;          // its `displayname` file, else the folder's name
  std::optional<std::string> color;  // its `color` file, "#RRGGBB" or "#RRGGBBAA"
  bool read_only = false;            // a link to a folder outside the root
  std::size_t events = 0;
  std::size_t reminders = 0;
};
std::vector<CollectionSummary> summarize_collections(const std::filesystem::path& root);

struct StoredItem;
enum class ItemKind : std::uint8_t;

// Makes the root, and the two default collections when `defaults` asks for them; what exists is
// left as it is.
void make_store_folders(const std::filesystem::path& root, const VdirDefaults& defaults);

// Whether opening a store makes its folders. A process that opens a store for every call makes
// them once and opens the rest as `made`, touching nothing; a new item's write makes them again
// in any case, so folders removed meanwhile come back when they are needed.
enum class StoreFolders : std::uint8_t { make, made };

class VdirStore final : public Store {
 public:
  VdirStore(std::filesystem::path root, std::shared_ptr<PrivacyGate> gate,
            VdirDefaults defaults = {}, StoreFolders folders = StoreFolders::make,
            ListingCache cache = {});

  AuthorizationStatus authorization_status(EntityKind kind) override;
  void request_full_access(EntityKind kind, AccessCompletion completion) override;

  std::vector<EventItem> events_matching(Date start, Date end) override;
  void each_event_matching(Date start, Date end,
                           const std::function<void(std::size_t count)>& begin,
                           const std::function<void(const EventItem& event)>& visit) override;
  void fetch_reminders(ReminderQuery query, ReminderCompletion completion) override;
  std::optional<EventItem> event_with_identifier(std::string_view event_identifier) override;
  std::optional<CalendarItem> calendar_item_with_identifier(
      std::string_view calendar_item_identifier) override;
  std::optional<std::string> default_calendar_for_new_events() override;
  std::optional<std::string> default_calendar_for_new_reminders() override;

  base::Result<base::Done> save_event(EventItem& event, Span span) override;
  base::Result<base::Done> remove_event(const EventItem& event, Span span) override;
  base::Result<base::Done> save_reminder(ReminderItem& reminder) override;
  base::Result<base::Done> remove_reminder(const ReminderItem& reminder) override;

 private:
  // Every reminder, read once per store: a store serves one call, so the two reminder fetches
  // of a listing see the same state.
  const ReminderListing& reminders();

  std::optional<std::string> default_collection(const std::optional<std::string>& chosen,
                                                const char* own) const;

  std::filesystem::path root_;
  std::shared_ptr<PrivacyGate> gate_;
  VdirDefaults defaults_;
  ListingCache cache_;
  std::optional<ReminderListing> reminders_;
};

}  // namespace pavaro::calendar::vdir
