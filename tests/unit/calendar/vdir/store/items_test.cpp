// Saving, finding and removing items: identifiers, texts and dates that are hard to store,
// files the store cannot read, and collections it cannot write.
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/unit/calendar/vdir/vdir_fixture.h"

namespace pavaro::calendar::vdir::testing {
namespace {

// These tests save, look up, change and remove events and reminders through a store on a scratch
// calendars folder, then check what the store returns and what the files hold. The builders make
// items without an identifier. A successful save fills one in on the caller's object, and later
// lookups, rewrites and removals use it. Where a value has to come from disk, the test calls
// open() again instead of asking the store that saved it. Refused operations are checked twice:
// for their error text, and for leaving files and identifiers as they were.
EventItem new_event(std::string title, double start, double end) {
  EventItem event;
  event.title = std::move(title);
  event.start_date = Date{start};
  event.end_date = Date{end};
  event.calendar = default_event_collection;
  return event;
}

ReminderItem new_reminder(std::string title) {
  ReminderItem reminder;
  reminder.title = std::move(title);
  reminder.calendar = default_reminder_collection;
  return reminder;
}

// The callback writes into a local by reference, so this works only because fetch_reminders runs
// it before returning. A fetch that yields no list becomes an empty vector, so callers check the
// size before they index.
std::vector<ReminderItem> fetch(Store& store, ReminderQuery query) {
  std::vector<ReminderItem> got;
  store.fetch_reminders(query, [&](std::optional<std::vector<ReminderItem>> reminders) {
    got = std::move(reminders).value_or(std::vector<ReminderItem>{});
  });
  return got;
}

TEST_F(VdirTest, TextsComeBackAsTheyWereSaved) {
  // Each entry strains a different part of storing text: escaping, line breaks, control bytes,
  // multi-byte characters. The NUL entry passes its length, 12, because a plain literal would end
  // at the NUL after four characters.
  const std::vector<std::string> texts = {
      "plain",
      "quote \" and 'single' and \\ backslash",
      "line one\nline two\r\nline three",
      "lone\rreturn, tab\t, bell\a, delete\x7f",
      std::string("NUL \0 inside", 12),
      "comma, semicolon; colon: end",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text, split over two lines
      "emoji \xF0\x9F\x8E\x89 and family "
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
      "right-to-left \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
      std::string(40, 'x') +
          std::string(30, '\xE2'),  // not valid UTF-8 on purpose: stored as given
      [] {
        std::string long_text;
        // Each round adds a 4-byte and a 2-byte character, 360 bytes in all. That is well past the
        // 75 octets iCalendar recommends for a line, so a fold that split a character and was not
        // undone exactly would show here.
        for (int i = 0; i < 60; ++i) long_text += "\xF0\x9F\x8E\x89\xC3\xA9";
        return long_text;
      }(),
      "",
  };
  auto store = open();
  double start = 1736157600;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EventItem event = new_event(text, start, start + 60);
    event.location = text;
    ASSERT_TRUE(store->save_event(event, Span::this_event));
    ReminderItem reminder = new_reminder(text);
    ASSERT_TRUE(store->save_reminder(reminder));

    // The lookup goes through a newly opened store, so the text must have survived the file. The
    // identifier can be dereferenced because the successful save has set it.
    const auto found = open()->event_with_identifier(*event.event_identifier);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, text);
    // An empty location may come back as no location at all; both count as equal to the empty
    // text.
    EXPECT_EQ(found->location.value_or(""), text);
    const auto item = open()->calendar_item_with_identifier(reminder.calendar_item_identifier);
    ASSERT_TRUE(item && std::holds_alternative<ReminderItem>(*item));
    EXPECT_EQ(std::get<ReminderItem>(*item).title, text);
    // Events last a minute and start an hour apart, so no two of them overlap.
    start += 3600;
  }
}

TEST_F(VdirTest, WhatNoFileCanHoldIsRefusedAndNothingIsWritten) {
  struct Case {
    const char* name;
    EventItem event;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN compares false with everything, so a plain "end before start" check would let the first
  // case through. A start of -1e13 seconds lies over 300,000 years before 1970, far outside the
  // four-digit years a calendar file can write.
  const std::vector<Case> cases = {
      {"not a number", new_event("nan", nan, 0)},
      {"after year 9999", new_event("huge", 0, 1e300)},
      {"before year 1", new_event("early", -1e13, 0)},
      {"end before start", new_event("backwards", 60, 0)},
  };
  auto store = open();
  // Each case is copied because the list is const, while save_event may write an identifier into
  // the event it is given.
  for (Case item : cases) {
    SCOPED_TRACE(item.name);
    const auto refused = store->save_event(item.event, Span::this_event);
    ASSERT_FALSE(refused);
    // Only the shared beginning is compared, since the reason after it may differ from case to
    // case.
    EXPECT_TRUE(
        refused.error().text.starts_with("Could not save to calendar \u201cCalendar\u201d: "))
        << refused.error().text;
  }
  // The range reaches about 31,000 years either way, so a stored "huge", "early" or "backwards"
  // event would have a date inside it.
  EXPECT_TRUE(store->events_matching(Date{-1e12}, Date{1e12}).empty());
}

TEST_F(VdirTest, DatesBeforeTheEpochAndFractionsOfSeconds) {
  auto store = open();
  // Events keep whole seconds: the fraction is cut towards the past.
  EventItem moon = new_event("moon", -14184000.75, -14184000.0 + 3600.25);
  ASSERT_TRUE(store->save_event(moon, Span::this_event));
  const auto found = open()->event_with_identifier(*moon.event_identifier);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->start_date.unix_seconds, -14184001.0);
  EXPECT_EQ(found->end_date.unix_seconds, -14184000.0 + 3600);
  // The one-second range begins after the event's start, so the event is found because it is still
  // running, not because it starts there.
  EXPECT_EQ(open()->events_matching(Date{-14184000}, Date{-14184000 + 1}).size(), 1U);
}

TEST_F(VdirTest, IdentifiersAreStableAndUniqueAcrossCollections) {
  const std::string body =
      "BEGIN:VEVENT\nUID:same\nSUMMARY:%\nDTSTART:20250106T100000Z\nDTEND:20250106T110000Z\nEND:"
      "VEVENT\n";
  // Both collections hold the same file name and the same UID, so neither alone can tell the two
  // events apart.
  put("calendar", "same.ics",
      "BEGIN:VEVENT\nUID:same\nSUMMARY:Home\nDTSTART:20250106T100000Z\nEND:VEVENT\n");
  put("work", "same.ics",
      "BEGIN:VEVENT\nUID:same\nSUMMARY:Work\nDTSTART:20250106T100000Z\nEND:VEVENT\n");
  // 1736157600 is 2025-01-06T10:00:00Z, the start of both events. Listing through two separate
  // stores shows whether identifiers and order depend on a single opening.
  const auto first = open()->events_matching(Date{1736157600}, Date{1736157601});
  const auto again = open()->events_matching(Date{1736157600}, Date{1736157601});
  ASSERT_EQ(first.size(), 2U);
  ASSERT_EQ(again.size(), 2U);
  EXPECT_NE(first[0].event_identifier, first[1].event_identifier);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].event_identifier, again[i].event_identifier);
    const auto found = open()->event_with_identifier(*first[i].event_identifier);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, first[i].title);
  }
}

TEST_F(VdirTest, IdentifiersNeverReachOutsideTheirCollection) {
  // A file beside the root and one in a dot folder that a crafted identifier could aim at.
  write_text(folder_.path() / "outside.ics",
             calendar_text("BEGIN:VTODO\nUID:o\nSUMMARY:outside\nEND:VTODO\n"));
  put(".hidden", "secret.ics", "BEGIN:VTODO\nUID:h\nSUMMARY:hidden\nEND:VTODO\n");
  auto store = open();
  ReminderItem kept = new_reminder("kept");
  ASSERT_TRUE(store->save_reminder(kept));
  // A valid identifier is the collection's folder, a slash and the file name without ".ics". The
  // last three entries vary one that exists, so a lookup that tidied its input would wrongly find
  // "kept". The entry with a NUL passes its length, 13, to keep the "y" after it.
  const std::vector<std::string> identifiers = {
      "",
      "/",
      "//",
      "..",
      "../outside",
      "reminders/../../outside",
      "reminders/..",
      "..//outside",
      ".hidden/secret",
      "reminders/.",
      std::string("reminders/x\0y", 13),
      std::string(100000, 'a'),
      "reminders/" + std::string(5000, '/'),
      kept.calendar_item_identifier + "/extra",
      kept.calendar_item_identifier + ".ics",
      "/" + kept.calendar_item_identifier,
  };
  for (const std::string& identifier : identifiers) {
    // Some identifiers run to thousands of characters, so the trace shows only the first 60.
    SCOPED_TRACE(identifier.substr(0, 60));
    EXPECT_FALSE(store->calendar_item_with_identifier(identifier));
    EXPECT_FALSE(store->event_with_identifier(identifier));
    ReminderItem crafted = new_reminder("crafted");
    crafted.calendar_item_identifier = identifier;
    EXPECT_TRUE(store->remove_reminder(crafted));  // names nothing: nothing to remove
    // An empty identifier marks an item not saved yet. Saving it would create a second reminder
    // and break the count at the end.
    if (!identifier.empty()) {
      EXPECT_FALSE(store->save_reminder(crafted));  // names nothing: refused
    }
  }
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "outside.ics"));
  EXPECT_TRUE(std::filesystem::exists(root() / ".hidden" / "secret.ics"));
  // One reminder left, still titled "kept", shows that no crafted removal or save reached the real
  // item.
  const auto open_reminders = fetch(*store, IncompleteReminders{});
  ASSERT_EQ(open_reminders.size(), 1U);
  EXPECT_EQ(open_reminders[0].title, "kept");
}

TEST_F(VdirTest, UnreadableFilesAreSkippedAndNeverRewritten) {
  const std::vector<std::pair<std::string, std::string>> broken = {
      {"empty.ics", ""},
      {"garbage.ics", "this is not a calendar\n\x01\x02\xff"},
      {"no-start.ics", calendar_text("BEGIN:VEVENT\nUID:x\nSUMMARY:no start\nEND:VEVENT\n")},
      {"journal.ics", calendar_text("BEGIN:VJOURNAL\nUID:j\nEND:VJOURNAL\n")},
      {"cut.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:2025"},
  };
  // The bytes are written exactly as listed, so the same strings can be compared with the files at
  // the end.
  for (const auto& [name, text] : broken) write_text(root() / "calendar" / name, text);
  put("calendar", "good.ics",
      "BEGIN:VEVENT\nUID:g\nSUMMARY:good\nDTSTART:20250106T100000Z\nEND:VEVENT\n");
  auto store = open();
  EventItem added = new_event("added", 1736157600, 1736157660);
  ASSERT_TRUE(store->save_event(added, Span::this_event));
  const auto events = store->events_matching(Date{0}, Date{2e9});
  ASSERT_EQ(events.size(), 2U);
  // The store has to add and remove items in a folder that also holds files it cannot read. Both
  // listed events go, and the broken files must outlast that.
  for (const EventItem& event : events) {
    ASSERT_TRUE(store->remove_event(event, Span::this_event));
  }
  EXPECT_TRUE(store->events_matching(Date{0}, Date{2e9}).empty());
  for (const auto& [name, text] : broken) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_text(root() / "calendar" / name), text);
    // Dropping the last four characters turns "cut.ics" into "calendar/cut", the identifier the
    // file would have if it were readable.
    EXPECT_FALSE(
        store->calendar_item_with_identifier("calendar/" + name.substr(0, name.size() - 4)));
  }
}

TEST_F(VdirTest, ACollectionThatCannotBeWrittenRefusesWithAReadableReason) {
  auto store = open();
  // Root may write anywhere, so the collection is made a plain file instead of read-only.
  std::filesystem::remove_all(root() / "reminders");
  write_text(root() / "reminders", "not a folder");
  ReminderItem reminder = new_reminder("lost?");
  const auto refused = store->save_reminder(reminder);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "Could not save to calendar \u201creminders\u201d: Not a directory");
  // A refused save must leave the identifier empty, or the caller would take the reminder for one
  // that exists.
  EXPECT_TRUE(reminder.calendar_item_identifier.empty());

  ReminderItem without_calendar = new_reminder("nowhere");
  without_calendar.calendar.reset();
  ASSERT_FALSE(store->save_reminder(without_calendar));
  EXPECT_EQ(store->save_reminder(without_calendar).error().text, "No calendar has been set.");
}

TEST_F(VdirTest, ReminderCompletionRoundTripsAndBoundsTheCompletedFetch) {
  auto store = open();
  ReminderItem open_one = new_reminder("open");
  ASSERT_TRUE(store->save_reminder(open_one));
  ReminderItem done = new_reminder("done");
  done.completed = true;
  // The fraction must survive saving. Cut to whole seconds, the date would fall before the first
  // lower bound below, and "done" would be missing.
  done.completion_date = Date{1736157600.123456789};
  ASSERT_TRUE(store->save_reminder(done));

  // Each call reads through a new store and lists what was completed at or after `from`, with no
  // upper limit.
  const auto completed = [&](double from) {
    std::vector<std::string> titles;
    for (const ReminderItem& r : fetch(*open(), CompletedReminders{Date{from}, std::nullopt})) {
      titles.push_back(r.title);
    }
    return titles;
  };
  EXPECT_EQ(completed(1736157600.123456789),
            std::vector<std::string>{"done"});  // boundary included
  EXPECT_EQ(completed(1736157600.2), std::vector<std::string>{});
  EXPECT_EQ(completed(1736157600 - 86400), std::vector<std::string>{"done"});

  const auto listed = fetch(*open(), CompletedReminders{Date{0}, std::nullopt});
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].completion_date, Date{1736157600.123456789});
  // The test never set a creation date, so the store must have added it when saving.
  ASSERT_TRUE(listed[0].creation_date);

  // Reopened: open again, no completion date; the file keeps what it had besides.
  ReminderItem reopened = listed[0];
  set_completed(reopened, false);
  ASSERT_TRUE(store->save_reminder(reopened));
  const auto open_now = fetch(*open(), IncompleteReminders{});
  // Two open reminders mean the reopened one moved back beside "open" instead of staying completed
  // or being duplicated.
  ASSERT_EQ(open_now.size(), 2U);
  EXPECT_EQ(open_now[1].creation_date, listed[0].creation_date);
  EXPECT_FALSE(open_now[1].completion_date);
}

TEST_F(VdirTest, RemindersOfOtherToolsWithoutDates) {
  put("tasks", "a.ics", "BEGIN:VTODO\nUID:a\nSUMMARY:status only\nSTATUS:COMPLETED\nEND:VTODO\n");
  put("tasks", "b.ics",
      "BEGIN:VTODO\nUID:b\nSUMMARY:date in a zone\nCOMPLETED;TZID=Europe/Berlin:20250106T110000\n"
      "STATUS:COMPLETED\nEND:VTODO\n");
  put("tasks", "c.ics", "BEGIN:VTODO\nUID:c\nSUMMARY:reopened\nSTATUS:NEEDS-ACTION\nEND:VTODO\n");
  auto store = open();
  const auto open_ones = fetch(*store, IncompleteReminders{});
  ASSERT_EQ(open_ones.size(), 1U);
  EXPECT_EQ(open_ones[0].title, "reopened");
  EXPECT_FALSE(open_ones[0].creation_date);
  // A completed reminder without a date is listed even though the query has a lower bound; leaving
  // it out would hide it from both kinds of listing. 11:00 in Berlin in January is 10:00 UTC,
  // which is exactly the bound 1736157600.
  const auto completed = fetch(*store, CompletedReminders{Date{1736157600}, std::nullopt});
  ASSERT_EQ(completed.size(), 2U);
  EXPECT_FALSE(completed[0].completion_date);
  EXPECT_EQ(completed[1].completion_date, Date{1736157600});
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing

namespace pavaro::calendar::vdir::testing {
namespace {

TEST_F(VdirTest, AFileWithLinesTheStoreCannotReadIsListedButNotRewritten) {
  put("reminders", "partly.ics",
      "BEGIN:VTODO\nUID:p\nSUMMARY:partly readable\nDUE:not-a-date\nX-OTHER;A=b:kept\nEND:VTODO\n");
  // The file is read back before the save, so the last check compares all its bytes, including the
  // bad DUE line and the unknown property.
  const std::string before = read_text(root() / "reminders" / "partly.ics");
  auto store = open();
  std::vector<ReminderItem> listed;
  store->fetch_reminders(IncompleteReminders{}, [&](auto got) { listed = std::move(*got); });
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].title, "partly readable");
  // The change is made only in memory; the refusal must come from the save, since writing the file
  // again could lose the line that was not understood.
  set_completed(listed[0], true);
  const auto refused = store->save_reminder(listed[0]);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text.starts_with("Could not save to calendar"))
      << refused.error().text;
  EXPECT_EQ(read_text(root() / "reminders" / "partly.ics"), before);
}

}  // namespace
}  // namespace pavaro::calendar::vdir::testing
