/*
 * Tests a chained hash map, whose members carry their own link to the next one, by running it
 * beside a std::set sorted the way the map should be. The set's comparator uses a hash and a bit
 * reversal written here, so a mistake in the map's own helpers cannot cancel itself out. The
 * fixture changes map and set together through add and drop, and the tests compare walks over the
 * map with the set's contents. Two parameterised suites repeat this while the map grows and while
 * members come and go in the middle of a walk. Records report their destruction to a tally, which
 * must outlive them and shows when references are released.
 */
#include "Qor/core/HashMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

namespace {

// The map order worked out without the layer: 32-bit FNV-1a of the key's
// bytes, its bits reversed, then the key's bytes.
std::uint32_t fnv1a(std::string const& bytes) {
  // An empty key runs no round of the loop and hashes to this start value, so it has a place in
  // the order like other keys.
  std::uint32_t h = 0x811c9dc5u;
  for (char c : bytes) {
    // Without the cast, a byte from 0x80 up would be sign-extended where char is signed, and would
    // flip the upper 24 bits of h as well.
    h ^= static_cast<unsigned char>(c);
    h *= 0x01000193u;
  }
  return h;
}

std::uint32_t reversed(std::uint32_t v) {
  std::uint32_t out = 0;
  // Bit n moves to bit 31 - n: for v = 6, bits 1 and 2 land on bits 30 and 29, which gives
  // 0x60000000.
  for (int bit = 0; bit < 32; ++bit) out |= ((v >> bit) & 1u) << (31 - bit);
  return out;
}

struct MapOrder {
  bool operator()(std::string const& a, std::string const& b) const {
    std::uint32_t const ra = reversed(fnv1a(a));
    std::uint32_t const rb = reversed(fnv1a(b));
    // The set takes two keys for the same one when neither is less, so without the comparison of
    // the keys themselves the second of two colliding keys would be dropped from the set.
    return ra != rb ? ra < rb : a < b;
  }
};
using Members = std::set<std::string, MapOrder>;

// A label made of a prefix and a number (built by appending, which g++ 12
// compiles without a false -Wrestrict warning).
std::string numbered(char const* prefix, std::size_t n, char const* suffix = "") {
  std::string out = prefix;
  out += std::to_string(n);
  out += suffix;
  return out;
}

// Pairs of keys with equal hashes (found by a search over "k<number>"); in
// each, the first sorts before the second.
std::vector<std::pair<std::string, std::string>> const collisions = {{"k261234", "k32728"},
                                                                     {"k261324", "k32018"}};

// Keys whose hashes end in the same `bits` bits: their reversed hashes share
// the top bits, so they crowd into one bucket until the map is large.
std::vector<std::string> crowdedKeys(std::size_t count, int bits) {
  std::vector<std::string> out;
  // For bits = 8 the mask is 0xFF. The shift needs bits below 32.
  std::uint32_t const mask = (1u << bits) - 1;
  // About one candidate in 2^bits passes, so 300 keys at 8 bits take some 77,000 tries; raising
  // bits by one doubles the work.
  for (int i = 0; out.size() < count; ++i) {
    std::string key = numbered("c", std::size_t(i));
    if ((fnv1a(key) & mask) == 0) out.push_back(std::move(key));
  }
  return out;
}

// Numbers the keys from 0, so they are distinct within one prefix; tests use another prefix to get
// keys that are sure to be absent.
std::vector<std::string> plainKeys(std::size_t count, char const* prefix = "key-") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(numbered(prefix, i));
  return out;
}

// How deep member destructors are nested, to see that releasing a chain does
// not recurse through it.
struct Tally {
  int destroyed = 0;
  int depth = 0;
  // Stays at 1 as long as each destructor ends before the next begins.
  int deepest = 0;
};

// A member record: the map holds it through its link.
class Rec : public Qor::PtrInterface {
 public:
  // Binding the tally to leave_ counts nothing yet; depth rises in the destructor body and falls
  // when leave_ is destroyed.
  Rec(Qor::String8 key, Tally& tally) : leave_{tally}, key_(std::move(key)), tally_(tally) {}
  ~Rec() override {
    ++tally_.destroyed;
    // If releasing next_ destroyed the following record from within this destructor, that record
    // would raise depth to 2 before this one's leave_ lowered it, and deepest would keep the 2.
    tally_.deepest = std::max(tally_.deepest, ++tally_.depth);
    // leave_ is the first member, so it goes after next_ has been released.
  }

  Qor::String8 fwkKey() const { return key_; }
  Qor::Ptr<Rec> fwkHmNext() const { return next_; }
  // A null Ptr ends the chain; the tests also read a null link as a sign that the record has left
  // its chain.
  void fwkHmNextIs(Qor::Ptr<Rec> next) { next_ = std::move(next); }

 private:
  struct Leave {
    Tally& tally;
    ~Leave() { --tally.depth; }
  };
  // Must stay above next_: members are destroyed in reverse order of declaration, so below it this
  // would lower depth before the chain is released, and nesting would go unnoticed.
  Leave leave_;
  Qor::String8 key_;
  Tally& tally_;
  Qor::Ptr<Rec> next_;
};

using Map = Qor::HashMap<Rec, Qor::String8>;

// Gives the end a text of its own, so that a single string comparison covers both a member and the
// end. No test uses "(end)" as a key.
std::string keyOf(Map::IteratorConst const& it) {
  return it.done() ? std::string("(end)") : it.record()->fwkKey().str();
}

std::vector<std::string> walk(Map const& map) {
  std::vector<std::string> out;
  for (Map::IteratorConst it(&map); !it.done(); it.advance()) out.push_back(keyOf(it));
  return out;
}

// Goes through begin and end where walk uses the iterator by hand, so that both ways of walking
// are held to the same order.
std::vector<std::string> rangeWalk(Map const& map) {
  std::vector<std::string> out;
  for (Rec* r : map) out.push_back(r->fwkKey().str());
  return out;
}

std::vector<std::string> listOf(Members const& members) {
  return std::vector<std::string>(members.begin(), members.end());
}

// Keeps the map and, beside it, the members it should have.
class HashMapTest : public testing::Test {
 public:
  // The local Ptr is gone on return, which leaves the map's reference as the one that keeps the
  // record alive; the returned pointer is good until the record is removed. The set holds a
  // repeated key once, so callers pass keys that are not present.
  Rec* add(std::string const& key) {
    auto r = Qor::makePtr<Rec>(Qor::String8(key), tally);
    map.insert(r.ptr());
    members.insert(key);
    return r.ptr();
  }
  void drop(std::string const& key) {
    Rec* const r = map[Qor::String8(key)];
    // A failed ASSERT returns from drop alone, not from the test, so a caller that must not go on
    // has to ask HasFatalFailure.
    ASSERT_NE(r, nullptr) << key;
    map.remove(r);
    members.erase(key);
  }
  void addAll(std::vector<std::string> const& keys) {
    for (auto const& key : keys) add(key);
  }

  Tally tally;  // outlives the map
  Members members;
  Map map;
};

TEST(BitReverse, MirrorsTheWord) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> const cases = {
      {0u, 0u},
      {1u, 0x80000000u},
      {0x80000000u, 1u},
      {0xffffffffu, 0xffffffffu},
      {0x0000ffffu, 0xffff0000u},
      {0xf0f0f0f0u, 0x0f0f0f0fu},
      {0x12345678u, 0x1e6a2c48u},
      {0x00000006u, 0x60000000u},
  };
  // Reversal is its own inverse, so each pair is checked in both directions.
  for (auto const& [in, out] : cases) {
    EXPECT_EQ(Qor::bitReverse(in), out) << std::hex << in;
    EXPECT_EQ(Qor::bitReverse(out), in) << std::hex << out;
  }
  // The fixed seed gives the same 1000 words on each run, so a failure can be repeated.
  std::mt19937 random(3);
  for (int i = 0; i < 1000; ++i) {
    std::uint32_t const v = random();
    ASSERT_EQ(Qor::bitReverse(v), reversed(v)) << std::hex << v;
  }
}

// Map order after every insertion, through every growth of the bucket array.
struct KeySet {
  char const* name;
  // A function rather than a list, so the keys are built when the test runs and not while the
  // suites are registered.
  std::function<std::vector<std::string>()> keys;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the object's
// bytes.
void PrintTo(KeySet const& c, std::ostream* out) { *out << c.name; }

class HashMapOrder : public HashMapTest, public testing::WithParamInterface<KeySet> {};

TEST_P(HashMapOrder, IsAscendingReversedHashThenKeyAtEveryBucketCount) {
  std::vector<std::string> keys = GetParam().keys();
  // Shuffled so that keys do not arrive in the order they were numbered; the fixed seed keeps the
  // order the same from run to run.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(17));
  std::set<std::uint32_t> bucketCounts;
  std::uint32_t version = map.version();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    add(keys[i]);
    ASSERT_EQ(map.count(), i + 1);
    // Asks only that the version differs from the last one seen, not by how much it moved.
    ASSERT_NE(map.version(), version);
    version = map.version();
    bucketCounts.insert(map.bucketCount());
    // The whole walk is compared after each insertion, so a member misplaced by a growth shows up
    // at the key that caused it.
    ASSERT_EQ(walk(map), listOf(members))
        << "after " << keys[i] << ", " << map.bucketCount() << " buckets";
  }
  // Six different bucket counts mean at least five changes of size; a key set too small to make
  // the map grow would fail here instead of passing without testing growth.
  EXPECT_GE(bucketCounts.size(), 6u);
  EXPECT_EQ(rangeWalk(map), listOf(members));
  EXPECT_EQ(map.version(), version);  // walking changes nothing
}

INSTANTIATE_TEST_SUITE_P(KeySets, HashMapOrder,
                         testing::Values(KeySet{"Spread", [] { return plainKeys(700); }},
                                         KeySet{"Crowded", [] { return crowdedKeys(300, 8); }},
                                         KeySet{"WithCollisions",
                                                [] {
                                                  // 100 plain keys, two colliding pairs and the empty
                                                  // key: 105 members.
                                                  auto keys = plainKeys(100);
                                                  for (auto const& [a, b] : collisions) {
                                                    keys.push_back(a);
                                                    keys.push_back(b);
                                                  }
                                                  keys.push_back("");
                                                  return keys;
                                                }}),
                         [](testing::TestParamInfo<KeySet> const& p) {
                           return std::string(p.param.name);
                         });

TEST_F(HashMapTest, FindsPresentKeysOnly) {
  std::vector<std::string> keys = plainKeys(300);
  auto const crowded = crowdedKeys(60, 8);
  keys.insert(keys.end(), crowded.begin(), crowded.end());
  std::vector<Rec*> records;
  for (auto const& key : keys) records.push_back(add(key));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    Rec* const found = map[Qor::String8(keys[i])];
    ASSERT_EQ(found, records[i]) << keys[i];
    // The one reference is the map's own, since add has let go of its Ptr.
    EXPECT_EQ(found->references(), 1u) << "a lookup takes no reference";
  }
  for (auto const& absent : plainKeys(300, "absent-"))
    EXPECT_EQ(map[Qor::String8(absent)], nullptr);
  EXPECT_EQ(map[Qor::String8("")], nullptr);
  // The bare prefix of the plain keys, which no member has as its whole key.
  EXPECT_EQ(map[Qor::String8("key-")], nullptr);

  // A key that shares its hash with a present one is still absent.
  Map alone;
  auto const only = Qor::makePtr<Rec>(Qor::String8(collisions[0].first), tally);
  alone.insert(only.ptr());
  EXPECT_EQ(alone[Qor::String8(collisions[0].first)], only.ptr());
  EXPECT_EQ(alone[Qor::String8(collisions[0].second)], nullptr);
}

TEST_F(HashMapTest, IteratorAtAKeyStandsOnItOrOnWhatFollows) {
  {
    // With no members there is nothing at or after the key, so the iterator is at the end from the
    // start.
    Map::IteratorConst const none(&map, Qor::String8("anything"));
    EXPECT_TRUE(none.done());
  }
  addAll(plainKeys(200));
  // The set's upper_bound is the first member strictly after the key, which is where one advance
  // should lead.
  auto const following = [&](std::string const& key) {
    auto const next = members.upper_bound(key);
    return next == members.end() ? std::string("(end)") : *next;
  };
  for (auto const& key : listOf(members)) {
    Map::IteratorConst it(&map, Qor::String8(key));
    ASSERT_EQ(keyOf(it), key);
    EXPECT_TRUE(it.hasBookmark());
    it.advance();  // and it walks on from there
    ASSERT_EQ(keyOf(it), following(key)) << "after " << key;
  }
  int pastTheEnd = 0;
  for (auto const& absent : plainKeys(3000, "absent-")) {
    // lower_bound serves here because the key is absent: it gives the first member that would
    // follow it.
    auto const next = members.lower_bound(absent);
    std::string const expected = next == members.end() ? std::string("(end)") : *next;
    pastTheEnd += next == members.end() ? 1 : 0;
    Map::IteratorConst it(&map, Qor::String8(absent));
    ASSERT_EQ(keyOf(it), expected) << absent;
    it.advance();
    // From a member the step goes to the next one; from the end it stays there, so the expected
    // text is still "(end)".
    ASSERT_EQ(keyOf(it), next == members.end() ? expected : following(expected)) << absent;
  }
  // The absent keys include some past the last member.
  EXPECT_GT(pastTheEnd, 0);
}

TEST_F(HashMapTest, IteratorAtACollidingKeyFollowsKeyOrder) {
  for (auto const& [first, second] : collisions) {
    SCOPED_TRACE(first + " / " + second);
    // Checks the test's own data first: if a pair did not collide, the rest would pass without
    // testing collisions.
    ASSERT_EQ(fnv1a(first), fnv1a(second));
    ASSERT_EQ(Qor::String8(first).hash(), Qor::String8(second).hash());
    ASSERT_LT(first, second);
  }
  addAll(plainKeys(50));
  auto const& [first, second] = collisions[0];

  add(second);  // only the later one is present
  // Only "k32728" is present and "k261234" is asked for: the hashes are equal and the sought key
  // is smaller, so the iterator stands on the present one.
  EXPECT_EQ(keyOf(Map::IteratorConst(&map, Qor::String8(first))), second);
  drop(second);
  add(first);  // only the earlier one is present
  auto const after = members.upper_bound(first);
  // The reverse case: "k261234" is present but sorts before the sought "k32728", so equal hashes
  // must not stop the iterator there.
  EXPECT_EQ(keyOf(Map::IteratorConst(&map, Qor::String8(second))),
            after == members.end() ? std::string("(end)") : *after);
  add(second);
  Map::IteratorConst it(&map, Qor::String8(first));
  ASSERT_EQ(keyOf(it), first);
  it.advance();
  EXPECT_EQ(keyOf(it), second);

  // Standing on the first, a change to the map makes the iterator find its
  // place again by key: it must still go to the second, not past it.
  Map::IteratorConst again(&map, Qor::String8(first));
  add("late-arrival");
  again.advance();
  EXPECT_EQ(keyOf(again), second);
}

// Changes made while a walk is under way. The walk must visit, after each
// member, the first member then present that follows it in map order.
struct WalkCase {
  char const* name;
  // Receives the key of the member the walk stands on and the number of steps taken so far, from
  // 0. It must change the map through the fixture, or the set would no longer tell what to expect.
  std::function<void(HashMapTest&, std::string const& here, int step)> act;
};
void PrintTo(WalkCase const& c, std::ostream* out) { *out << c.name; }

class HashMapWalkTest : public HashMapTest, public testing::WithParamInterface<WalkCase> {};

TEST_P(HashMapWalkTest, VisitsWhatFollowsEachMemberOnce) {
  addAll(plainKeys(150));
  for (auto const& [a, b] : collisions) addAll({a, b});

  std::set<std::string> seen;
  // The set is not empty here: 150 plain keys and 4 colliding ones were just added.
  std::optional<std::string> expected = *members.begin();
  int step = 0;
  for (Map::IteratorConst it(&map); !it.done(); it.advance(), ++step) {
    ASSERT_TRUE(expected) << "walked on to " << keyOf(it);
    // A copy of the key, still usable after the action has removed the member.
    std::string const here = keyOf(it);
    ASSERT_EQ(here, *expected) << "step " << step;
    ASSERT_TRUE(seen.insert(here).second) << here << " twice";
    // Ends a walk that would go on for ever; the largest case has 154 + 1200 = 1354 members, well
    // under the limit.
    ASSERT_LT(step, 5000);
    GetParam().act(*this, here, step);
    // An ASSERT that fails inside the action returns only from there, and map and set may by then
    // differ.
    if (HasFatalFailure()) return;
    // Looked up after the action, so that it reflects the change; upper_bound needs only the key
    // and works even when that member is gone.
    auto const next = members.upper_bound(here);
    expected = next == members.end() ? std::nullopt : std::optional<std::string>(*next);
  }
  // The message is evaluated only on failure, which is when expected holds a value, so the
  // dereference is valid.
  EXPECT_FALSE(expected) << "stopped before " << *expected;
  EXPECT_EQ(walk(map), listOf(members));
  EXPECT_EQ(map.count(), members.size());
}

void removeFollower(HashMapTest& fixture, std::string const& here) {
  auto const next = fixture.members.upper_bound(here);
  // drop takes a reference and erases the set's element, so it gets a copy rather than a reference
  // to that very element.
  if (next != fixture.members.end()) fixture.drop(std::string(*next));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, HashMapWalkTest,
    testing::Values(WalkCase{"Nothing", [](HashMapTest&, std::string const&, int) {}},
                    WalkCase{"RemoveCurrent", [](HashMapTest& fixture, std::string const& here,
                                                 int) { fixture.drop(here); }},
                    WalkCase{"RemoveCurrentEveryThird",
                             [](HashMapTest& fixture, std::string const& here, int step) {
                               if (step % 3 == 0) fixture.drop(here);
                             }},
                    WalkCase{"RemoveFollower", [](HashMapTest& fixture, std::string const& here,
                                                  int) { removeFollower(fixture, here); }},
                    WalkCase{"RemoveCurrentAndFollower",
                             [](HashMapTest& fixture, std::string const& here, int) {
                               removeFollower(fixture, here);
                               // Both the member the iterator holds and its successor are now
                               // gone, so the walk must find the member that came after the two.
                               fixture.drop(here);
                             }},
                    WalkCase{"RemoveFirstVisited",
                             [](HashMapTest& fixture, std::string const& here, int) {
                               std::string const first = *fixture.members.begin();
                               // Trails the walk by one: at step 0 the first member is the current
                               // one and stays, at step 1 the member visited at step 0 goes, and
                               // so on.
                               if (first != here) fixture.drop(first);
                             }},
                    WalkCase{"InsertTwoEachStep",
                             [](HashMapTest& fixture, std::string const&, int step) {
                               // Some new members land ahead of the walk; the limit, 240 members
                               // in all, makes sure that it ends.
                               if (step >= 120) return;
                               fixture.add(numbered("new-", std::size_t(step), "-a"));
                               fixture.add(numbered("new-", std::size_t(step), "-b"));
                             }},
                    WalkCase{"InsertManyOnceThroughGrowth",
                             [](HashMapTest& fixture, std::string const&, int step) {
                               // One burst in the middle of the walk takes the map from 154
                               // members to 1354.
                               if (step != 40) return;
                               for (auto const& key : plainKeys(1200, "grown-")) fixture.add(key);
                             }},
                    WalkCase{"ReplaceCurrentWithNewOnes",
                             [](HashMapTest& fixture, std::string const& here, int step) {
                               fixture.drop(here);
                               // The new member may fall before or after the removed one; the walk
                               // must meet it only if it lies ahead.
                               if (step < 100) fixture.add(numbered("again-", std::size_t(step)));
                             }}),
    [](testing::TestParamInfo<WalkCase> const& p) { return std::string(p.param.name); });

TEST_F(HashMapTest, RemovedMemberLivesUntilTheIteratorLeavesIt) {
  addAll(plainKeys(20));
  Map::IteratorConst it(&map);
  for (int i = 0; i < 5; ++i) it.advance();
  std::string const here = keyOf(it);
  auto const follower = *members.upper_bound(here);
  Rec* const current = it.record();
  drop(here);
  // The map has given up its reference, and the one held by the iterator keeps the record alive.
  EXPECT_EQ(tally.destroyed, 0);
  EXPECT_EQ(it.record(), current);
  EXPECT_FALSE(current->fwkHmNext());  // out of the chain
  it.advance();
  EXPECT_EQ(tally.destroyed, 1);
  EXPECT_EQ(keyOf(it), follower);
}

TEST_F(HashMapTest, AdvanceAtTheEndStaysThere) {
  Map::IteratorConst empty(&map);
  EXPECT_TRUE(empty.done());
  EXPECT_FALSE(empty);
  empty.advance();
  EXPECT_TRUE(empty.done());
  EXPECT_EQ(empty.record(), nullptr);

  addAll(plainKeys(10));
  Map::IteratorConst it(&map);
  // Ten advances from the first of ten members lead just past the last.
  for (int i = 0; i < 10; ++i) it.advance();
  ASSERT_TRUE(it.done());
  it.advance();
  EXPECT_TRUE(it.done());
  // An iterator that has reached the end stays there even when a member is added later.
  add("later");
  it.advance();
  EXPECT_TRUE(it.done());
  EXPECT_EQ(it.ptr(), nullptr);
  EXPECT_FALSE(it.hasBookmark());
}

TEST_F(HashMapTest, BookmarkNeedsAMemberWithAKey) {
  addAll({"alpha", "", "beta", "gamma"});
  int withBookmark = 0;
  int without = 0;
  for (Map::IteratorConst it(&map); !it.done(); it.advance()) {
    bool const blank = it.record()->fwkKey().empty();
    // A member with an empty key gives no bookmark, so a missing bookmark does not mean the end;
    // done() tells that.
    EXPECT_EQ(it.hasBookmark(), !blank) << keyOf(it);
    (blank ? without : withBookmark) += 1;
  }
  EXPECT_EQ(withBookmark, 3);
  EXPECT_EQ(without, 1);

  Map::IteratorConst const atBlank(&map, Qor::String8(""));
  ASSERT_FALSE(atBlank.done());
  EXPECT_TRUE(atBlank.record()->fwkKey().empty());
  EXPECT_FALSE(atBlank.hasBookmark());
  // The empty key is still an ordinary key for lookup.
  EXPECT_NE(map[Qor::String8("")], nullptr);

  Map::IteratorConst const atEnd{};
  EXPECT_FALSE(atEnd.hasBookmark());
}

TEST_F(HashMapTest, CountAndVersionFollowEveryChange) {
  std::uint32_t version = map.version();
  auto const expectChanged = [&](std::uint32_t count) {
    EXPECT_EQ(map.count(), count);
    EXPECT_EQ(map.size(), count);
    EXPECT_EQ(map.empty(), count == 0);
    EXPECT_NE(map.version(), version);
    // Moves the baseline on, so that each call checks the latest change and not the sum of all so
    // far.
    version = map.version();
  };
  EXPECT_TRUE(map.empty());
  add("one");
  expectChanged(1);
  add("two");
  expectChanged(2);
  add("three");
  expectChanged(3);
  drop("two");
  expectChanged(2);

  // Reading changes nothing.
  (void)map[Qor::String8("one")];
  (void)walk(map);
  Map::IteratorConst const at(&map, Qor::String8("three"));
  EXPECT_EQ(map.version(), version);

  // A removed member may join again.
  auto const kept = Qor::makePtr<Rec>(Qor::String8("kept"), tally);
  map.insert(kept.ptr());
  expectChanged(3);
  // One reference from kept and one from the map; removal gives back the map's and leaves 1.
  EXPECT_EQ(kept->references(), 2u);
  map.remove(kept.ptr());
  expectChanged(2);
  EXPECT_EQ(kept->references(), 1u);
  map.insert(kept.ptr());
  expectChanged(3);
  EXPECT_EQ(walk(map).size(), 3u);
}

TEST_F(HashMapTest, DestroyedMapReleasesItsMembersOneByOne) {
  std::vector<Qor::Ptr<Rec>> kept;
  std::size_t total = 0;
  {
    Map crowded;
    auto keys = crowdedKeys(400, 10);  // long chains
    auto const plain = plainKeys(2000);
    keys.insert(keys.end(), plain.begin(), plain.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto r = Qor::makePtr<Rec>(Qor::String8(keys[i]), tally);
      crowded.insert(r.ptr());
      // Takes the records at 0, 500, 1000, 1500 and 2000, so of the 2400 members five survive the
      // map and 2395 are destroyed with it.
      if (i % 500 == 0) kept.push_back(r);
    }
    total = keys.size();
    EXPECT_EQ(tally.destroyed, 0);
  }
  EXPECT_EQ(std::size_t(tally.destroyed), total - kept.size());
  EXPECT_EQ(tally.deepest, 1) << "releasing a chain nested member destructors";
  for (auto const& r : kept) {
    EXPECT_EQ(r->references(), 1u);
    // The map must clear the links of members that others still hold, or a survivor would point on
    // into a chain that is gone.
    EXPECT_FALSE(r->fwkHmNext());
  }
}

TEST_F(HashMapTest, EmptyMapGoesQuietly) {
  { Map empty; }
  {
    Map once;
    // The temporary Ptr ends with this statement, so the map's reference is the last and the
    // record dies with the map.
    once.insert(Qor::makePtr<Rec>(Qor::String8("x"), tally).ptr());
  }
  EXPECT_EQ(tally.destroyed, 1);
}

// The key adapter of a map type is its own class, the one the core is given.
TEST_F(HashMapTest, TheKeyAdapterComparesAndHashesKeys) {
  static_assert(std::is_same_v<Map::VTable, Qor::HashMapVTable<Rec, Qor::String8>>);
  Qor::HashMapVTable<Rec, Qor::String8> const& vt = Map::qorVTable();
  Rec const* const m = add("m");
  Qor::String8 const before("a"), same("m"), after("z");
  // The adapter returns the hash already reversed, the value by which the map is sorted.
  EXPECT_EQ(vt.hash(m), reversed(fnv1a("m")));
  EXPECT_TRUE(vt.keyEquals(&same, m));
  EXPECT_FALSE(vt.keyEquals(&before, m));
  // A null key counts as less than the member.
  EXPECT_TRUE(vt.keyLessThan(nullptr, m));
  EXPECT_TRUE(vt.keyLessThan(&before, m));
  // The comparison is strict: an equal key is not less.
  EXPECT_FALSE(vt.keyLessThan(&same, m));
  EXPECT_FALSE(vt.keyLessThan(&after, m));
}

// A member stands in one map: filing it in another would cut the first
// map's chain, or join it to the other's, so the process stops, in every
// build: for a member in the middle of its chain and for the last of one.
TEST_F(HashMapTest, AMemberOfOneMapInsertedInAnotherStopsTheProcess) {
  addAll(plainKeys(50));
  Rec* linked = nullptr;
  Rec* last = nullptr;
  // Leaves in linked the last visited member that has a successor in its chain, and in last the
  // last visited one that has none. A null link alone therefore does not show that a record is
  // free.
  for (Rec* r : map)
    if (r->fwkHmNext())
      linked = r;
    else
      last = r;
  ASSERT_NE(linked, nullptr);
  ASSERT_NE(last, nullptr);
  for (Rec* member : {linked, last}) {
    Map other;
    other.insert(Qor::makePtr<Rec>(Qor::String8("lone"), tally).ptr());
    // EXPECT_DEATH runs the statement in a child process, so the maps in this process stay as they
    // were and the walk at the end still finds 50 members.
    EXPECT_DEATH(other.insert(member), "stands in a map") << member->fwkKey().c_str();
    EXPECT_DEATH(map.insert(member), "stands in a map") << member->fwkKey().c_str();
  }
  EXPECT_EQ(walk(map).size(), 50u);
}

// A member that left its map, by deletion or by the map's end, may be filed
// again.
TEST_F(HashMapTest, AMemberThatLeftItsMapMayBeFiledAgain) {
  Qor::Ptr<Rec> const kept = Qor::makePtr<Rec>(Qor::String8("kept"), tally);
  {
    Map first;
    first.insert(kept.ptr());
    first.remove(kept.ptr());
    // Filed again so that it is still a member when first is destroyed; the insertion into the
    // fixture's map below then covers leaving by the map's end, as this one covers leaving by
    // removal.
    first.insert(kept.ptr());
  }
  map.insert(kept.ptr());
  EXPECT_EQ(map[Qor::String8("kept")], kept.ptr());
  EXPECT_EQ(walk(map).size(), 1u);
}

}  // namespace
