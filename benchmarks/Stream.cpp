// Changes carried to another process over a Unix socket, each applied there:
// their rate, the latency of one, and the first synchronisation of many
// handlers; and a queue synchronised again onto a copy that holds it.
//
// The streaming figures are wall-clock times of both processes together.
// Each baseline does the same work with plain records over the same kind of
// socket, through the same blocking reads and writes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Peer.h"
#include "Plain.h"
#include "Workload.h"

namespace bench {
namespace {

constexpr unsigned members = 1000;
constexpr unsigned changesPerBatch = 100 * members;
// The size of a write, for the library as for the records.
constexpr std::size_t writeSize = 64 * 1024;

// ---------------------------------------------------------------- plain peers

// A child that applies records to an array and answers each marker with a
// marker of the same value.
int recordsPeer(int fd, int) {
  std::vector<std::byte> buffer(writeSize);
  std::vector<unsigned> values(members + 1);
  std::size_t held = 0;
  for (;;) {
    ssize_t const got = read(fd, buffer.data() + held, buffer.size() - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0 ? 0 : 1;
    held += std::size_t(got);
    unsigned markers = 0, markerValue = 0;
    std::size_t const taken =
        plain::recordsApply(buffer.data(), held, values.data(), markers, markerValue);
    std::memmove(buffer.data(), buffer.data() + taken, held - taken);
    held -= taken;
    for (; markers > 0; --markers) {
      std::byte answer[sizeof(plain::Record)];
      plain::recordAppend(answer, 0, members, markerValue, true);
      writeAll(fd, answer, sizeof answer);
    }
  }
}

// Sends a marker and waits for its answer.
void plainRound(int fd, unsigned value, unsigned* values) {
  std::byte record[sizeof(plain::Record)];
  plain::recordAppend(record, 0, members, value, true);
  writeAll(fd, record, sizeof record);
  if (!readAll(fd, record, sizeof record)) throw std::runtime_error("the peer closed the stream");
  unsigned markers = 0, markerValue = 0;
  plain::recordsApply(record, sizeof record, values, markers, markerValue);
  if (markers != 1 || markerValue != value) throw std::runtime_error("a wrong answer");
}

// ---------------------------------------------------------------- rate

void changeRateLibrary(benchmark::State& state) {
  auto const status = Event::statusFactory("status");
  std::vector<Qor::Ptr<Event::EventStatus>> handlers;
  for (unsigned i = 0; i < members; ++i) handlers.push_back(status->eventIs(handlerKey(i)));
  Source source({status});
  Link& link = source.link();
  Event::U32 value = 0;
  for (auto _ : state) {
    for (unsigned change = 0; change < changesPerBatch; ++change) {
      if (change % members == 0) ++value;
      handlers[change % members]->notificationCountIs(value);
      if (link.out()->bytes().size() >= writeSize) sendAll(link, source.fd());
    }
    source.round();
  }
  bool ok = false;
  FollowerReport const report = source.finish(ok);
  if (!ok || report.statusMembers != members) state.SkipWithError("the follower failed");
  state.counters["changes"] = benchmark::Counter(
      changesPerBatch, benchmark::Counter::kIsRate | benchmark::Counter::kIsIterationInvariant);
}

void changeRatePlain(benchmark::State& state) {
  Child peer(recordsPeer);
  std::vector<std::byte> buffer(writeSize);
  std::vector<unsigned> values(members + 1);
  unsigned value = 0, generation = 0;
  for (auto _ : state) {
    std::size_t at = 0;
    for (unsigned change = 0; change < changesPerBatch; ++change) {
      if (change % members == 0) ++value;
      at = plain::recordAppend(buffer.data(), at, change % members, value, false);
      if (at + sizeof(plain::Record) > writeSize) {
        writeAll(peer.fd(), buffer.data(), at);
        at = 0;
      }
    }
    writeAll(peer.fd(), buffer.data(), at);
    plainRound(peer.fd(), ++generation, values.data());
  }
  if (!peer.wait()) state.SkipWithError("the peer failed");
  state.counters["changes"] = benchmark::Counter(
      changesPerBatch, benchmark::Counter::kIsRate | benchmark::Counter::kIsIterationInvariant);
}

// ---------------------------------------------------------------- latency

// One round is one change each way: the follower answers it with one of its
// own. Its time is twice the one-way latency.
void roundTripLibrary(benchmark::State& state) {
  Source source;
  for (auto _ : state) source.round();
  bool ok = false;
  source.finish(ok);
  if (!ok) state.SkipWithError("the follower failed");
}

void roundTripPlain(benchmark::State& state) {
  Child peer(recordsPeer);
  std::vector<unsigned> values(members + 1);
  unsigned generation = 0;
  for (auto _ : state) plainRound(peer.fd(), ++generation, values.data());
  if (!peer.wait()) state.SkipWithError("the peer failed");
}

// ---------------------------------------------------------------- first synchronisation

// Each iteration forks a new follower (not timed), then publishes the
// configuration and waits until the follower holds all of it.
void firstSyncLibrary(benchmark::State& state, unsigned count) {
  auto const config = Event::configFactory("config");
  for (unsigned i = 0; i < count; ++i) addHandler(*config, i);
  for (auto _ : state) {
    state.PauseTiming();
    auto source = std::make_unique<Source>();
    state.ResumeTiming();
    source->link().publish(config);
    sendAll(source->link(), source->fd());
    source->round();
    state.PauseTiming();
    bool ok = false;
    FollowerReport const report = source->finish(ok);
    if (!ok || report.configMembers != count) state.SkipWithError("the copy is incomplete");
    source.reset();
    state.ResumeTiming();
  }
}

// The same conditions: a new child that fills its map from plain structs
// when told, and answers when it is done.
void firstSyncPlain(benchmark::State& state, unsigned count) {
  std::vector<PlainConfig> sources;
  for (unsigned i = 0; i < count; ++i) sources.push_back(plainHandler(i));
  for (auto _ : state) {
    state.PauseTiming();
    auto child = std::make_unique<Child>([&](int fd, int) {
      char go = 0;
      if (!readAll(fd, &go, 1)) return 1;
      plain::ConfigMap map;
      for (auto const& config : sources) plain::configIs(map, config);
      std::uint64_t const size = map.size();
      writeAll(fd, &size, sizeof size);
      return readAll(fd, &go, 1) ? 1 : 0;
    });
    state.ResumeTiming();
    char const go = 1;
    writeAll(child->fd(), &go, 1);
    std::uint64_t size = 0;
    bool const answered = readAll(child->fd(), &size, sizeof size);
    state.PauseTiming();
    if (!answered || size != count || !child->wait()) state.SkipWithError("the map is incomplete");
    child.reset();
    state.ResumeTiming();
  }
}

// ---------------------------------------------------------------- queue resynchronisation

// Moves bytes both ways between two links in this process until both are
// quiet.
void pump(Link& a, Link& b) {
  for (bool moved = true; moved;) {
    moved = false;
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      auto const bytes = from->output();
      if (bytes.empty()) continue;
      to->receive(bytes);
      from->outputSent(bytes.size());
      moved = true;
    }
  }
}

struct Queue {
  explicit Queue(unsigned count) {
    auto const names = status->counterPluginIs("plugin")->counterSourcesIs("source");
    for (unsigned i = 0; i < count; ++i)
      names->counterNamesEnq(handlerText(i, i % textsPerHandler));
  }
  std::size_t size() const {
    auto const plugin = status->counterPlugin("plugin");
    auto const names = plugin ? plugin->counterSources("source") : nullptr;
    return names ? names->counterNames().size() : 0;
  }
  Qor::Ptr<Event::Status> status = Event::statusFactory("status");
};

// Each iteration takes a new pair of links, which sends the whole queue
// again onto the copy, already filled by the iteration before.
void queueResyncLibrary(benchmark::State& state, unsigned count) {
  Queue const source(count);
  Queue const copy(0);
  auto const sync = [&] {
    Link publisher(Link::Side::initiator, "copy");
    Link follower(Link::Side::acceptor, "source");
    publisher.publish(source.status);
    follower.follow(copy.status);
    pump(publisher, follower);
  };
  sync();
  for (auto _ : state) sync();
  if (copy.size() != count) state.SkipWithError("the copy's queue differs");
}

[[maybe_unused]] auto const registered = [] {
  benchmark::RegisterBenchmark("U32 changes to another process/library", changeRateLibrary)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("U32 changes to another process/plain", changeRatePlain)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("one change each way/library", roundTripLibrary)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("one change each way/plain", roundTripPlain)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  for (unsigned count : {largeCount, smallCount}) {
    std::string const size = "/" + std::to_string(count);
    benchmark::RegisterBenchmark(("first sync EventConfig/library" + size).c_str(),
                                 firstSyncLibrary, count)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("resync queue/library" + size).c_str(), queueResyncLibrary, count)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("first sync EventConfig/plain", firstSyncPlain, largeCount)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  return 0;
}();

}  // namespace
}  // namespace bench
