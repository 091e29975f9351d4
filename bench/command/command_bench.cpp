// The `apple` command's own share of a page call's round trip: from the page channel's thread
// through the task runner's worker and blocking threads, to the reply written from the worker,
// as the window host runs it. The operation is one the bridge answers without a store, so what
// is measured is the hand-over between threads.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "calendar/default_store.h"
#include "calendar/privacy/privacy_gate.h"
#include "desktop/src/lib/command_entry.h"
#include "tests/support/temporary_folder.h"

namespace {

// Runs `op` through the command as the window host does, once per iteration. This thread
// stands for the page channel's: it hands the call over and is woken by the reply.
void round_trips(benchmark::State& state, const pavaro::bridge::BridgeSettings& settings,
                 const std::string& op) {
  pavaro::host::TaskRunner runner(4, 32);
  const auto apple = pavaro::app::apple_command_handler(runner, settings);
  for (auto _ : state) {
    std::promise<void> answered;
    auto done = answered.get_future();
    pavaro::host::ReplyChannel reply(
        [&answered](const pavaro::host::CallReply&) { answered.set_value(); });
    apple(nlohmann::json{{"op", op}, {"arg", "{}"}}, reply);
    done.wait();
  }
}

// The hand-over alone: an operation the bridge refuses before it opens a store.
void BM_AppleCommandRoundTrip(benchmark::State& state) {
  round_trips(state, pavaro::bridge::BridgeSettings{}, "no such operation");
}
BENCHMARK(BM_AppleCommandRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

// `access` with both kinds granted, on the real store in a scratch folder.
void BM_AppleAccessRoundTrip(benchmark::State& state) {
  const pavaro::testing::TemporaryFolder scratch_folder("pavaro-command-bench");
  const std::filesystem::path& scratch = scratch_folder.path();
  g_setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (scratch / "data").c_str(), TRUE);
  const pavaro::calendar::PrivacyGate gate(pavaro::calendar::default_decisions_path(), nullptr);
  for (const auto kind :
       {pavaro::calendar::EntityKind::events, pavaro::calendar::EntityKind::reminders}) {
    if (auto granted = gate.remember(kind, pavaro::calendar::AuthorizationStatus::full_access);
        !granted) {
      state.SkipWithError(granted.error().text.c_str());
      return;
    }
  }
  // As in real use, the decisions are older than the moments within which a fresh file is read
  // again on every call.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  pavaro::bridge::BridgeSettings settings;
  settings.open_store = pavaro::calendar::default_store_opener(nullptr);
  round_trips(state, settings, "access");
}
BENCHMARK(BM_AppleAccessRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
