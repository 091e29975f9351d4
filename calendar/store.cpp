#include "calendar/store.h"

namespace pavaro::calendar {

Date now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return Date{std::chrono::duration<double>(since_epoch).count()};
}

void set_completed(ReminderItem& reminder, bool completed) {
  reminder.completed = completed;
  reminder.completion_date = completed ? std::optional<Date>(now()) : std::nullopt;
}

}  // namespace pavaro::calendar
