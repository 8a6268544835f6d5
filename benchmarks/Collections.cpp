// Lookups and insertions among many EventStatus, and how inserting and
// deleting them all grow with their number.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Plain.h"
#include "Workload.h"

namespace bench {
namespace {

// The keys of count handlers, each its own text (not the one filed), in
// the given order.
std::vector<Event::String8> libraryKeys(std::vector<unsigned> const& order) {
  std::vector<Event::String8> keys;
  keys.reserve(order.size());
  for (unsigned handler : order) keys.emplace_back(handlerKey(handler));
  return keys;
}
std::vector<std::string> plainKeys(std::vector<unsigned> const& order) {
  std::vector<std::string> keys;
  keys.reserve(order.size());
  for (unsigned handler : order) keys.push_back(handlerKey(handler));
  return keys;
}
std::vector<unsigned> inOrder(unsigned count) {
  std::vector<unsigned> order(count);
  for (unsigned i = 0; i < count; ++i) order[i] = i;
  return order;
}

// Each lookup reads a field of what it found, as its user would.
void lookupLibrary(benchmark::State& state) {
  auto const status = Event::statusFactory("status");
  // The collection is filled from one set of key objects and searched with another, so no lookup
  // passes the very object used to insert.
  for (auto const& key : libraryKeys(inOrder(largeCount))) status->newEvent(key);
  auto const keys = libraryKeys(shuffled(largeCount));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(status->event(keys[next])->notificationCount());
    // Wraps by comparison, which keeps a division out of the timed loop: with three keys, next
    // runs 0, 1, 2, 0.
    if (++next == keys.size()) next = 0;
  }
}

void lookupPlain(benchmark::State& state) {
  plain::StatusMap map;
  for (auto const& key : plainKeys(inOrder(largeCount))) plain::statusIs(map, key);
  auto const keys = plainKeys(shuffled(largeCount));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plain::status(map, keys[next])->notificationCount);
    if (++next == keys.size()) next = 0;
  }
}

// One iteration inserts every key into a new, empty collection; making the
// collection and destroying it are not timed.
void insertLibrary(benchmark::State& state, unsigned count) {
  // Keys are made once, before the loop, so building their text does not count towards insertion.
  auto const keys = libraryKeys(inOrder(count));
  for (auto _ : state) {
    state.PauseTiming();
    auto status = Event::statusFactory("status");
    state.ResumeTiming();
    for (auto const& key : keys) status->newEvent(key);
    state.PauseTiming();
    // A key that was rejected or merged with another would leave fewer than count members and make
    // the insertion look cheaper. The error marks the run as failed, which Main.cpp turns into
    // exit status 1.
    if (status->event().size() != count) state.SkipWithError("members were lost");
    // Released while the clock is stopped; left to the end of the loop body, the release would
    // fall after ResumeTiming and be timed.
    status = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * count);
}

void insertPlain(benchmark::State& state, unsigned count) {
  auto const keys = plainKeys(inOrder(count));
  for (auto _ : state) {
    state.PauseTiming();
    // Held by pointer so that reset() can destroy the map inside the pause.
    auto map = std::make_unique<plain::StatusMap>();
    state.ResumeTiming();
    for (auto const& key : keys) plain::statusIs(*map, key);
    state.PauseTiming();
    map.reset();
    state.ResumeTiming();
  }
  // Counts single insertions, not rounds: 3 iterations of 10,000 keys give 30,000 items.
  state.SetItemsProcessed(std::int64_t(state.iterations()) * count);
}

void deleteAllLibrary(benchmark::State& state, unsigned count) {
  auto const keys = libraryKeys(inOrder(count));
  // One collection serves all iterations, unlike in insertLibrary, so each refill relies on the
  // previous eventDelAll having emptied it.
  auto const status = Event::statusFactory("status");
  for (auto _ : state) {
    state.PauseTiming();
    for (auto const& key : keys) status->newEvent(key);
    state.ResumeTiming();
    status->eventDelAll();
  }
  if (status->event().size() != 0) state.SkipWithError("members were left");
  state.SetItemsProcessed(std::int64_t(state.iterations()) * count);
}

// The initialiser runs before main, so the benchmarks are registered by the time Main.cpp starts
// them. The variable exists only to trigger this.
[[maybe_unused]] auto const registered = [] {
  benchmark::RegisterBenchmark("look up EventStatus/library", lookupLibrary);
  benchmark::RegisterBenchmark("look up EventStatus/plain", lookupPlain);
  for (unsigned count : {largeCount, smallCount}) {
    // Main.cpp looks results up by exact name, size included, as in "insert
    // EventStatus/library/100000". A changed name or count leaves its table row "not measured"
    // unless the row changes too.
    std::string const size = "/" + std::to_string(count);
    benchmark::RegisterBenchmark(("insert EventStatus/library" + size).c_str(), insertLibrary,
                                 count)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("delete all EventStatus/library" + size).c_str(),
                                 deleteAllLibrary, count)
        ->Unit(benchmark::kMillisecond);
  }
  // Registered at the large size alone and without a size suffix, since the growth rows compare
  // the library with itself.
  benchmark::RegisterBenchmark("insert EventStatus/plain", insertPlain, largeCount)
      ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
}  // namespace bench
