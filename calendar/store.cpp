/*
 * Supplies the current time, keeps a reminder's completed flag and date in step, and walks
 * matching events for stores without a walk of their own.
 */
#include "calendar/store.h"

namespace pavaro::calendar {

Date now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return Date{std::chrono::duration<double>(since_epoch).count()};
}

void set_completed(ReminderItem& reminder, bool completed) {
  reminder.completed = completed;
  // Completing a reminder again moves its date to now.
  reminder.completion_date = completed ? std::optional<Date>(now()) : std::nullopt;
}

void Store::each_event_matching(Date start, Date end,
                                const std::function<void(std::size_t count)>& begin,
                                const std::function<void(const EventItem& event)>& visit) {
  // This default still holds the whole list.
  const std::vector<EventItem> events = events_matching(start, end);
  begin(events.size());
  for (const EventItem& event : events) visit(event);
}

}  // namespace pavaro::calendar
