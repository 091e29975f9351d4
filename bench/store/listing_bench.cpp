// Listing 10,000 events and 10,000 reminders through dispatch from a warm store (read once by
// an earlier call, as in a running application), on vdir and on Evolution Data Server side by
// side. Targets on a quiet development machine: at most 40 ms for each vdir listing, under
// 300 ms for 10,000 events on EDS; bench/store/cold_run measures the first listing of a
// process. The EDS half needs a session bus with EDS on it; run the bench under
// tests/unit/calendar/eds/isolated-session to give it an empty one of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/fault.h"
#include "calendar/eds/eds_store.h"
#include "calendar/privacy/privacy_gate.h"
#include "calendar/vdir/vdir_store.h"
#include "desktop/src/bridge/bridge.h"
#include "tests/support/allowing_prompter.h"
#include "tests/support/temporary_folder.h"

namespace {

using namespace pavaro;

// Sets both the number of items made and the smallest reply that list_on accepts, so the two
// change together.
constexpr int item_count = 10000;

using pavaro::testing::AllowingPrompter;

// Wraps one component in a calendar of its own, one item to a file. `component` must bring its own
// CRLF line ends, the last one included, or END:VCALENDAR would join its final line.
void write_file(const std::filesystem::path& path, const char* component) {
  std::ofstream out(path, std::ios::binary);
  out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
  out << component;
  out << "END:VCALENDAR\r\n";
}

// A store root with 10,000 events over 2025 and 10,000 reminders, half of them completed.
class Fixture {
 public:
  // Writes both folders in full before the store opener is set, so the first listing already finds
  // all the files.
  Fixture() {
    const std::filesystem::path root = folder_ / "calendars";
    std::filesystem::create_directories(root / "calendar");
    std::filesystem::create_directories(root / "reminders");
    for (int i = 0; i < item_count; ++i) {
      char day[16];
      // Days stop at 28, so the date exists in every month: i = 30 gives month 7 and day 3,
      // "20250703". The pairs repeat after 84 items, which spreads the events over 84 days.
      std::snprintf(day, sizeof day, "2025%02d%02d", 1 + i % 12, 1 + i % 28);
      char text[1024];
      // The hour is i % 24 and each event lasts half an hour, so none crosses midnight: i = 30
      // runs from 06:00 to 06:30 UTC.
      std::snprintf(text, sizeof text,
                    "BEGIN:VEVENT\r\nUID:event-%d\r\nDTSTAMP:20250101T000000Z\r\n"
                    "SUMMARY:Event %d with a title of ordinary length\r\nLOCATION:Room %d\r\n"
                    "DTSTART:%sT%02d0000Z\r\nDTEND:%sT%02d3000Z\r\nEND:VEVENT\r\n",
                    i, i, i, day, i % 24, day, i % 24);
      write_file(root / "calendar" / ("event-" + std::to_string(i) + ".ics"), text);
      // Odd numbers are completed and even ones open, which gives 5,000 of each.
      if (i % 2 == 1) {
        std::snprintf(
            text, sizeof text,
            "BEGIN:VTODO\r\nUID:reminder-%d\r\nDTSTAMP:20250101T000000Z\r\nCREATED:%sT080000Z\r\n"
            "SUMMARY:Reminder %d to do something\r\nSTATUS:COMPLETED\r\nCOMPLETED:%sT090000Z\r\n"
            "END:VTODO\r\n",
            i, day, i, day);
      } else {
        std::snprintf(
            text, sizeof text,
            "BEGIN:VTODO\r\nUID:reminder-%d\r\nDTSTAMP:20250101T000000Z\r\nCREATED:%sT080000Z\r\n"
            "SUMMARY:Reminder %d to do something\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\n",
            i, day, i);
      }
      write_file(root / "reminders" / ("reminder-" + std::to_string(i) + ".ics"), text);
    }
    // Files changed in the last moments are compared by content on every call; a warm store
    // in use holds files older than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    auto gate = std::make_shared<calendar::PrivacyGate>(folder_ / "access.json",
                                                        std::make_shared<AllowingPrompter>());
    // `root` is a local of this constructor, so the opener captures it by value. The gate is
    // shared by every store the opener makes.
    settings_.open_store = [root, gate]() -> std::unique_ptr<calendar::Store> {
      return std::make_unique<calendar::vdir::VdirStore>(root, gate);
    };
  }
  // folder_ refers into this object's own scratch_, so a copy would go on pointing at the folder
  // of the original.
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  const bridge::BridgeSettings& settings() const { return settings_; }

 private:
  // Must stay above folder_: members are initialised in the order they are declared, and folder_
  // binds to the path held here.
  pavaro::testing::TemporaryFolder scratch_{"pavaro-bench"};
  const std::filesystem::path& folder_ = scratch_.path();
  bridge::BridgeSettings settings_;
};

// Built on first use and then shared by both vdir benchmarks, so a run filtered to the EDS ones
// neither writes the 20,000 files nor waits for them to age.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// The same 10,000 events and reminders in the default calendar and task list of EDS.
class EdsFixture {
 public:
  // A failed connection is kept as text, because a constructor has no result to return; the EDS
  // benchmarks read problem() before they use the settings.
  EdsFixture() {
    auto connection = calendar::eds::EdsConnection::connect();
    if (!connection) {
      problem_ = connection.error().text;
      return;
    }
    fill(**connection, calendar::eds::SourceKind::calendar, true);
    fill(**connection, calendar::eds::SourceKind::task_list, false);
    // All stores opened through these settings share this one connection, unlike those of
    // BM_ListEventsEdsFirst, which connects anew each time.
    settings_.open_store = [connection = *connection]() -> std::unique_ptr<calendar::Store> {
      return std::make_unique<calendar::eds::EdsStore>(connection, nullptr);
    };
  }
  const bridge::BridgeSettings& settings() const { return settings_; }
  const std::string& problem() const { return problem_; }

 private:
  // Builds all components in memory and hands them to EDS in one call. Without a default source or
  // a client it returns early and adds nothing; list_on's size check is what notices a short
  // listing.
  void fill(calendar::eds::EdsConnection& connection, calendar::eds::SourceKind kind, bool events) {
    const auto source = connection.default_source(kind);
    if (!source) return;
    auto client = connection.client(*source, kind);
    if (!client) return;
    GSList* components = nullptr;
    for (int i = 0; i < item_count; ++i) {
      char day[16];
      std::snprintf(day, sizeof day, "2025%02d%02d", 1 + i % 12, 1 + i % 28);
      char text[1024];
      if (events) {
        std::snprintf(text, sizeof text,
                      "BEGIN:VEVENT\r\nUID:event-%d\r\nDTSTAMP:20250101T000000Z\r\n"
                      "SUMMARY:Event %d with a title of ordinary length\r\nLOCATION:Room %d\r\n"
                      "DTSTART:%sT%02d0000Z\r\nDTEND:%sT%02d3000Z\r\nEND:VEVENT\r\n",
                      i, i, i, day, i % 24, day, i % 24);
      } else {
        std::snprintf(text, sizeof text,
                      "BEGIN:VTODO\r\nUID:reminder-%d\r\nDTSTAMP:20250101T000000Z\r\n"
                      "CREATED:%sT080000Z\r\nSUMMARY:Reminder %d to do something\r\n%s"
                      "END:VTODO\r\n",
                      i, day, i,
                      i % 2 == 1 ? "STATUS:COMPLETED\r\nCOMPLETED:20250301T090000Z\r\n"
                                 : "STATUS:NEEDS-ACTION\r\n");
      }
      // Prepending takes constant time, where appending would walk the whole list for each of the
      // 10,000 items. The list ends up in reverse order.
      components = g_slist_prepend(components, i_cal_component_new_from_string(text));
    }
    e_cal_client_create_objects_sync(client->get(), components, E_CAL_OPERATION_FLAG_NONE, nullptr,
                                     nullptr, nullptr);
    // Frees the list cells and drops the reference held on each component, which this function
    // still owns after the call.
    g_slist_free_full(components, g_object_unref);
  }

  bridge::BridgeSettings settings_;
  std::string problem_;
};

EdsFixture& eds_fixture() {
  static EdsFixture instance;
  return instance;
}

// Makes one untimed call first, which warms the store and proves that the listing is worth timing.
void list_on(benchmark::State& state, const bridge::BridgeSettings& settings, std::string_view op,
             std::string_view arg) {
  const bridge::Reply warm = bridge::dispatch(op, arg, settings);
  // 10,000 items at 40 bytes each make 400,000 bytes, so a successful but empty or badly cut reply
  // is turned down rather than timed as a very fast listing.
  if (!warm.ok || warm.text.size() < item_count * 40) {
    state.SkipWithError("the listing did not give every item");
    return;
  }
  for (auto _ : state) {
    // The reply is destroyed at the end of each pass, so freeing its text is part of the measured
    // time.
    bridge::Reply reply = bridge::dispatch(op, arg, settings);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["items"] = item_count;
}

// The first call builds the fixture while evaluating the argument, before list_on reaches its
// timed loop.
void list(benchmark::State& state, std::string_view op, std::string_view arg) {
  list_on(state, fixture().settings(), op, arg);
}

// Without a usable session bus the benchmark is reported as skipped with the connection's error,
// and the vdir ones can still run.
void list_eds(benchmark::State& state, std::string_view op, std::string_view arg) {
  if (!eds_fixture().problem().empty()) {
    state.SkipWithError(eds_fixture().problem().c_str());
    return;
  }
  list_on(state, eds_fixture().settings(), op, arg);
}

void BM_ListEvents(benchmark::State& state) {
  // The bounds are milliseconds since 1970; the upper one falls in 2033, so every event of 2025 is
  // inside.
  list(state, "events", R"({"from":0,"to":2000000000000})");
}
void BM_ListReminders(benchmark::State& state) {
  list(state, "reminders", "{}");
}
void BM_ListEventsEds(benchmark::State& state) {
  list_eds(state, "events", R"({"from":0,"to":2000000000000})");
}
void BM_ListRemindersEds(benchmark::State& state) {
  list_eds(state, "reminders", "{}");
}

// The first listing of a process: a new connection, every item read from the daemon.
void BM_ListEventsEdsFirst(benchmark::State& state) {
  // The fixture is needed here only for the items it puts into EDS; its connection and settings
  // are not used below.
  if (!eds_fixture().problem().empty()) {
    state.SkipWithError(eds_fixture().problem().c_str());
    return;
  }
  for (auto _ : state) {
    // Connecting happens inside the loop and so counts in the time. No warming call comes before
    // the dispatch, as one would fill what this benchmark wants empty.
    auto connection = calendar::eds::EdsConnection::connect();
    if (!connection) {
      state.SkipWithError(connection.error().text.c_str());
      return;
    }
    bridge::BridgeSettings settings;
    // The opener lives for one pass only, so the next pass cannot list through this connection.
    settings.open_store = [connection = *connection]() -> std::unique_ptr<calendar::Store> {
      return std::make_unique<calendar::eds::EdsStore>(connection, nullptr);
    };
    bridge::Reply reply = bridge::dispatch("events", R"({"from":0,"to":2000000000000})", settings);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["items"] = item_count;
}

BENCHMARK(BM_ListEvents)->Unit(benchmark::kMillisecond);
// The count is fixed at five, since each pass reads all items from the daemon again and the
// library would otherwise choose the number itself. Benchmarks run in the order registered, so in
// an unfiltered run this one causes EDS to be filled.
BENCHMARK(BM_ListEventsEdsFirst)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListEventsEds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListReminders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListRemindersEds)->Unit(benchmark::kMillisecond);

}  // namespace
