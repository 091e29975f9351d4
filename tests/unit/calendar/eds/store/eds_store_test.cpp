// The store on a real Evolution Data Server: every operation through the bridge's dispatch,
// and EDS's own API as the other program that made or reads back each item.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "calendar/default_store.h"
#include "calendar/privacy/privacy_gate.h"
#include "calendar/store_choice.h"
#include "tests/unit/calendar/eds/eds_fixture.h"

namespace pavaro::calendar::eds::testing {
namespace {

using nlohmann::json;

// Checks that events and reminders pass intact between dispatch and the server in both directions:
// items added through dispatch are read back as iCalendar text by the peer, and items the peer
// creates are listed through dispatch. Identifiers tie the two sides together: a source's uid, a
// slash and the item's escaped UID, followed for an occurrence of a series by its original start.
// The tests count whole listings, so they depend on starting with an empty server. Dispatch takes
// times in milliseconds, while Date values given straight to a store are in seconds.
bool any_contains(const json& texts, const std::string& part) {
  // A null answer, which peer gives when its program fails, iterates as an empty list, so the
  // result is then false.
  for (const auto& text : texts) {
    if (text.get<std::string>().find(part) != std::string::npos) return true;
  }
  return false;
}

// Follows one event through its whole life: added and listed by dispatch, read back by the peer,
// found again over a second connection, then deleted. The wide range at the start (1970 to 2100)
// proves the calendars empty, so the later counts of one can only mean this event.
TEST_F(EdsTest, EventsAreAddedListedAndDeletedInTheDefaultCalendar) {
  EXPECT_EQ(call("events", R"({"from":0,"to":4102444800000})").text, "[]");
  const json added = ok("add_event", R"({"title":"Lunch","start":1746090000000,)"
                                     R"("end":1746093600000,"loc":"Café"})");
  ASSERT_EQ(added.size(), 1U);
  const std::string id = added["id"];
  const std::string calendar = peer({"defaults"})["calendar"];
  EXPECT_TRUE(id.starts_with(calendar + "/")) << id;

  const json listed = events_of_2025();
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["title"], "Lunch");
  EXPECT_EQ(listed[0]["loc"], "Café");
  EXPECT_EQ(listed[0]["start"], 1746090000000.0);
  EXPECT_EQ(listed[0]["end"], 1746093600000.0);
  EXPECT_EQ(listed[0]["allDay"], false);
  // Outside the range: nothing.
  EXPECT_EQ(call("events", R"({"from":1748736000000,"to":1767225600000})").text, "[]");

  // Read back through EDS's own API.
  const json objects = peer({"objects", calendar, "events"});
  ASSERT_EQ(objects.size(), 1U);
  EXPECT_TRUE(any_contains(objects, "SUMMARY:Lunch"));
  // 1746090000000 ms is 2025-05-01 09:00 UTC, so the stored text must carry that same instant,
  // with the Z that marks UTC.
  EXPECT_TRUE(any_contains(objects, "DTSTART:20250501T090000Z"));

  // The same identifier from a new connection, as after a restart.
  auto again = EdsConnection::connect();
  ASSERT_TRUE(again);
  EdsStore restarted(*again, nullptr);
  // The store is called directly here, so the bounds of 2025 are in seconds: 1735689600 rather
  // than the 1735689600000 that dispatch takes.
  const auto events = restarted.events_matching(Date{1735689600}, Date{1767225600});
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].event_identifier, id);

  EXPECT_EQ(call("del_event", json{{"id", id}}.dump()).text, "{}");
  EXPECT_EQ(events_of_2025().size(), 0U);
  EXPECT_EQ(peer({"objects", calendar, "events"}).size(), 0U);
  // Once more, and with identifiers that name nothing: not a failure.
  for (const std::string& gone : {id, std::string(), std::string("x"), calendar + "/none",
                                  std::string("no-such-source/item")}) {
    // The names cover an item already deleted, an empty identifier, one without a slash, an
    // unknown item in a real calendar and an unknown source. Each must answer as a successful
    // deletion does.
    EXPECT_EQ(call("del_event", json{{"id", gone}}.dump()).text, "{}") << gone;
  }
}

// Takes two reminders through opposite changes: the open one is completed and the completed one
// reopened, so their places in the listing swap. That shows the order follows the present state
// and not the order of creation.
TEST_F(EdsTest, RemindersAreAddedCompletedReopenedAndDeletedInTheDefaultList) {
  const std::string open_id = ok("add_rem", R"({"title":"Buy milk"})")["id"];
  const std::string done_id = ok("add_rem", R"({"title":"Pay rent","done":true})")["id"];
  const std::string tasks = peer({"defaults"})["tasks"];
  EXPECT_TRUE(open_id.starts_with(tasks + "/")) << open_id;

  json listed = ok("reminders", "{}");
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_EQ(listed[0]["id"], open_id);  // open ones first
  EXPECT_EQ(listed[0]["done"], 0.0);
  // 1.7e12 ms falls in November 2023. A current time in milliseconds passes, while one in seconds,
  // about 1.7e9, or the 0 that means not done would fail.
  EXPECT_GT(listed[0]["made"].get<double>(), 1.7e12);
  EXPECT_EQ(listed[1]["id"], done_id);
  EXPECT_GT(listed[1]["done"].get<double>(), 1.7e12);
  // Completed before `since`: left out; open ones stay.
  listed = ok("reminders", R"({"since":4102444800000})");
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["id"], open_id);

  EXPECT_EQ(call("set_rem", json{{"id", open_id}, {"done", true}}.dump()).text, "{}");
  EXPECT_EQ(call("set_rem", json{{"id", done_id}}.dump()).text, "{}");  // reopened
  listed = ok("reminders", "{}");
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_EQ(listed[0]["id"], done_id);
  EXPECT_EQ(listed[0]["done"], 0.0);
  EXPECT_GT(listed[1]["done"].get<double>(), 1.7e12);

  const json objects = peer({"objects", tasks, "tasks"});
  EXPECT_TRUE(any_contains(objects, "STATUS:COMPLETED"));
  EXPECT_TRUE(any_contains(objects, "SUMMARY:Buy milk"));
  // Each reminder was changed once after it was made, and such a change must raise the item's
  // sequence number, by which iCalendar programs tell a newer revision from an older one.
  EXPECT_TRUE(any_contains(objects, "SEQUENCE:1"));

  EXPECT_EQ(call("del_rem", json{{"id", open_id}}.dump()).text, "{}");
  EXPECT_EQ(call("del_rem", json{{"id", open_id}}.dump()).text, "{}");
  EXPECT_EQ(ok("reminders", "{}").size(), 1U);
  EXPECT_EQ(peer({"objects", tasks, "tasks"}).size(), 1U);
  // An event's identifier is no reminder: left alone.
  const std::string event_id = ok("add_event", R"({"title":"E","start":1746090000000,)"
                                               R"("end":1746093600000})")["id"];
  // The identifier is well formed and names a real item, so only the item's kind can stop the
  // change. The event count below shows that neither call removed it.
  EXPECT_EQ(call("set_rem", json{{"id", event_id}, {"done", true}}.dump()).text, "{}");
  EXPECT_EQ(call("del_rem", json{{"id", event_id}}.dump()).text, "{}");
  EXPECT_EQ(events_of_2025().size(), 1U);
}

// The reverse direction: the peer writes the items, with a named time zone and a UID holding a
// slash, and dispatch must turn them into UTC milliseconds and identifiers that it accepts back,
// as the deletion at the end proves.
TEST_F(EdsTest, ItemsMadeThroughEdsAreListedThroughDispatch) {
  const std::string calendar = peer({"defaults"})["calendar"];
  peer({"create", calendar, "events",
        component({"BEGIN:VEVENT", "UID:peer-event@example.org", "DTSTAMP:20250101T000000Z",
                   "DTSTART;TZID=Europe/Berlin:20250501T110000",
                   "DTEND;TZID=Europe/Berlin:20250501T120000", "SUMMARY:Made elsewhere",
                   "LOCATION:Berlin", "END:VEVENT"})});
  peer({"create", "default", "tasks",
        component({"BEGIN:VTODO", "UID:peer/task", "DTSTAMP:20250101T000000Z",
                   "CREATED:20250102T000000Z", "SUMMARY:Task elsewhere", "END:VTODO"})});

  const json events = events_of_2025();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0]["title"], "Made elsewhere");
  EXPECT_EQ(events[0]["loc"], "Berlin");
  EXPECT_EQ(events[0]["start"], 1746090000000.0);  // 11:00 in Berlin is 09:00 UTC
  EXPECT_EQ(events[0]["id"], calendar + "/peer-event@example.org");

  const json reminders = ok("reminders", "{}");
  ASSERT_EQ(reminders.size(), 1U);
  EXPECT_EQ(reminders[0]["title"], "Task elsewhere");
  // This is 2025-01-02 00:00 UTC, the CREATED line. DTSTAMP is a day earlier, so a store that took
  // the wrong property would fail here.
  EXPECT_EQ(reminders[0]["made"], 1735776000000.0);
  const std::string id = reminders[0]["id"];
  // An unescaped slash would read as the separator before an occurrence's start, as in
  // weekly/20250113T100000Z.
  EXPECT_TRUE(id.ends_with("/peer%2Ftask")) << id;  // a slash in a UID is escaped
  EXPECT_EQ(call("del_rem", json{{"id", id}}.dump()).text, "{}");
  EXPECT_EQ(ok("reminders", "{}").size(), 0U);
}

TEST_F(EdsTest, TheProgramsReachEdsThroughTheBackEndsModule) {
  // What the application and pavaro-cli open when EDS is chosen: the store of the module they
  // load for it, whose copy of our code has a connection of its own.
  const std::string calendar = peer({"defaults"})["calendar"];
  peer({"create", calendar, "events",
        component({"BEGIN:VEVENT", "UID:through-module", "DTSTAMP:20250101T000000Z",
                   "DTSTART:20250601T100000Z", "DTEND:20250601T110000Z", "SUMMARY:Seen by both",
                   "END:VEVENT"})});
  const PrivacyGate gate(default_decisions_path(), nullptr);
  // The decision is recorded at the default path before the listing runs, so the store opened
  // below starts with full access to events already decided.
  ASSERT_TRUE(gate.remember(EntityKind::events, AuthorizationStatus::full_access));
  StoreChoice choice;
  choice.kind = StoreKind::eds;
  bridge::BridgeSettings through_module;
  through_module.open_store = default_store_opener(nullptr, choice, StoreUse::one_call);
  const bridge::Reply listed =
      bridge::dispatch("events", R"({"from":1735689600000,"to":1767225600000})", through_module);
  ASSERT_TRUE(listed.ok) << listed.text;
  const json events = json::parse(listed.text);
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0]["title"], "Seen by both");
  EXPECT_EQ(events[0]["id"], calendar + "/through-module");

  const auto description = describe_store(choice);
  ASSERT_TRUE(description) << description.error().text;
  EXPECT_EQ(description->store, "Evolution Data Server");
  EXPECT_TRUE(std::any_of(description->collections.begin(), description->collections.end(),
                          [&](const CollectionDescription& c) { return c.id == calendar; }));
}

// The automatic choice asks the session bus whether EDS's registry is there, as this test's own
// bus, where it starts by activation, says it is.
TEST_F(EdsTest, TheAutomaticChoiceAsksTheSessionBus) {
  // The path names a file that this test does not make, so the choice has to come from asking the
  // bus and not from a saved setting.
  const StoreChoice choice = choose_store(default_setting_path().parent_path() / "none.json");
  EXPECT_EQ(choice.kind, StoreKind::eds) << choice.reason;
  EXPECT_EQ(choice.reason, "its source registry answers on the session bus");
}

// Five weekly starts come from the rule: 6, 13, 20 and 27 January and 3 February 2025, at 10:00
// UTC. The peer moves the 13th to 1 March and removes the 20th, which leaves four events. Dispatch
// then deletes the 27th and the moved one, which leaves two.
TEST_F(EdsTest, SeriesWithAMovedAndADeletedOccurrence) {
  const std::string calendar = peer({"defaults"})["calendar"];
  peer({"create", calendar, "events",
        component({"BEGIN:VEVENT", "UID:weekly", "DTSTAMP:20250101T000000Z",
                   "DTSTART:20250106T100000Z", "DTEND:20250106T110000Z", "SUMMARY:Weekly",
                   "RRULE:FREQ=WEEKLY;COUNT=5", "END:VEVENT"})});
  // The second occurrence moved to March, the third deleted, both through EDS.
  peer({"modify-this", calendar,
        component({"BEGIN:VEVENT", "UID:weekly", "DTSTAMP:20250101T000000Z",
                   "RECURRENCE-ID:20250113T100000Z", "DTSTART:20250301T100000Z",
                   "DTEND:20250301T110000Z", "SUMMARY:Moved", "END:VEVENT"})});
  peer({"remove-this", calendar, "weekly", "20250120T100000Z"});

  json events = events_of_2025();
  std::vector<double> starts;
  for (const auto& event : events) starts.push_back(event["start"]);
  // In UTC these are 6 January, 27 January, 3 February and 1 March, each at 10:00. The moved
  // occurrence comes last because the listing sorts by actual start.
  EXPECT_EQ(starts, (std::vector<double>{1736157600000.0, 1737972000000.0, 1738576800000.0,
                                         1740823200000.0}));
  EXPECT_EQ(events[3]["title"], "Moved");
  // The daemon's range query misses the moved occurrence; the listing must not.
  events = ok("events", R"({"from":1740441600000,"to":1741564800000})");
  // The range is 25 February to 10 March, which holds the new start of the moved occurrence but
  // none of the starts the rule gives.
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0]["title"], "Moved");
  const std::string moved_id = events[0]["id"];
  // The identifier keeps the original start, 13 January, although the event now stands in March,
  // so moving an occurrence does not change how it is named.
  EXPECT_EQ(moved_id, calendar + "/weekly/20250113T100000Z");

  // Deleting one occurrence through dispatch: EDS records it, the rest stay.
  EXPECT_EQ(call("del_event", json{{"id", calendar + "/weekly/20250127T100000Z"}}.dump()).text,
            "{}");
  EXPECT_EQ(call("del_event", json{{"id", moved_id}}.dump()).text, "{}");
  events = events_of_2025();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0]["start"], 1736157600000.0);
  EXPECT_EQ(events[1]["start"], 1738576800000.0);
  const json objects = peer({"objects", calendar, "events"});
  EXPECT_TRUE(any_contains(objects, "EXDATE:20250127T100000Z"));
  EXPECT_FALSE(any_contains(objects, "SUMMARY:Moved"));
}

TEST_F(EdsTest, AReadOnlySourceIsRefusedWithAReadableErrorAndNothingIsLost) {
  const std::string personal = peer({"defaults"})["calendar"];
  const std::string kept = ok("add_event", R"({"title":"Kept","start":1746090000000,)"
                                           R"("end":1746093600000})")["id"];
  // The birthdays calendar is read-only; made the default, new events would go there.
  peer({"set-default-calendar", "birthdays"});
  // The registry tells this process of the new default a moment later, over the bus.
  for (int tries = 0; tries < 200; ++tries) {
    // Asks the same connection that the stores use, up to 200 times 50 ms, or ten seconds in all.
    // Without the wait, the event below could still go to the personal calendar and be accepted.
    if (connection_->default_source(SourceKind::calendar) == "birthdays") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(connection_->default_source(SourceKind::calendar), "birthdays");
  const bridge::Reply refused =
      call("add_event", R"({"title":"Lost?","start":1746090000000,"end":1746093600000})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            "The calendar \u201cBirthdays & Anniversaries\u201d is read-only, so nothing was "
            "changed in it.");
  const json events = events_of_2025();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0]["id"], kept);
  // Both calendars are counted through the peer: the refused event must neither reach the
  // birthdays calendar nor fall back to the personal one.
  EXPECT_EQ(peer({"objects", personal, "events"}).size(), 1U);
  EXPECT_EQ(peer({"objects", "birthdays", "events"}).size(), 0U);
}

// The calendar is listed once before it is removed, so the connection has already used it when it
// disappears. Afterwards listings skip it and deletions in it succeed quietly, but a save must
// fail, since the event would otherwise be lost unnoticed.
TEST_F(EdsTest, ASourceRemovedWhileRunningIsLeftOut) {
  const std::string work = peer({"new-calendar", "Work"})["uid"];
  peer({"create", work, "events",
        component({"BEGIN:VEVENT", "UID:work-1", "DTSTAMP:20250101T000000Z",
                   "DTSTART:20250501T090000Z", "DTEND:20250501T100000Z", "SUMMARY:At work",
                   "END:VEVENT"})});
  const std::string home = ok("add_event", R"({"title":"At home","start":1746093600000,)"
                                           R"("end":1746097200000})")["id"];
  json events = events_of_2025();  // the same connection throughout, as in a running application
  ASSERT_EQ(events.size(), 2U);
  // The event at work starts at 09:00 UTC and the one at home at 10:00, so the one at work is
  // listed first.
  EXPECT_EQ(events[0]["id"], work + "/work-1");

  peer({"remove-source", work});
  events = events_of_2025();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0]["id"], home);
  EXPECT_EQ(call("del_event", json{{"id", work + "/work-1"}}.dump()).text, "{}");
  // Saving into it is refused with a readable error.
  EventItem event;
  event.title = "Late";
  event.start_date = Date{1746090000};
  event.end_date = Date{1746093600};
  event.calendar = work;
  EdsStore store(connection_, nullptr);
  // Goes straight to the store because the event names its calendar itself, whereas the add_event
  // calls here leave the choice to the default.
  const auto saved = store.save_event(event, Span::this_event);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text, "The calendar no longer exists.");
}

TEST_F(EdsTest, SavingAnEventTheStoreCannotHoldGivesTheReason) {
  const bridge::Reply backwards =
      call("add_event", R"({"title":"x","start":1746093600000,"end":1746090000000})");
  // The start is 10:00 UTC and the end 09:00. The whole reply is compared, so it must be a failure
  // with exactly this text, and the empty listing below shows that nothing was stored first.
  EXPECT_EQ(backwards, bridge::Reply::failure("The start date must be before the end date."));
  EXPECT_EQ(events_of_2025().size(), 0U);
}

}  // namespace
}  // namespace pavaro::calendar::eds::testing
