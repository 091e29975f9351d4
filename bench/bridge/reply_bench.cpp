// Writing replies and reading arguments, at the sizes the bridge sees.
#include <benchmark/benchmark.h>

#include <string>

#include "desktop/src/bridge/argument.h"
#include "desktop/src/bridge/reply_writer.h"

namespace pavaro::bridge {
namespace {

// A listing of 10,000 events, as the `events` operation answers a busy year. `fraction` puts a
// fraction of a millisecond into the end dates, the slower number path; dates read from the vdir
// store are whole seconds.
Json event_listing(double fraction) {
  Json records = Json::array();
  for (int i = 0; i < 10'000; ++i) {
    const double start = 1.7e12 + i * 3'600'000.0;
    Json record;
    record["allDay"] = i % 7 == 0;
    record["end"] = start + 1'800'000.0 + fraction;
    record["id"] = "5C1E2D3A-7B8F-4E21-9A6D-" + std::to_string(100'000'000'000 + i) + ":R";
    record["loc"] = i % 3 == 0 ? std::string() : "Meeting room " + std::to_string(i % 40);
    record["start"] = start;
    record["title"] = "Weekly planning — “Café” sync #" + std::to_string(i);
    records.push_back(std::move(record));
  }
  return records;
}

void write_listing(benchmark::State& state, const Json& listing) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = reply_text(listing);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ReplyText_10000Events(benchmark::State& state) {
  write_listing(state, event_listing(0.5));
}
BENCHMARK(BM_ReplyText_10000Events)->Unit(benchmark::kMillisecond);

void BM_ReplyText_10000StoredEvents(benchmark::State& state) {
  write_listing(state, event_listing(0.0));
}
BENCHMARK(BM_ReplyText_10000StoredEvents)->Unit(benchmark::kMillisecond);

// nlohmann's own writer over the same value, for comparison.
void BM_NlohmannDump_10000Events(benchmark::State& state) {
  const Json listing = event_listing(0.5);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = listing.dump();
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_NlohmannDump_10000Events)->Unit(benchmark::kMillisecond);

void BM_ReadArgument_AddEvent(benchmark::State& state) {
  const std::string arg = R"({"title":"Weekly planning","start":1734350400000,"end":1734354000000,)"
                          R"("allDay":false,"loc":"Meeting room 4"})";
  for (auto _ : state) benchmark::DoNotOptimize(read_argument(arg));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * arg.size()));
}
BENCHMARK(BM_ReadArgument_AddEvent);

void BM_ReadArgument_10000Events(benchmark::State& state) {
  const std::string arg = reply_text(event_listing(0.5));
  for (auto _ : state) benchmark::DoNotOptimize(read_argument(arg));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * arg.size()));
}
BENCHMARK(BM_ReadArgument_10000Events)->Unit(benchmark::kMillisecond);

void BM_ReadArgument_Refused128Deep(benchmark::State& state) {
  const std::string arg = std::string(128, '[') + std::string(128, ']');
  for (auto _ : state) benchmark::DoNotOptimize(read_argument(arg));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * arg.size()));
}
BENCHMARK(BM_ReadArgument_Refused128Deep);

}  // namespace
}  // namespace pavaro::bridge
