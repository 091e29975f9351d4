// events, add_event and del_event: the calendar event operations.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/src/bridge/argument.h"
#include "desktop/src/bridge/dates.h"
#include "desktop/src/bridge/operations.h"
#include "desktop/src/bridge/reply_writer.h"

namespace pavaro::bridge {
namespace {

// The event's record: members in key order, dates as ms_value writes them.
void write_event_record(ListWriter& list, const calendar::EventItem& event) {
  // An event without an identifier or location is written with empty text, so each record has the
  // same six members. Dates go from seconds to milliseconds: 1.5 becomes 1500.
  list.begin_record();
  list.member("allDay", event.all_day);
  list.member("end", event.end_date.unix_seconds * 1000.0);
  list.member("id", std::string_view(event.event_identifier ? *event.event_identifier : ""));
  list.member("loc", std::string_view(event.location ? *event.location : ""));
  list.member("start", event.start_date.unix_seconds * 1000.0);
  list.member("title", std::string_view(event.title));
  list.end_record();
}

}  // namespace

Reply events_operation(calendar::Store& store, const Json& argument,
                       const BridgeSettings& /*settings*/) {
  // A missing or non-number bound reads as 0, which is the epoch, not an open end.
  const calendar::Date from = date_from_ms(arg_number(argument, "from"));
  const calendar::Date to = date_from_ms(arg_number(argument, "to"));
  // Written as the store hands the events over, none of them kept.
  std::optional<ListWriter> list;
  // The count callback creates the writer and the event callback dereferences it, so the store has
  // to report the count before it hands over the first event.
  store.each_event_matching(
      from, to, [&](std::size_t count) { list.emplace(count); },
      [&](const calendar::EventItem& event) { write_event_record(*list, event); });
  // Reached without a writer when the store reported no count; the reply is then a list of zero
  // records.
  if (!list) list.emplace(0);
  return Reply::success(list->finish());
}

Reply add_event_operation(calendar::Store& store, const Json& argument,
                          const BridgeSettings& /*settings*/) {
  calendar::EventItem event;
  event.title = arg_text(argument, "title");
  event.start_date = date_from_ms(arg_number(argument, "start"));
  event.end_date = date_from_ms(arg_number(argument, "end"));
  event.all_day = arg_flag(argument, "allDay");
  // A missing "loc" and an empty one look the same here, and both leave the location unset.
  if (std::string location = arg_text(argument, "loc"); !location.empty()) {
    event.location = std::move(location);
  }
  event.calendar = store.default_calendar_for_new_events();
  if (const auto saved = store.save_event(event, calendar::Span::this_event); !saved) {
    return Reply::failure(error_text(saved.error()));
  }
  // The identifier is read only after the save, since nothing above sets one; if there is still
  // none, the reply holds an empty "id".
  return Reply::success(reply_text(Json{{"id", event.event_identifier.value_or("")}}));
}

Reply del_event_operation(calendar::Store& store, const Json& argument,
                          const BridgeSettings& /*settings*/) {
  const std::optional<calendar::EventItem> event =
      store.event_with_identifier(arg_text(argument, "id"));
  // An unknown identifier is answered like a deletion, so deleting the same event twice succeeds
  // both times.
  if (!event) return Reply::success("{}");
  if (const auto removed = store.remove_event(*event, calendar::Span::this_event); !removed) {
    return Reply::failure(error_text(removed.error()));
  }
  return Reply::success("{}");
}

}  // namespace pavaro::bridge
