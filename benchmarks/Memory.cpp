// The heap that handlers take: unstreamed, beside a map of plain structs,
// and what streaming them adds at each end of a link once it is idle.
//
// These run once; their figures are counters of bytes per member: the
// growth of the heap in use divided by the number of members.
#include <benchmark/benchmark.h>

#include "Peer.h"
#include "Plain.h"
#include "Workload.h"

namespace bench {
namespace {

double perMember(std::size_t before, std::size_t after, unsigned count) {
  return (double(after) - double(before)) / count;
}

// Each handler's texts are made for it alone, as a configuration read from
// elsewhere would be.
void heapLibrary(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t const before = heapInUse();
    auto const config = Event::configFactory("config");
    for (unsigned i = 0; i < largeCount; ++i) addHandler(*config, i);
    state.counters["bytes_per_member"] = perMember(before, heapInUse(), largeCount);
  }
}

void heapPlain(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t const before = heapInUse();
    plain::ConfigMap map;
    for (unsigned i = 0; i < largeCount; ++i) plain::configIs(map, plainHandler(i));
    state.counters["bytes_per_member"] = perMember(before, heapInUse(), largeCount);
  }
}

// The heap that the link holds at each end once the members went out and
// the link is idle, measured by destroying it; its fixed buffers are
// counted too. The follower measures its own end the same way.
template <class Root>
void streamedHeap(benchmark::State& state, Qor::Ptr<Root> const& root, unsigned count) {
  for (auto _ : state) {
    Source source({root});
    source.round();
    std::size_t const held = heapInUse();
    source.dropLink();
    state.counters["publisher_bytes_per_member"] = perMember(heapInUse(), held, count);
    bool ok = false;
    FollowerReport const report = source.finish(ok);
    if (!ok || report.configMembers + report.statusMembers != count)
      state.SkipWithError("the copy is incomplete");
    state.counters["follower_bytes_per_member"] = double(report.linkHeap) / count;
  }
}

void streamedConfig(benchmark::State& state) {
  auto const config = Event::configFactory("config");
  for (unsigned i = 0; i < largeCount; ++i) addHandler(*config, i);
  streamedHeap(state, config, largeCount);
}

void streamedStatus(benchmark::State& state) {
  auto const status = Event::statusFactory("status");
  for (unsigned i = 0; i < largeCount; ++i) status->newEvent(handlerKey(i));
  streamedHeap(state, status, largeCount);
}

[[maybe_unused]] auto const registered = [] {
  benchmark::RegisterBenchmark("heap per EventConfig/library", heapLibrary)->Iterations(1);
  benchmark::RegisterBenchmark("heap per EventConfig/plain", heapPlain)->Iterations(1);
  benchmark::RegisterBenchmark("streamed heap per EventConfig", streamedConfig)
      ->Iterations(1)
      ->UseRealTime();
  benchmark::RegisterBenchmark("streamed heap per EventStatus", streamedStatus)
      ->Iterations(1)
      ->UseRealTime();
  return 0;
}();

}  // namespace
}  // namespace bench
