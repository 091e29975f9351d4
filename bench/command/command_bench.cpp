// The `apple` command's own share of a page call's round trip: from the event-loop thread
// through the task runner's worker and blocking threads and back to the event loop, as the
// window host runs it. The operation is one the bridge answers without a store, so what is
// measured is the hand-over between threads.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "calendar/default_store.h"
#include "calendar/privacy/privacy_gate.h"
#include "desktop/src/lib/command_entry.h"

namespace {

// Runs `op` through the command as the window host does, once per iteration.
void round_trips(benchmark::State& state, const pavaro::bridge::BridgeSettings& settings,
                 const std::string& op) {
  pavaro::host::TaskRunner runner(4, 32);
  const auto apple = pavaro::app::apple_command(runner, settings);
  GMainContext* loop = g_main_context_default();
  for (auto _ : state) {
    bool answered = false;
    pavaro::host::ReplyChannel reply([&answered, loop](const pavaro::host::CallReply&) {
      // Back to the event loop, as the window host does before it answers the page. Always
      // queued: g_main_context_invoke would run it on this thread whenever the loop is between
      // iterations, and the loop would then wait for a wake-up that never comes.
      const std::unique_ptr<GSource, decltype(&g_source_unref)> source(g_idle_source_new(),
                                                                       &g_source_unref);
      g_source_set_callback(
          source.get(),
          [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
          },
          &answered, nullptr);
      g_source_attach(source.get(), loop);
    });
    apple(nlohmann::json{{"op", op}, {"arg", "{}"}}, reply);
    while (!answered) g_main_context_iteration(loop, TRUE);
  }
}

// The hand-over alone: an operation the bridge refuses before it opens a store.
void BM_AppleCommandRoundTrip(benchmark::State& state) {
  round_trips(state, pavaro::bridge::BridgeSettings{}, "no such operation");
}
BENCHMARK(BM_AppleCommandRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

// `access` with both kinds granted, on the real store in a scratch folder.
void BM_AppleAccessRoundTrip(benchmark::State& state) {
  const auto scratch = std::filesystem::temp_directory_path() /
                       ("pavaro-command-bench-" + std::to_string(::getpid()));
  g_setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (scratch / "data").c_str(), TRUE);
  const pavaro::calendar::PrivacyGate gate(pavaro::calendar::default_decisions_path(), nullptr);
  gate.remember(pavaro::calendar::EntityKind::events,
                pavaro::calendar::AuthorizationStatus::full_access);
  gate.remember(pavaro::calendar::EntityKind::reminders,
                pavaro::calendar::AuthorizationStatus::full_access);
  // As in real use, the decisions are older than the moments within which a fresh file is read
  // again on every call.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  pavaro::bridge::BridgeSettings settings;
  settings.open_store = pavaro::calendar::default_store_opener(nullptr);
  round_trips(state, settings, "access");
  std::filesystem::remove_all(scratch);
}
BENCHMARK(BM_AppleAccessRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
