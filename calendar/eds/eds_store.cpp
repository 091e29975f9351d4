/*
 * Answers calendar and reminder requests from Evolution Data Server through the shared connection.
 * Reads go through items_of, which keeps each source's items in seen_, and turn stored items into
 * events or reminders whose identifiers name the source and the UID. Writes check that the source
 * is writable, let the server make the change, and then forget what was read, so the next read
 * sees the result. Identifiers are parsed again on the way in, so finding, changing and removing
 * an item need no other state.
 */
#include "calendar/eds/eds_store.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "calendar/vdir/ical_handles.h"
#include "calendar/vdir/ical_time.h"
#include "calendar/vdir/item_file.h"
#include "calendar/vdir/occurrences.h"

namespace pavaro::calendar::eds {
namespace {

using vdir::ComponentPtr;
using vdir::ItemKind;
using vdir::Occurrence;
using vdir::ParsedItem;

// For an event that does not repeat, both identifiers are the same and carry no occurrence key,
// which is what save_event needs to accept it for a change.
EventItem event_item(const std::string& source, const SourceItem& stored) {
  const ParsedItem& item = *stored.item;
  EventItem event;
  event.calendar_item_identifier = make_identifier(source, stored.uid);
  event.event_identifier = event.calendar_item_identifier;
  event.title = item.title;
  event.start_date = Date{item.start};
  event.end_date = Date{item.end};
  event.all_day = item.all_day;
  event.location = item.location;
  event.calendar = source;
  return event;
}

// The two identifiers differ here: the calendar item's names the whole series, the event's adds
// the key of this one occurrence. The occurrence is taken by value so that its texts can be moved
// out.
EventItem occurrence_item(const std::string& source, const SourceItem& stored,
                          Occurrence occurrence) {
  EventItem event;
  event.calendar_item_identifier = make_identifier(source, stored.uid);
  event.event_identifier = make_identifier(source, stored.uid, occurrence.key);
  event.title = std::move(occurrence.title);
  event.start_date = Date{occurrence.start};
  event.end_date = Date{occurrence.end};
  event.all_day = occurrence.all_day;
  event.location = std::move(occurrence.location);
  event.calendar = source;
  return event;
}

ReminderItem reminder_item(const std::string& source, const SourceItem& stored) {
  const ParsedItem& item = *stored.item;
  ReminderItem reminder;
  reminder.calendar_item_identifier = make_identifier(source, stored.uid);
  reminder.title = item.title;
  reminder.completed = item.completed;
  reminder.completion_date = item.completion_date;
  reminder.creation_date = item.creation_date;
  reminder.calendar = source;
  return reminder;
}

// The item component of a calendar's text, as the client takes it.
base::GRef<ICalComponent> component_from(const std::string& text) {
  const ComponentPtr calendar(icalparser_parse_string(text.c_str()));
  if (!calendar) return nullptr;
  icalcomponent* item = calendar.get();
  if (icalcomponent_isa(item) == ICAL_VCALENDAR_COMPONENT) {
    item = icalcomponent_get_first_component(calendar.get(), ICAL_VTODO_COMPONENT);
    if (item == nullptr) item = vdir::main_event(calendar.get());
  }
  if (item == nullptr) return nullptr;
  // The item found belongs to the parsed calendar, which is freed on return. Writing it out and
  // parsing it again gives the client a component of its own.
  const std::string item_text = vdir::take_buffer(icalcomponent_as_ical_string_r(item));
  return base::GRef<ICalComponent>(i_cal_component_new_from_string(item_text.c_str()));
}

std::string text_of(ICalComponent* component) {
  const base::GChars text(i_cal_component_as_ical_string(component));
  return text ? std::string(text.get()) : std::string();
}

std::string new_uid() {
  const base::GChars uid(e_util_generate_uid());
  return uid.get();
}

// Refuses what no calendar can hold: a moment outside years 1 to 9999, an end before the start.
base::Result<base::Done> storable(const EventItem& event) {
  if (!vdir::representable(event.start_date) || !vdir::representable(event.end_date)) {
    return base::error("The date is outside the years 1 to 9999.");
  }
  // Only an end strictly before the start is refused; an event whose start and end are equal
  // passes.
  if (event.end_date.unix_seconds < event.start_date.unix_seconds) {
    return base::error("The start date must be before the end date.");
  }
  return base::Done{};
}

std::string gone(SourceKind kind) {
  return kind == SourceKind::calendar ? "The event no longer exists."
                                      : "The reminder no longer exists.";
}

// A source that took a new item and dropped it (a read-only one can) gives it back as an error.
base::Result<base::Done> kept(ECalClient* client, const char* uid) {
  ICalComponent* found = nullptr;
  if (e_cal_client_get_object_sync(client, uid, nullptr, &found, nullptr, nullptr) &&
      found != nullptr) {
    g_object_unref(found);
    return base::Done{};
  }
  return base::error("The calendar took the new item but did not keep it.");
}

}  // namespace

EdsStore::EdsStore(std::shared_ptr<EdsConnection> connection, std::shared_ptr<PrivacyGate> gate)
    : connection_(std::move(connection)), gate_(std::move(gate)) {}

// Without a gate nothing has to be asked, and access counts as granted.
AuthorizationStatus EdsStore::authorization_status(EntityKind kind) {
  return gate_ ? gate_->status(kind) : AuthorizationStatus::full_access;
}

void EdsStore::request_full_access(EntityKind kind, AccessCompletion completion) {
  if (gate_) {
    gate_->request(kind, std::move(completion));
  } else {
    // Without a gate the completion runs before this call returns.
    completion(true, std::nullopt);
  }
}

// Each source is read from the connection once and then answered from seen_ until forget() drops
// it, so several calls on one store see the same items. The key includes the kind, so an empty
// result for a UID asked for as a task list does not hide the same UID's events.
std::shared_ptr<const SourceItems> EdsStore::items_of(const std::string& source, SourceKind kind) {
  auto found = seen_.find({source, kind});
  if (found != seen_.end()) return found->second;
  auto read = connection_->items(source, kind);
  // A source that cannot be read now (removed a moment ago, its backend gone) adds nothing.
  std::shared_ptr<const SourceItems> items = read ? *read : std::make_shared<const SourceItems>();
  // An unreadable source is remembered as empty too, so it is not tried again on every call.
  seen_[{source, kind}] = items;
  return items;
}

std::vector<EventItem> EdsStore::events_matching(Date start, Date end) {
  std::vector<EventItem> events;
  // NaN compares false with everything, so it has to be refused before the range is clamped.
  if (std::isnan(start.unix_seconds) || std::isnan(end.unix_seconds)) return events;
  const double from = std::max(start.unix_seconds, vdir::earliest_unix_seconds);
  // The range leaves out its end, so one second is added to let an event in the last representable
  // second still match.
  const double to = std::min(end.unix_seconds, vdir::latest_unix_seconds + 1.0);
  // An empty or reversed range, or one wholly outside the representable years, gives no events.
  if (!(from < to)) return events;
  for (const SourceSummary& source : connection_->enabled_sources(SourceKind::calendar)) {
    const auto items = items_of(source.uid, SourceKind::calendar);
    for (const SourceItem& stored : items->items) {
      const ParsedItem& item = *stored.item;
      if (item.kind != ItemKind::event) continue;
      if (!item.repeating) {
        if (vdir::overlaps(item.start, item.end, from, to)) {
          events.push_back(event_item(source.uid, stored));
        }
        continue;
      }
      // Parsed items are shared through the connection's cache, so the series is locked while it
      // is expanded. The lock is held for one series at a time.
      const std::lock_guard guard(item.series_lock);
      for (Occurrence& occurrence : vdir::occurrences_before(item.series.get(), to, from)) {
        // The expansion is filtered once more, with the same overlap test that single events get.
        if (vdir::overlaps(occurrence.start, occurrence.end, from, to)) {
          events.push_back(occurrence_item(source.uid, stored, std::move(occurrence)));
        }
      }
    }
  }
  // Sorts positions instead of the events themselves, then moves each event once into its place.
  // For starts of 30, 10 and 20 the order becomes 1, 2, 0. The stable sort keeps events with equal
  // starts in the order of their sources.
  std::vector<std::size_t> order(events.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return events[a].start_date.unix_seconds < events[b].start_date.unix_seconds;
  });
  std::vector<EventItem> sorted;
  sorted.reserve(events.size());
  for (const std::size_t i : order) sorted.push_back(std::move(events[i]));
  return sorted;
}

// The completion runs before this call returns. Any query other than the one for completed
// reminders gets the incomplete ones.
void EdsStore::fetch_reminders(ReminderQuery query, ReminderCompletion completion) {
  const auto* completed = std::get_if<CompletedReminders>(&query);
  // These are pointers into `sources` and into the item lists in `held`, so both must live until
  // the reminders are built at the end. Growing `held` moves only the shared pointers, not the
  // items they point to.
  std::vector<std::pair<const std::string*, const SourceItem*>> chosen;
  std::vector<std::shared_ptr<const SourceItems>> held;
  const std::vector<SourceSummary> sources = connection_->enabled_sources(SourceKind::task_list);
  for (const SourceSummary& source : sources) {
    held.push_back(items_of(source.uid, SourceKind::task_list));
    for (const SourceItem& stored : held.back()->items) {
      const ParsedItem& item = *stored.item;
      if (item.kind != ItemKind::reminder) continue;
      if (completed == nullptr) {
        if (!item.completed) chosen.emplace_back(&source.uid, &stored);
        continue;
      }
      if (!item.completed) continue;
      // A completed reminder without a completion date cannot be compared, so it is listed
      // whatever the range.
      if (item.completion_date) {
        const double at = item.completion_date->unix_seconds;
        // The range includes its beginning and leaves out its end: from 100 until 200 takes 100
        // and 199 but not 200. Written as negated comparisons, so a NaN on either side leaves the
        // reminder out.
        if (completed->completed_from && !(at >= completed->completed_from->unix_seconds)) continue;
        if (completed->completed_until && !(at < completed->completed_until->unix_seconds)) {
          continue;
        }
      }
      chosen.emplace_back(&source.uid, &stored);
    }
  }
  // Oldest first, as the vdir store lists them.
  std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
    // A reminder without a creation date is placed as if it had a default Date.
    return a.second->item->creation_date.value_or(Date{}).unix_seconds <
           b.second->item->creation_date.value_or(Date{}).unix_seconds;
  });
  std::vector<ReminderItem> reminders;
  reminders.reserve(chosen.size());
  for (const auto& [source, stored] : chosen) reminders.push_back(reminder_item(*source, *stored));
  completion(std::move(reminders));
}

// The pointer leads into the list that seen_ holds. It stays valid only until forget() is called
// for this source and kind, so it must not be used after a write.
const SourceItem* EdsStore::find(const EdsIdentifier& id, SourceKind kind) {
  const auto items = items_of(id.source, kind);
  for (const SourceItem& stored : items->items) {
    if (stored.uid == id.uid) return &stored;
  }
  return nullptr;
}

// A repeating event is returned as one occurrence: the one the key names, or the first when there
// is no key. A key on an event that does not repeat names nothing and gives none.
std::optional<EventItem> EdsStore::find_event(const EdsIdentifier& id) {
  const SourceItem* stored = find(id, SourceKind::calendar);
  if (stored == nullptr || stored->item->kind != ItemKind::event) return std::nullopt;
  const ParsedItem& item = *stored->item;
  if (!item.repeating) {
    if (!id.occurrence_key.empty()) return std::nullopt;
    return event_item(id.source, *stored);
  }
  const std::lock_guard guard(item.series_lock);
  auto occurrence = id.occurrence_key.empty()
                        ? vdir::first_occurrence(item.series.get())
                        : vdir::occurrence_with_key(item.series.get(), id.occurrence_key);
  if (!occurrence) return std::nullopt;
  return occurrence_item(id.source, *stored, std::move(*occurrence));
}

std::optional<EventItem> EdsStore::event_with_identifier(std::string_view event_identifier) {
  const auto id = parse_identifier(event_identifier);
  if (!id) return std::nullopt;
  return find_event(*id);
}

std::optional<CalendarItem> EdsStore::calendar_item_with_identifier(
    std::string_view calendar_item_identifier) {
  const auto id = parse_identifier(calendar_item_identifier);
  if (!id) return std::nullopt;
  // Reminders have no occurrences, so an identifier with a key can only be an event. Without one,
  // the task lists are tried first and the calendars after them.
  if (id->occurrence_key.empty()) {
    const SourceItem* stored = find(*id, SourceKind::task_list);
    if (stored != nullptr && stored->item->kind == ItemKind::reminder) {
      return CalendarItem(reminder_item(id->source, *stored));
    }
  }
  if (auto event = find_event(*id)) return CalendarItem(std::move(*event));
  return std::nullopt;
}

std::optional<std::string> EdsStore::default_calendar_for_new_events() {
  return connection_->default_source(SourceKind::calendar);
}

std::optional<std::string> EdsStore::default_calendar_for_new_reminders() {
  return connection_->default_source(SourceKind::task_list);
}

// Every write begins here. It gives the connected client, or an error that can be shown to the
// user; for a read-only source the answer may take about a second, while read_only() waits for the
// flag to settle.
base::Result<ClientPtr> EdsStore::writable(const std::string& source, SourceKind kind) {
  auto client = connection_->client(source, kind);
  if (!client) return client;
  // A read-only source may take a write without a word and drop it: ask first.
  if (connection_->read_only(client->get())) {
    return base::error(std::string(kind == SourceKind::calendar ? "The calendar" : "The list") +
                       " \u201c" + connection_->display_name(source) +
                       "\u201d is read-only, so nothing was changed in it.");
  }
  return client;
}

// A failed write may mean that the kept items no longer match the server, so they are forgotten
// before the error is returned.
base::Error EdsStore::write_failed(const std::string& source, SourceKind kind,
                                   const GError* error) {
  forget(source, kind);
  return base::error(error_message(error));
}

// Both layers have to go: with only seen_ erased the connection could hand back its old list, and
// with only the connection's erased this store would go on using its own.
void EdsStore::forget(const std::string& source, SourceKind kind) {
  seen_.erase({source, kind});
  connection_->forget_items(source, kind);
}

// `uid` is the one already written into `text`. The identifier returned is built from the UID the
// server reports, if it reports one, since the server may store the item under another.
base::Result<std::string> EdsStore::create_item(const std::string& source, SourceKind kind,
                                                const std::string& text, const std::string& uid) {
  auto client = writable(source, kind);
  if (!client) return client.error();
  const base::GRef<ICalComponent> component = component_from(text);
  if (!component)
    return base::error(kind == SourceKind::calendar ? "The event could not be written."
                                                    : "The reminder could not be written.");
  gchar* made_uid = nullptr;
  GError* raw_error = nullptr;
  const bool made = e_cal_client_create_object_sync(
      client->get(), component.get(), E_CAL_OPERATION_FLAG_NONE, &made_uid, nullptr, &raw_error);
  const base::GErrorHandle error(raw_error);
  // Owns the string that stored_uid may point to, so it has to live until the identifier has been
  // made.
  const base::GChars owned_uid(made_uid);
  if (!made) return write_failed(source, kind, error.get());
  const char* stored_uid = made_uid ? made_uid : uid.c_str();
  if (auto stored = kept(client->get(), stored_uid); !stored) return stored.error();
  forget(source, kind);
  return make_identifier(source, stored_uid);
}

// Fetches the item from the server rather than from seen_, so the change is applied to its present
// text. `change` returns the new text, or none when the item does not allow the change; then
// nothing is sent and `cannot_change` is the error.
base::Result<base::Done> EdsStore::modify_item(const EdsIdentifier& id, SourceKind kind,
                                               const ItemChange& change,
                                               const char* cannot_change) {
  auto client = writable(id.source, kind);
  if (!client) return client.error();
  ICalComponent* raw_component = nullptr;
  GError* raw_error = nullptr;
  if (!e_cal_client_get_object_sync(client->get(), id.uid.c_str(), nullptr, &raw_component, nullptr,
                                    &raw_error)) {
    const base::GErrorHandle error(raw_error);
    return write_failed(id.source, kind, error.get());
  }
  // Takes ownership of the fetched component, so every return below releases it.
  const base::GRef<ICalComponent> current(raw_component);
  const auto changed = change(text_of(current.get()));
  if (!changed) return base::error(cannot_change);
  const base::GRef<ICalComponent> component = component_from(*changed);
  if (!component) {
    return base::error(kind == SourceKind::calendar ? "The event could not be written."
                                                    : "The reminder could not be written.");
  }
  // raw_error is used a second time. It is still null here, as GLib requires, because the first
  // call succeeded.
  const bool done =
      e_cal_client_modify_object_sync(client->get(), component.get(), E_CAL_OBJ_MOD_ALL,
                                      E_CAL_OPERATION_FLAG_NONE, nullptr, &raw_error);
  const base::GErrorHandle error(raw_error);
  if (!done) return write_failed(id.source, kind, error.get());
  forget(id.source, kind);
  return base::Done{};
}

// An empty `rid` goes to the server as null, which names the item as a whole; otherwise it names
// the occurrence from which `mod` counts.
base::Result<base::Done> EdsStore::remove_item(const EdsIdentifier& id, SourceKind kind,
                                               const std::string& rid, ECalObjModType mod) {
  auto client = writable(id.source, kind);
  if (!client) return client.error();
  GError* raw_error = nullptr;
  const bool done = e_cal_client_remove_object_sync(client->get(), id.uid.c_str(),
                                                    rid.empty() ? nullptr : rid.c_str(), mod,
                                                    E_CAL_OPERATION_FLAG_NONE, nullptr, &raw_error);
  const base::GErrorHandle error(raw_error);
  if (!done) return write_failed(id.source, kind, error.get());
  forget(id.source, kind);
  return base::Done{};
}

base::Result<base::Done> EdsStore::save_event(EventItem& event, Span /*span*/) {
  if (auto valid = storable(event); !valid) return valid.error();
  // Without an event identifier the calendar item's is used; when that is empty as well, the event
  // is new.
  const std::string identifier = event.event_identifier.value_or(event.calendar_item_identifier);
  if (identifier.empty()) {
    if (!event.calendar) return base::error("No calendar has been set.");
    const std::string uid = new_uid();
    auto made =
        create_item(*event.calendar, SourceKind::calendar, vdir::new_event_text(event, uid), uid);
    if (!made) return made.error();
    // The event gets its identifiers only after the server has kept the item, so a failed save
    // leaves it new and it can be saved again.
    event.calendar_item_identifier = std::move(*made);
    event.event_identifier = event.calendar_item_identifier;
    return base::Done{};
  }
  const auto id = parse_identifier(identifier);
  if (!id) return base::error(gone(SourceKind::calendar));
  if (!id->occurrence_key.empty()) {
    return base::error("One occurrence of a repeating event cannot be changed.");
  }
  // The source to write to comes from the identifier, not from event.calendar. The lambda refers
  // to `event`, which is fine because modify_item calls it before returning.
  return modify_item(
      *id, SourceKind::calendar,
      [&event](std::string_view text) { return vdir::with_event_changes(text, event); },
      "A repeating event cannot be changed as a whole.");
}

// Removing what is already gone counts as done, so an unknown identifier, item or occurrence gives
// success without a write.
base::Result<base::Done> EdsStore::remove_event(const EventItem& event, Span span) {
  const std::string identifier = event.event_identifier.value_or(event.calendar_item_identifier);
  const auto id = parse_identifier(identifier);
  if (!id) return base::Done{};  // nothing stored has that identifier
  const SourceItem* stored = find(*id, SourceKind::calendar);
  if (stored == nullptr) return base::Done{};
  std::string rid;
  ECalObjModType mod = E_CAL_OBJ_MOD_ALL;
  if (!id->occurrence_key.empty()) {
    const ParsedItem& item = *stored->item;
    if (!item.repeating) return base::Done{};
    // The lock ends with this block, before the server is asked. `rid` is a string of its own by
    // then, so nothing of the series is needed any more.
    const std::lock_guard guard(item.series_lock);
    const auto occurrence = vdir::occurrence_with_key(item.series.get(), id->occurrence_key);
    if (!occurrence) return base::Done{};
    const auto first = vdir::first_occurrence(item.series.get());
    const bool from_first = first && first->key == occurrence->key;
    // For a weekly series of five, this_event on the third removes only that one, and the other
    // span on the third leaves the first two. The other span on the first covers the whole series,
    // so `rid` stays empty and `mod` stays at all.
    if (span == Span::this_event || !from_first) {
      // The recurrence ID as the series writes it: in its own zone, or UTC, or a date.
      rid = vdir::take_buffer(icaltime_as_ical_string_r(occurrence->original));
      mod = span == Span::this_event ? E_CAL_OBJ_MOD_THIS : E_CAL_OBJ_MOD_THIS_AND_FUTURE;
    }
  }
  return remove_item(*id, SourceKind::calendar, rid, mod);
}

// An empty identifier means a new reminder. Otherwise the source comes from the identifier, and
// one with an occurrence key is answered as gone, since reminders have no occurrences here.
base::Result<base::Done> EdsStore::save_reminder(ReminderItem& reminder) {
  if (reminder.calendar_item_identifier.empty()) {
    if (!reminder.calendar) return base::error("No reminder list has been set.");
    // Set on the caller's reminder, before the text is made from it, so that the stored item and
    // the caller's copy agree.
    if (!reminder.creation_date) reminder.creation_date = now();
    const std::string uid = new_uid();
    auto made = create_item(*reminder.calendar, SourceKind::task_list,
                            vdir::new_reminder_text(reminder, uid), uid);
    if (!made) return made.error();
    reminder.calendar_item_identifier = std::move(*made);
    return base::Done{};
  }
  const auto id = parse_identifier(reminder.calendar_item_identifier);
  if (!id || !id->occurrence_key.empty()) return base::error(gone(SourceKind::task_list));
  return modify_item(
      *id, SourceKind::task_list,
      [&reminder](std::string_view text) { return vdir::with_reminder_changes(text, reminder); },
      "The reminder could not be changed.");
}

// As with events, a reminder that cannot be found counts as removed, and the server is asked only
// about one that was listed.
base::Result<base::Done> EdsStore::remove_reminder(const ReminderItem& reminder) {
  const auto id = parse_identifier(reminder.calendar_item_identifier);
  if (!id || !id->occurrence_key.empty()) return base::Done{};
  if (find(*id, SourceKind::task_list) == nullptr) return base::Done{};
  return remove_item(*id, SourceKind::task_list, {}, E_CAL_OBJ_MOD_ALL);
}

}  // namespace pavaro::calendar::eds
