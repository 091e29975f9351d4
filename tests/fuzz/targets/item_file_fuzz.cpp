// An item file as the vdir store reads it (any other program may have written it), and the
// changes the store makes to one it could read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calendar/vdir/item_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pavaro::calendar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto item = vdir::parse_item(text);
  if (!item) return 0;
  EventItem event;
  event.title = "changed";
  if (const auto changed = vdir::with_event_changes(text, event)) {
    (void)vdir::parse_item(*changed);
  }
  ReminderItem reminder;
  reminder.title = "changed";
  reminder.completed = true;
  (void)vdir::with_reminder_changes(text, reminder);
  (void)vdir::without_occurrence(text, "20250101T000000Z");
  (void)vdir::ending_before(text, "20250101T000000Z");
  return 0;
}
