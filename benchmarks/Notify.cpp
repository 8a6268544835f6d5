// A change of a U32 heard by its notifiees, and generic access to it.
#include <benchmark/benchmark.h>

#include <vector>

#include "Plain.h"
#include "Workload.h"

namespace bench {
namespace {

// A handler's status with `count` notifiees that hear notificationCount.
struct Watched {
  // The members below are initialised before this body runs, so the handler already exists when
  // the watchers attach to it.
  explicit Watched(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      auto const watcher = Qor::makePtr<CountWatcher>();
      watcher->isRegisteredNotifieeIs(true);
      watcher->notifierIs(handler);
      watchers.push_back(watcher);
    }
  }
  Qor::Ptr<Event::Status> status = Event::statusFactory("status");
  Qor::Ptr<Event::EventStatus> handler = status->eventIs(handlerKey(1));
  std::vector<Qor::Ptr<CountWatcher>> watchers;
};

void changeLibrary(benchmark::State& state, unsigned notifiees) {
  Watched watched(notifiees);
  Event::U32 value = 0;
  for (auto _ : state) watched.handler->notificationCountIs(++value);
  if (heard == 0) state.SkipWithError("no notifiee heard the changes");
}

// listenerCount may be at most 8, the size of both arrays. With 1, valueIs calls value.listener;
// with 8, valueIsAll walks value.listeners.
void changePlain(benchmark::State& state, unsigned listenerCount) {
  plain::Listener listeners[8];
  plain::Value value;
  value.listener = &listeners[0];
  value.count = listenerCount;
  for (unsigned i = 0; i < value.count; ++i) value.listeners[i] = &listeners[i];
  // Both writers return early on an equal value. The stored value is 0 and the first pass writes
  // 1, so each pass is a real change.
  unsigned next = 0;
  // The choice is made outside the loops so that it is not timed.
  if (value.count == 1)
    for (auto _ : state) plain::valueIs(value, ++next);
  else
    for (auto _ : state) plain::valueIsAll(value, ++next);
}

void genericGet(benchmark::State& state) {
  Watched watched(1);
  watched.handler->notificationCountIs(7);
  auto const handler = Qor::QorType::genericIf(watched.handler.ptr(), false);
  // The name is looked up once, before timing, so the loop measures the access alone.
  Qor::GenericIf::AttributeOp const get{handler->attributeId("notificationCount"),
                                        Qor::GenericIf::Op::get};
  for (auto _ : state) {
    auto const value = handler->attributeOp(get, nullptr, nullptr);
    // Keeps the compiler from dropping the value as unused.
    benchmark::DoNotOptimize(Qor::valueOf<unsigned int>(*value));
  }
}

void genericSet(benchmark::State& state) {
  Watched watched(1);
  auto const handler = Qor::QorType::genericIf(watched.handler.ptr(), false);
  Qor::GenericIf::AttributeOp const set{handler->attributeId("notificationCount"),
                                        Qor::GenericIf::Op::set};
  Event::U32 value = 0;
  // valueIf is called on each pass, so the cost of wrapping the number is part of the figure.
  for (auto _ : state) handler->attributeOp(set, nullptr, Qor::valueIf(++value));
  // Reads back through the typed accessor; only the last set is compared.
  if (watched.handler->notificationCount() != value) state.SkipWithError("the sets were lost");
}

// Initialising this variable registers the benchmarks at program start; the returned 0 merely
// gives it a value.
[[maybe_unused]] auto const registered = [] {
  benchmark::RegisterBenchmark("change U32, 1 notifiee/library", changeLibrary, 1u);
  benchmark::RegisterBenchmark("change U32, 1 notifiee/plain", changePlain, 1u);
  benchmark::RegisterBenchmark("change U32, 8 notifiees/library", changeLibrary, 8u);
  benchmark::RegisterBenchmark("change U32, 8 notifiees/plain", changePlain, 8u);
  benchmark::RegisterBenchmark("generic get U32/library", genericGet);
  benchmark::RegisterBenchmark("generic set U32/library", genericSet);
  return 0;
}();

}  // namespace
}  // namespace bench
