// A follower that stops reading while its source changes without pause:
// the output held for it stays bounded, another follower on another link
// goes on unhindered, and the stalled one catches up with the current
// values rather than with every change.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

#include <Qor/attrlog/In.h>

#include "Pair.h"

namespace streamtest {
namespace {

using namespace Event;

constexpr std::size_t smallest = 64 * 1024;
constexpr unsigned members = 1000;
constexpr unsigned changes = 1000000;

// A deterministic source of choices.
class Choices {
 public:
  unsigned below(unsigned n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return unsigned(state_ % n);
  }

 private:
  std::uint64_t state_ = 0x9e3779b97f4a7c15u;
};

std::string keyOf(unsigned i) { return "h" + std::to_string(i); }

// One change of one member: always a new value, so that it is heard. One
// in a thousand is a text of up to 100,000 bytes, larger than the output.
void change(Config& config, unsigned step, Choices& choose) {
  EventConfig& m = *config.event(keyOf(choose.below(members)));
  switch (choose.below(1000) == 0 ? 9 : choose.below(9)) {
    case 0:
      return m.thresholdCountIs(m.thresholdCount() + 1);
    case 1:
      return m.delayIs(m.delay() + 0.5);
    case 2:
      return m.timeoutIs(step);
    case 3:
      return m.asynchronousIs(!m.asynchronous());
    case 4:
      return m.operstatusIs(!m.operstatus());
    case 5:
      return m.thresholdIs(step * 0.25);
    case 6:
      return m.pollIntervalIs(m.pollInterval() + 1);
    case 7:
      return m.triggerTypeIs(TriggerTypeInstance((unsigned(m.triggerType()) + 1) % 8));
    case 8:
      return m.intfNameIs("Ethernet" + std::to_string(step % 97));
    default:
      return m.commandIs(textOf(choose.below(100001), step));
  }
}

// The first member in which the copy differs from its source, or "".
std::string firstDifference(Config const& source, Config const& copy) {
  if (source.event().size() != copy.event().size()) return "the number of members";
  for (EventConfig* member : source.event()) {
    auto const there = copy.event(member->handlerName());
    if (!there) return std::string(member->handlerName().view()) + ", missing";
    std::ostringstream a, b;
    dump(a, *member);
    dump(b, *there);
    if (a.str() != b.str()) return std::string(member->handlerName().view());
  }
  return "";
}

// Moves everything that `from` can send to `to`, counting the records and
// the largest of them.
struct Count {
  std::uint64_t records = 0;
  std::size_t largest = 0;
};
void drain(Link& from, Link& to, Qor::Ptr<Qor::NboAttrLog::In> const& tap, Count& count) {
  for (;;) {
    std::span<std::byte const> const bytes = from.output();
    if (bytes.empty()) return;
    std::vector<std::byte> const copy(bytes.begin(), bytes.end());
    from.outputSent(copy.size());
    to.receive(copy);
    tap->receive(copy);
    while (tap->nextRecord()) {
      ++count.records;
      count.largest =
          std::max(count.largest, tap->payloadSize() + Qor::NboAttrLog::Wire::frameSize);
    }
  }
}

TEST(StallTest, AFollowerThatStopsReadingHoldsUpNobodyAndCatchesUpWithTheCurrentValues) {
  auto const source = Qor::makePtr<Config>("config");
  for (unsigned i = 0; i < members; ++i) addHandler(*source, keyOf(i), textOf(100, i));
  auto const stalled = Qor::makePtr<Config>("config");
  auto const moving = Qor::makePtr<Config>("config");

  Link toStalled(Link::Side::initiator, "stalled", smallest);
  Link stalledEnd(Link::Side::acceptor, "source", smallest);
  Link toMoving(Link::Side::initiator, "moving", smallest);
  Link movingEnd(Link::Side::acceptor, "source", smallest);
  stalledEnd.follow(stalled);
  movingEnd.follow(moving);
  toStalled.publish(source);
  toMoving.publish(source);
  auto const stalledTap = Qor::makePtr<Qor::NboAttrLog::In>();
  auto const movingTap = Qor::makePtr<Qor::NboAttrLog::In>();
  Count before, moved;
  drain(toStalled, stalledEnd, stalledTap, before);
  drain(toMoving, movingEnd, movingTap, moved);
  ASSERT_EQ(firstDifference(*source, *stalled), "");

  // The stalled peer's transport takes the first bytes of a record and then
  // nothing more; its event loop still offers to send.
  std::size_t held = 0;
  Choices choose;
  for (unsigned step = 1; step <= changes; ++step) {
    change(*source, step, choose);
    held = std::max({held, toStalled.out()->bytes().size(), toMoving.out()->bytes().size()});
    if (step == 10) {
      std::span<std::byte const> const bytes = toStalled.output();
      ASSERT_GT(bytes.size(), 7u);
      std::vector<std::byte> const first(bytes.begin(), bytes.begin() + 7);
      toStalled.outputSent(first.size());
      stalledEnd.receive(first);
      stalledTap->receive(first);
    }
    if (step % 100 == 0) toStalled.output();
    if (step % 1000 == 0) drain(toMoving, movingEnd, movingTap, moved);
    if (step % 50000 == 0) {
      ASSERT_EQ(firstDifference(*source, *moving), "") << "the moving follower, at change " << step;
    }
  }
  drain(toMoving, movingEnd, movingTap, moved);
  EXPECT_EQ(firstDifference(*source, *moving), "");

  Count after;
  drain(toStalled, stalledEnd, stalledTap, after);
  EXPECT_EQ(firstDifference(*source, *stalled), "");
  std::size_t const largest = std::max({before.largest, after.largest, moved.largest});
  EXPECT_LE(held, smallest + largest) << "the largest record takes " << largest << " bytes";
  // What the stalled follower is owed: each member's nine changing
  // settings once and its command in at most four pieces, beside what an
  // output within its bound holds.
  std::uint64_t const owed =
      members * (9 + 4) + (smallest + largest) / Qor::NboAttrLog::Wire::frameSize;
  EXPECT_LE(after.records, owed) << "of " << changes << " changes";
  RecordProperty("recordsAfterTheStall", std::to_string(after.records));
}

}  // namespace
}  // namespace streamtest
