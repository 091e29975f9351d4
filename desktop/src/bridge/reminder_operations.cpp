// reminders, add_rem, set_rem and del_rem: listing and changing reminders.
#include <memory>
#include <utility>

#include "desktop/src/bridge/argument.h"
#include "desktop/src/bridge/dates.h"
#include "desktop/src/bridge/one_shot.h"
#include "desktop/src/bridge/operations.h"
#include "desktop/src/bridge/reminder_fetch.h"
#include "desktop/src/bridge/reply_writer.h"

namespace pavaro::bridge {
namespace {

using ReminderList = std::vector<calendar::ReminderItem>;

// One fetch with its own channel, so a late answer can never be taken for another fetch's.
ReminderList fetch_and_wait(calendar::Store& store, calendar::ReminderQuery query,
                            std::chrono::steady_clock::duration wait) {
  auto [sender, receiver] = OneShot<ReminderList>::make();
  // The store may copy the completion, so the sending end is shared by its copies.
  auto shared_sender = std::make_shared<OneShot<ReminderList>::Sender>(std::move(sender));
  // An answer without a list is sent on as an empty list, so the waiting call wakes at once and
  // sees no difference between the two.
  store.fetch_reminders(query, [shared_sender](std::optional<ReminderList> reminders) {
    shared_sender->send(reminders ? std::move(*reminders) : ReminderList());
  });
  // Drops this call's own share of the sender. From here on only the store's copies of the
  // completion keep it alive, so when the last one goes unanswered the channel closes and the wait
  // ends early. With this share kept, such a wait would run to the deadline.
  shared_sender.reset();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  return receiver.receive_until(deadline).value_or(ReminderList());
}

// The reminder's record: members in key order, dates as ms_value writes them.
void write_reminder_record(ListWriter& list, const calendar::ReminderItem& reminder) {
  list.begin_record();
  // "done" carries both state and time: 0 for an open reminder, otherwise the completion date in
  // milliseconds, so 20 seconds after the epoch gives 20000. A completed reminder without a date
  // gets 1, because 0 would read as open.
  double done = 0.0;
  if (reminder.completed) {
    done = reminder.completion_date ? reminder.completion_date->unix_seconds * 1000.0 : 1.0;
  }
  list.member("done", done);
  list.member("id", std::string_view(reminder.calendar_item_identifier));
  list.member("made", reminder.creation_date ? reminder.creation_date->unix_seconds * 1000.0 : 0.0);
  list.member("title", std::string_view(reminder.title));
  list.end_record();
}

}  // namespace

std::vector<calendar::ReminderItem> fetch_reminders(calendar::Store& store, double since_ms,
                                                    const BridgeSettings& settings) {
  // The second fetch starts only when the first has answered or run out of time, so with the
  // default fetch_wait of 30 seconds the two waits can add up to 60.
  ReminderList reminders =
      fetch_and_wait(store, calendar::IncompleteReminders{}, settings.fetch_wait);
  // date_from_ms picks the smallest date that still reaches since_ms, so a "done" time from an
  // earlier reply, sent back as "since", does not land after the stored completion date.
  ReminderList completed =
      fetch_and_wait(store, calendar::CompletedReminders{date_from_ms(since_ms), std::nullopt},
                     settings.fetch_wait);
  reminders.insert(reminders.end(), std::make_move_iterator(completed.begin()),
                   std::make_move_iterator(completed.end()));
  return reminders;
}

std::optional<calendar::ReminderItem> find_reminder(calendar::Store& store,
                                                    std::string_view identifier) {
  std::optional<calendar::CalendarItem> item = store.calendar_item_with_identifier(identifier);
  if (!item) return std::nullopt;
  // The lookup covers calendar items of other kinds as well; stopping here keeps set_rem and
  // del_rem from touching an event whose identifier they were given.
  auto* reminder = std::get_if<calendar::ReminderItem>(&*item);
  if (reminder == nullptr) return std::nullopt;
  return std::move(*reminder);
}

Reply reminders_operation(calendar::Store& store, const Json& argument,
                          const BridgeSettings& settings) {
  const ReminderList reminders = fetch_reminders(store, arg_number(argument, "since"), settings);
  // The writer needs the record count up front, so both fetches are gathered before anything is
  // written.
  ListWriter list(reminders.size());
  for (const calendar::ReminderItem& reminder : reminders) write_reminder_record(list, reminder);
  return Reply::success(list.finish());
}

Reply add_rem_operation(calendar::Store& store, const Json& argument,
                        const BridgeSettings& /*settings*/) {
  calendar::ReminderItem reminder;
  reminder.title = arg_text(argument, "title");
  reminder.calendar = store.default_calendar_for_new_reminders();
  // Only a true flag calls set_completed; otherwise the new reminder keeps its initial state.
  if (arg_flag(argument, "done")) calendar::set_completed(reminder, true);
  if (const auto saved = store.save_reminder(reminder); !saved) {
    return Reply::failure(error_text(saved.error()));
  }
  return Reply::success(reply_text(Json{{"id", reminder.calendar_item_identifier}}));
}

Reply set_rem_operation(calendar::Store& store, const Json& argument,
                        const BridgeSettings& /*settings*/) {
  std::optional<calendar::ReminderItem> reminder = find_reminder(store, arg_text(argument, "id"));
  if (!reminder) return Reply::success("{}");
  // A missing or non-boolean "done" reads as false, so such a call marks the reminder as not
  // completed.
  calendar::set_completed(*reminder, arg_flag(argument, "done"));
  if (const auto saved = store.save_reminder(*reminder); !saved) {
    return Reply::failure(error_text(saved.error()));
  }
  return Reply::success("{}");
}

Reply del_rem_operation(calendar::Store& store, const Json& argument,
                        const BridgeSettings& /*settings*/) {
  const std::optional<calendar::ReminderItem> reminder =
      find_reminder(store, arg_text(argument, "id"));
  // A reminder that is not found gets the same reply as a removed one, so repeating a deletion
  // does no harm.
  if (!reminder) return Reply::success("{}");
  if (const auto removed = store.remove_reminder(*reminder); !removed) {
    return Reply::failure(error_text(removed.error()));
  }
  return Reply::success("{}");
}

}  // namespace pavaro::bridge
