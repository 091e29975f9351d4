// events, add_event and del_event: the calendar event operations.
#include <utility>
#include <vector>

#include "desktop/src/bridge/argument.h"
#include "desktop/src/bridge/dates.h"
#include "desktop/src/bridge/operations.h"
#include "desktop/src/bridge/reply_writer.h"

namespace pavaro::bridge {
namespace {

Json event_record(const calendar::EventItem& event) {
  Json record = Json::object();
  record["allDay"] = event.all_day;
  record["end"] = ms_value(event.end_date);
  record["id"] = event.event_identifier.value_or("");
  record["loc"] = event.location.value_or("");
  record["start"] = ms_value(event.start_date);
  record["title"] = event.title;
  return record;
}

}  // namespace

Reply events_operation(calendar::Store& store, const Json& argument,
                       const BridgeSettings& /*settings*/) {
  const calendar::Date from = date_from_ms(arg_number(argument, "from"));
  const calendar::Date to = date_from_ms(arg_number(argument, "to"));
  const std::vector<calendar::EventItem> events = store.events_matching(from, to);
  Json records = Json::array();
  records.get_ref<Json::array_t&>().reserve(events.size());
  for (const calendar::EventItem& event : events) records.push_back(event_record(event));
  return Reply::success(reply_text(records));
}

Reply add_event_operation(calendar::Store& store, const Json& argument,
                          const BridgeSettings& /*settings*/) {
  calendar::EventItem event;
  event.title = arg_text(argument, "title");
  event.start_date = date_from_ms(arg_number(argument, "start"));
  event.end_date = date_from_ms(arg_number(argument, "end"));
  event.all_day = arg_flag(argument, "allDay");
  if (std::string location = arg_text(argument, "loc"); !location.empty()) {
    event.location = std::move(location);
  }
  event.calendar = store.default_calendar_for_new_events();
  if (const auto saved = store.save_event(event, calendar::Span::this_event); !saved) {
    return Reply::failure(error_text(saved.error()));
  }
  return Reply::success(reply_text(Json{{"id", event.event_identifier.value_or("")}}));
}

Reply del_event_operation(calendar::Store& store, const Json& argument,
                          const BridgeSettings& /*settings*/) {
  const std::optional<calendar::EventItem> event =
      store.event_with_identifier(arg_text(argument, "id"));
  if (!event) return Reply::success("{}");
  if (const auto removed = store.remove_event(*event, calendar::Span::this_event); !removed) {
    return Reply::failure(error_text(removed.error()));
  }
  return Reply::success("{}");
}

}  // namespace pavaro::bridge
