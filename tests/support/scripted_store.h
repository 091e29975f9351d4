// A scripted in-memory store for exercising the bridge's timing and fault paths: statuses per
// kind, access answers that come at once, from another thread, later on demand, never, or not
// at all (the completion is dropped), saves that are refused, reminder fetches that never end.
// Every store the opener makes shares one Script, so a test can script and inspect calls.
#pragma once

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calendar/store.h"

namespace pavaro::bridge::testing {

using calendar::AccessCompletion;
using calendar::AuthorizationStatus;
using calendar::EntityKind;

// How a request for access is answered.
enum class AccessAnswer {
  at_once,       // inside request_full_access, before the caller starts waiting
  other_thread,  // from a thread of its own, joined when the script ends
  held,          // kept until the test calls release_access
  never,         // kept until the script ends, never called
  dropped,       // the completion is destroyed without being called
};

// How a reminder fetch is answered.
enum class FetchAnswer { at_once, held, never };

struct KindScript {
  AuthorizationStatus status = AuthorizationStatus::not_determined;
  AccessAnswer answer = AccessAnswer::at_once;
  bool granted = true;
  std::optional<base::Error> error;  // handed to the completion with the flag
  // A granted request turns the status into full access, a refused one into denied.
  bool remember = true;
};

// A status already decided (or any status value, known or not), with no prompt scripted.
inline KindScript decided(AuthorizationStatus status) {
  KindScript script;
  script.status = status;
  return script;
}

// Not determined; a request is answered as scripted.
inline KindScript asks(AccessAnswer answer, bool granted = true,
                       std::optional<base::Error> error = std::nullopt) {
  KindScript script;
  script.answer = answer;
  script.granted = granted;
  script.error = std::move(error);
  return script;
}

class Script {
 public:
  // ---- scripting, before or between calls ----
  void set(EntityKind kind, KindScript script) {
    std::lock_guard lock(mutex_);
    kinds_[index(kind)] = std::move(script);
  }
  void set_status(EntityKind kind, AuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    kinds_[index(kind)].status = status;
  }

  std::vector<calendar::EventItem> events;
  std::vector<calendar::ReminderItem> reminders;
  std::optional<std::string> default_calendar = std::string("Home");
  std::optional<base::Error> refuse_saves;     // every save fails with this
  std::optional<base::Error> refuse_removals;  // every removal fails with this
  FetchAnswer fetch_answer = FetchAnswer::at_once;
  bool fetch_gives_none = false;  // the fetch completes with no array

  // ---- inspection ----
  int requests(EntityKind kind) const {
    std::lock_guard lock(mutex_);
    return requests_[index(kind)];
  }
  int stores_opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // Blocks until `count` completions are held (answer held), so a test knows a call waits.
  void wait_for_held(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_.size() >= count; });
  }
  // Calls the oldest held completion with `granted`. Safe after its call has given up.
  void release_access(bool granted, std::optional<base::Error> error = std::nullopt) {
    AccessCompletion completion;
    {
      std::lock_guard lock(mutex_);
      if (held_.empty()) return;
      completion = std::move(held_.front());
      held_.erase(held_.begin());
    }
    completion(granted, std::move(error));
  }
  // Answers every held reminder fetch with the scripted reminders.
  void release_fetches() {
    std::vector<calendar::ReminderCompletion> fetches;
    {
      std::lock_guard lock(mutex_);
      fetches.swap(held_fetches_);
    }
    for (auto& fetch : fetches) fetch(reminders);
  }
  std::vector<calendar::EventItem> saved_events;
  std::vector<calendar::ReminderItem> saved_reminders;
  std::vector<std::pair<calendar::Date, calendar::Date>> event_queries;
  int next_id = 0;  // numbers the identifiers of saved items
  std::vector<calendar::ReminderQuery> reminder_queries;

  ~Script() {
    for (auto& thread : threads_) thread.join();
  }

  // ---- used by ScriptedStore ----
  AuthorizationStatus status(EntityKind kind) const {
    std::lock_guard lock(mutex_);
    return kinds_[index(kind)].status;
  }

  void request(EntityKind kind, AccessCompletion completion) {
    KindScript script;
    {
      std::lock_guard lock(mutex_);
      ++requests_[index(kind)];
      script = kinds_[index(kind)];
    }
    // The completion a store hands back also records the decision, as a system would.
    auto answer = [this, kind, script, completion = std::move(completion)](
                      bool granted, std::optional<base::Error> error) {
      if (script.remember) {
        set_status(kind, granted ? AuthorizationStatus::full_access : AuthorizationStatus::denied);
      }
      completion(granted, std::move(error));
    };
    switch (script.answer) {
      case AccessAnswer::at_once:
        answer(script.granted, script.error);
        break;
      case AccessAnswer::other_thread: {
        std::lock_guard lock(mutex_);
        threads_.emplace_back([answer, script] { answer(script.granted, script.error); });
        break;
      }
      case AccessAnswer::held: {
        std::lock_guard lock(mutex_);
        held_.emplace_back(std::move(answer));
        changed_.notify_all();
        break;
      }
      case AccessAnswer::never: {
        std::lock_guard lock(mutex_);
        never_.emplace_back(std::move(answer));
        break;
      }
      case AccessAnswer::dropped:
        break;
    }
  }

  void fetch(calendar::ReminderCompletion completion) {
    std::lock_guard lock(mutex_);
    switch (fetch_answer) {
      case FetchAnswer::at_once:
        break;
      case FetchAnswer::held:
        held_fetches_.push_back(std::move(completion));
        return;
      case FetchAnswer::never:
        never_fetches_.push_back(std::move(completion));
        return;
    }
    if (fetch_gives_none) {
      completion(std::nullopt);
    } else {
      completion(reminders);
    }
  }

  void opened() {
    std::lock_guard lock(mutex_);
    ++opened_;
  }

  mutable std::mutex mutex_;  // guards the members below and the public item lists

 private:
  static std::size_t index(EntityKind kind) { return static_cast<std::size_t>(kind); }

  std::condition_variable changed_;
  std::array<KindScript, 2> kinds_{};
  std::array<int, 2> requests_{};
  int opened_ = 0;
  std::vector<AccessCompletion> held_;
  std::vector<AccessCompletion> never_;
  std::vector<calendar::ReminderCompletion> held_fetches_;
  std::vector<calendar::ReminderCompletion> never_fetches_;
  std::vector<std::thread> threads_;
};

class ScriptedStore final : public calendar::Store {
 public:
  explicit ScriptedStore(std::shared_ptr<Script> script) : script_(std::move(script)) {
    script_->opened();
  }

  AuthorizationStatus authorization_status(EntityKind kind) override {
    return script_->status(kind);
  }
  void request_full_access(EntityKind kind, AccessCompletion completion) override {
    script_->request(kind, std::move(completion));
  }

  std::vector<calendar::EventItem> events_matching(calendar::Date start,
                                                   calendar::Date end) override {
    std::lock_guard lock(script_->mutex_);
    script_->event_queries.emplace_back(start, end);
    std::vector<calendar::EventItem> found;
    for (const auto& event : script_->events) {
      if (event.start_date.unix_seconds < end.unix_seconds &&
          event.end_date.unix_seconds > start.unix_seconds) {
        found.push_back(event);
      }
    }
    return found;
  }
  void fetch_reminders(calendar::ReminderQuery query,
                       calendar::ReminderCompletion completion) override {
    {
      std::lock_guard lock(script_->mutex_);
      script_->reminder_queries.push_back(query);
    }
    script_->fetch(std::move(completion));
  }
  std::optional<calendar::EventItem> event_with_identifier(std::string_view id) override {
    std::lock_guard lock(script_->mutex_);
    for (const auto& event : script_->events) {
      if (event.event_identifier == id) return event;
    }
    return std::nullopt;
  }
  std::optional<calendar::CalendarItem> calendar_item_with_identifier(
      std::string_view id) override {
    std::lock_guard lock(script_->mutex_);
    for (const auto& event : script_->events) {
      if (event.calendar_item_identifier == id) return event;
    }
    for (const auto& reminder : script_->reminders) {
      if (reminder.calendar_item_identifier == id) return reminder;
    }
    return std::nullopt;
  }
  std::optional<std::string> default_calendar_for_new_events() override {
    std::lock_guard lock(script_->mutex_);
    return script_->default_calendar;
  }
  std::optional<std::string> default_calendar_for_new_reminders() override {
    std::lock_guard lock(script_->mutex_);
    return script_->default_calendar;
  }

  base::Result<base::Done> save_event(calendar::EventItem& event, calendar::Span) override {
    std::lock_guard lock(script_->mutex_);
    if (script_->refuse_saves) return *script_->refuse_saves;
    if (event.calendar_item_identifier.empty()) {
      event.calendar_item_identifier = "event-" + std::to_string(++script_->next_id);
      event.event_identifier = event.calendar_item_identifier;
    }
    script_->saved_events.push_back(event);
    upsert(script_->events, event);
    return base::Done{};
  }
  base::Result<base::Done> remove_event(const calendar::EventItem& event, calendar::Span) override {
    std::lock_guard lock(script_->mutex_);
    if (script_->refuse_removals) return *script_->refuse_removals;
    std::erase_if(script_->events, [&](const auto& stored) {
      return stored.calendar_item_identifier == event.calendar_item_identifier;
    });
    return base::Done{};
  }
  base::Result<base::Done> save_reminder(calendar::ReminderItem& reminder) override {
    std::lock_guard lock(script_->mutex_);
    if (script_->refuse_saves) return *script_->refuse_saves;
    if (reminder.calendar_item_identifier.empty()) {
      reminder.calendar_item_identifier = "reminder-" + std::to_string(++script_->next_id);
    }
    script_->saved_reminders.push_back(reminder);
    upsert(script_->reminders, reminder);
    return base::Done{};
  }
  base::Result<base::Done> remove_reminder(const calendar::ReminderItem& reminder) override {
    std::lock_guard lock(script_->mutex_);
    if (script_->refuse_removals) return *script_->refuse_removals;
    std::erase_if(script_->reminders, [&](const auto& stored) {
      return stored.calendar_item_identifier == reminder.calendar_item_identifier;
    });
    return base::Done{};
  }

 private:
  template <class Item>
  static void upsert(std::vector<Item>& items, const Item& item) {
    const auto found = std::find_if(items.begin(), items.end(), [&](const Item& stored) {
      return stored.calendar_item_identifier == item.calendar_item_identifier;
    });
    if (found == items.end()) {
      items.push_back(item);
    } else {
      *found = item;
    }
  }

  std::shared_ptr<Script> script_;
};

// An opener of scripted stores sharing `script`.
inline calendar::StoreOpener scripted_opener(std::shared_ptr<Script> script) {
  return [script] { return std::make_unique<ScriptedStore>(script); };
}

}  // namespace pavaro::bridge::testing
