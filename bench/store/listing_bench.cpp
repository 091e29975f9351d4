// Listing 10,000 events and 10,000 reminders through dispatch from a warm vdir store (the
// files parsed once by an earlier call, as in a running application). Targets on the
// development machine: under 150 ms for each listing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "calendar/privacy/privacy_gate.h"
#include "calendar/vdir/vdir_store.h"
#include "desktop/src/apple/bridge.h"

namespace {

using namespace pavaro;

constexpr int item_count = 10000;

class AllowingPrompter final : public calendar::AccessPrompter {
 public:
  void ask(calendar::EntityKind /*kind*/, calendar::PromptAnswer answer) override { answer(true); }
};

void write_file(const std::filesystem::path& path, const char* component) {
  std::ofstream out(path, std::ios::binary);
  out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
  out << component;
  out << "END:VCALENDAR\r\n";
}

// A store root with 10,000 events over 2025 and 10,000 reminders, half of them completed.
class Fixture {
 public:
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pavaro-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    const std::filesystem::path root = folder_ / "calendars";
    std::filesystem::create_directories(root / "calendar");
    std::filesystem::create_directories(root / "reminders");
    for (int i = 0; i < item_count; ++i) {
      char day[16];
      std::snprintf(day, sizeof day, "2025%02d%02d", 1 + i % 12, 1 + i % 28);
      char text[1024];
      std::snprintf(text, sizeof text,
                    "BEGIN:VEVENT\r\nUID:event-%d\r\nDTSTAMP:20250101T000000Z\r\n"
                    "SUMMARY:Event %d with a title of ordinary length\r\nLOCATION:Room %d\r\n"
                    "DTSTART:%sT%02d0000Z\r\nDTEND:%sT%02d3000Z\r\nEND:VEVENT\r\n",
                    i, i, i, day, i % 24, day, i % 24);
      write_file(root / "calendar" / ("event-" + std::to_string(i) + ".ics"), text);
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
    settings_.open_store = [root, gate]() -> std::unique_ptr<calendar::Store> {
      return std::make_unique<calendar::vdir::VdirStore>(root, gate);
    };
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const bridge::BridgeSettings& settings() const { return settings_; }

 private:
  std::filesystem::path folder_;
  bridge::BridgeSettings settings_;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void list(benchmark::State& state, std::string_view op, std::string_view arg) {
  const bridge::Reply warm = bridge::dispatch(op, arg, fixture().settings());
  if (!warm.ok || warm.text.size() < item_count * 40) {
    state.SkipWithError("the listing did not give every item");
    return;
  }
  for (auto _ : state) {
    bridge::Reply reply = bridge::dispatch(op, arg, fixture().settings());
    benchmark::DoNotOptimize(reply);
  }
  state.counters["items"] = item_count;
}

void BM_ListEvents(benchmark::State& state) {
  list(state, "events", R"({"from":0,"to":2000000000000})");
}
void BM_ListReminders(benchmark::State& state) {
  list(state, "reminders", "{}");
}

BENCHMARK(BM_ListEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListReminders)->Unit(benchmark::kMillisecond);

}  // namespace
