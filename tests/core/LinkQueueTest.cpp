#include "Qor/core/LinkQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct Rec : Qor::LinkQueueRecord<unsigned, Qor::String8> {
  using LinkQueueRecord::LinkQueueRecord;
};
using Queue = Qor::LinkQueue<Rec, unsigned, Qor::String8>;
using Indices = std::vector<unsigned>;

constexpr unsigned maxIndex = std::numeric_limits<unsigned>::max();
constexpr char const* spaceFullText = "linkqueue index space full";

// Places a new record; the returned pointer stays valid while the queue holds it.
Rec* put(Queue& queue, unsigned index, char const* value = "") {
  Qor::Ptr<Rec> record = Qor::makePtr<Rec>(index, value);
  queue.doMemberIs(index, record.ptr(), false);
  return record.ptr();
}

// What the owning entity does to enqueue.
Rec* enq(Queue& queue, char const* value = "") {
  queue.normaliseNextIndex();
  return put(queue, queue.nextIndex(), value);
}

// Places the indices one after another, each at its own index.
void place(Queue& queue, Indices const& indices) {
  for (unsigned index : indices) put(queue, index, std::to_string(index).c_str());
}

// Appends every index from the first given to the last, along the ring, then
// removes those not given; this builds wrapped queues that placement alone
// cannot.
void appendSpan(Queue& queue, Indices const& indices) {
  if (indices.empty()) return;
  queue.indicesIs(indices.front(), indices.front());
  for (unsigned index = indices.front(); index != indices.back() + 1; ++index) enq(queue);
  for (unsigned index = indices.front(); index != indices.back() + 1; ++index) {
    if (std::find(indices.begin(), indices.end(), index) == indices.end()) queue._memberDel(index);
  }
}

Indices chain(Queue const& queue) {
  Indices out;
  for (Rec* record : queue) out.push_back(record->qor_index());
  return out;
}

TEST(LinkQueueTest, AppendsTakeRisingIndices) {
  Queue queue;
  enq(queue, "a");
  enq(queue, "b");
  Rec* const c = enq(queue, "c");
  EXPECT_EQ(chain(queue), (Indices{0, 1, 2}));
  EXPECT_EQ(queue.firstIndex(), 0u);
  EXPECT_EQ(queue.nextIndex(), 3u);
  EXPECT_EQ(queue.count(), 3u);
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.version(), 3u);
  EXPECT_EQ(queue.first()->value(), Qor::String8("a"));
  EXPECT_EQ(queue.last(), c);
  EXPECT_EQ(Queue::next(c), nullptr);
}

TEST(LinkQueueTest, DequeueTakesRecordsInOrder) {
  Queue queue;
  for (char const* value : {"a", "b", "c"}) enq(queue, value);

  Qor::Ptr<Rec> first = queue.memberDelFirst();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->qor_index(), 0u);
  EXPECT_EQ(first->value(), Qor::String8("a"));
  EXPECT_EQ(Queue::next(first.ptr()), nullptr);
  EXPECT_EQ(first->references(), 1u);
  EXPECT_EQ(queue.firstIndex(), 1u);
  EXPECT_EQ(queue.nextIndex(), 3u);

  EXPECT_EQ(queue.memberDelFirst()->value(), Qor::String8("b"));
  EXPECT_EQ(queue.memberDelFirst()->value(), Qor::String8("c"));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.last(), nullptr);
  EXPECT_EQ(queue.count(), 0u);
  EXPECT_EQ(queue.firstIndex(), 3u);
  EXPECT_EQ(queue.nextIndex(), 3u);

  std::uint32_t const version = queue.version();
  EXPECT_FALSE(queue.memberDelFirst());
  EXPECT_EQ(queue.version(), version);
}

struct RemovalCase {
  unsigned index;
  bool removes;
  Indices left;
  unsigned firstIndex;
  unsigned nextIndex;
  unsigned appendGets;
};

// Both ways of removing an index from the records 0, 1, 2.
TEST(LinkQueueTest, RemovalByIndex) {
  RemovalCase const cases[] = {
      {2, true, {0, 1}, 0, 2, 2},      // the next index moves back with the last record
      {1, true, {0, 2}, 0, 3, 3},      // a hole in the middle changes no index
      {0, true, {1, 2}, 1, 3, 3},      // the first index follows the first record
      {7, false, {0, 1, 2}, 0, 3, 3},  // no record there
      {3, false, {0, 1, 2}, 0, 3, 3},  // the next index: a null record there changes nothing
  };
  for (bool byNullRecord : {false, true}) {
    for (RemovalCase const& c : cases) {
      SCOPED_TRACE(testing::Message() << "index " << c.index << " null record " << byNullRecord);
      Queue queue;
      for (int i = 0; i < 3; ++i) enq(queue);
      std::uint32_t const version = queue.version();
      if (byNullRecord) {
        queue.doMemberIs(c.index, nullptr, false);
      } else {
        Qor::Ptr<Rec> removed = queue._memberDel(c.index);
        EXPECT_EQ(bool(removed), c.removes);
        if (removed) {
          EXPECT_EQ(removed->qor_index(), c.index);
          EXPECT_EQ(Queue::next(removed.ptr()), nullptr);
          EXPECT_EQ(removed->references(), 1u);
        }
      }
      EXPECT_EQ(chain(queue), c.left);
      EXPECT_EQ(queue.count(), c.left.size());
      EXPECT_EQ(queue.last()->qor_index(), c.left.back());
      EXPECT_EQ(queue.version(), version + (c.removes ? 1 : 0));
      EXPECT_EQ(queue.firstIndex(), c.firstIndex);
      EXPECT_EQ(queue.nextIndex(), c.nextIndex);
      EXPECT_EQ(enq(queue)->qor_index(), c.appendGets);
    }
  }
}

struct PlacementCase {
  char const* name;
  Indices built;
  unsigned index;
  Indices after;
  unsigned firstIndex;
  unsigned nextIndex;
};

// Placing at an index that is not the next index, in queues that do and do
// not wrap; the record must land where an iterator positioned at its index
// stood before.
TEST(LinkQueueTest, PlacementKeepsChainOrder) {
  PlacementCase const cases[] = {
      {"into a hole", {0, 2}, 1, {0, 1, 2}, 0, 3},
      {"below the first: unsigned, not ring, order", {5, 6}, 3, {3, 5, 6}, 3, 7},
      {"past the last", {5, 6}, 10, {5, 6, 10}, 5, 11},
      {"wrapped, high part",
       {maxIndex - 2, maxIndex, 0, 2},
       maxIndex - 1,
       {maxIndex - 2, maxIndex - 1, maxIndex, 0, 2},
       maxIndex - 2,
       3},
      {"wrapped, past the high part",
       {maxIndex - 4, maxIndex - 2, 0, 2},
       maxIndex - 1,
       {maxIndex - 4, maxIndex - 2, maxIndex - 1, 0, 2},
       maxIndex - 4,
       3},
      {"wrapped, low part",
       {maxIndex - 2, maxIndex, 0, 2},
       1,
       {maxIndex - 2, maxIndex, 0, 1, 2},
       maxIndex - 2,
       3},
      {"wrapped, between last and first",
       {maxIndex - 2, maxIndex, 0, 2},
       9,
       {maxIndex - 2, maxIndex, 0, 2, 9},
       maxIndex - 2,
       10},
      {"into an empty queue", {}, 4, {4}, 4, 5},
  };
  for (PlacementCase const& c : cases) {
    SCOPED_TRACE(c.name);
    Queue queue;
    appendSpan(queue, c.built);
    ASSERT_EQ(chain(queue), c.built);
    ASSERT_NE(queue.nextIndex(), c.index);
    Rec const* const standsOn = Queue::IteratorConst(&queue, c.index).ptr();
    std::uint32_t const version = queue.version();

    Rec* const placed = put(queue, c.index);
    EXPECT_EQ(chain(queue), c.after);
    EXPECT_EQ(Queue::next(placed), standsOn);
    EXPECT_EQ(queue.count(), c.after.size());
    EXPECT_EQ(queue.version(), version + 1);
    EXPECT_EQ(queue.firstIndex(), c.firstIndex);
    EXPECT_EQ(queue.nextIndex(), c.nextIndex);
    EXPECT_EQ(queue.last()->qor_index(), c.after.back());
    EXPECT_EQ(queue.find(c.index), placed);
  }
}

// A free index across the wrap from the records goes to the nearer end,
// where an iterator positioned there would stand at the end or on the first
// record only by plain order: the long way round would leave the queue
// spanning the ring, and its appends would find no index.
TEST(LinkQueueTest, PlacementAcrossTheWrapGoesToTheNearerEnd) {
  PlacementCase const cases[] = {
      {"just below the first", {0, 1}, maxIndex, {maxIndex, 0, 1}, maxIndex, 2},
      {"just below the first of a wrapped queue",
       {maxIndex, 0, 1},
       maxIndex - 1,
       {maxIndex - 1, maxIndex, 0, 1},
       maxIndex - 1,
       2},
      {"just past the last",
       {maxIndex - 2, maxIndex - 1},
       1,
       {maxIndex - 2, maxIndex - 1, 1},
       maxIndex - 2,
       2},
  };
  for (PlacementCase const& c : cases) {
    SCOPED_TRACE(c.name);
    Queue queue;
    appendSpan(queue, c.built);
    put(queue, c.index);
    EXPECT_EQ(chain(queue), c.after);
    EXPECT_EQ(queue.firstIndex(), c.firstIndex);
    EXPECT_EQ(queue.nextIndex(), c.nextIndex);
    for (unsigned i = 0; i < 3; ++i) enq(queue);
    EXPECT_EQ(queue.count(), c.after.size() + 3);
  }
}

TEST(LinkQueueTest, PlacingAtAHeldIndexReplacesTheRecord) {
  Queue queue;
  place(queue, {5, 6, 7});
  Qor::Ptr<Rec> old(queue.find(6));
  Qor::Ptr<Rec> fresh = Qor::makePtr<Rec>(6, "new");
  queue.doMemberIs(6, fresh.ptr(), false);

  EXPECT_EQ(chain(queue), (Indices{5, 6, 7}));
  EXPECT_EQ(queue.count(), 3u);
  EXPECT_EQ(queue.find(6), fresh.ptr());
  EXPECT_EQ(fresh->references(), 2u);
  EXPECT_EQ(old->references(), 1u);
  EXPECT_EQ(Queue::next(old.ptr()), nullptr);

  // Replacing the last record keeps the last pointer on the queue.
  Rec* const tail = put(queue, 7);
  EXPECT_EQ(queue.last(), tail);
  EXPECT_EQ(queue.nextIndex(), 8u);
}

struct FullCase {
  char const* name;
  Indices built;
  unsigned firstIndex;
  unsigned nextIndex;
};

// An append whose successor is the first index of an empty queue is refused
// and leaves the queue as it was. With records, a next index just below the
// first record is lifted past the last instead (below).
TEST(LinkQueueTest, AppendIntoAFullIndexSpaceThrows) {
  FullCase const cases[] = {
      {"empty, next just before first", {}, 0, maxIndex},
  };
  for (FullCase const& c : cases) {
    SCOPED_TRACE(c.name);
    Queue queue;
    place(queue, c.built);
    ASSERT_EQ(chain(queue), c.built);
    queue.indicesIs(c.firstIndex, c.nextIndex);
    std::uint32_t const version = queue.version();

    Qor::Ptr<Rec> record = Qor::makePtr<Rec>(0, "x");
    try {
      queue.doMemberIs(c.nextIndex, record.ptr(), false);
      ADD_FAILURE() << "no exception";
    } catch (Qor::RangeException const& e) {
      EXPECT_STREQ(e.what(), spaceFullText);
    }
    EXPECT_EQ(chain(queue), c.built);
    EXPECT_EQ(queue.count(), c.built.size());
    EXPECT_EQ(queue.version(), version);
    EXPECT_EQ(queue.firstIndex(), c.firstIndex);
    EXPECT_EQ(queue.nextIndex(), c.nextIndex);
    EXPECT_EQ(record->references(), 1u);
  }
}

// A received next index among the indices that the records span is lifted
// past the last record, whether or not they wrap, and the appends after it go
// on; one past the last record stays.
TEST(LinkQueueTest, AppendsGoPastTheLastRecordWhateverNextIndexWasReceived) {
  struct Case {
    char const* name;
    Indices built;
    unsigned firstIndex;
    unsigned nextIndex;
    Indices appended;
  };
  Case const cases[] = {
      {"not wrapped, next among the records", {0, 1, 2}, 0, 1, {3, 4}},
      {"wrapped, next in the high part",
       {maxIndex - 3, maxIndex - 2, maxIndex - 1, maxIndex, 0, 1, 2, 3},
       maxIndex - 3,
       maxIndex - 2,
       {4, 5, 6}},
      {"wrapped, next in a hole of the high part",
       {maxIndex - 4, maxIndex - 2, 0, 1},
       maxIndex - 4,
       maxIndex - 3,
       {2, 3}},
      {"wrapped, next in the low part", {maxIndex - 1, maxIndex, 0, 1}, maxIndex - 1, 0, {2, 3}},
      {"wrapped, next past the last record",
       {maxIndex - 1, maxIndex, 0, 1},
       maxIndex - 1,
       5,
       {5, 6}},
      // An append there would take the last free index behind the first
      // record, and the queue would then span the ring.
      {"next just below the first record", {0, 1, 2}, 0, maxIndex, {3, 4}},
      {"wrapped, next just below the first record",
       {maxIndex - 1, maxIndex, 0, 1},
       maxIndex - 1,
       maxIndex - 2,
       {2, 3}},
      {"next nearer the first record than the last", {5, 6}, 5, 0x90000000u, {7}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Queue queue;
    appendSpan(queue, c.built);
    ASSERT_EQ(chain(queue), c.built);
    queue.indicesIs(c.firstIndex, c.nextIndex);
    Indices expected = c.built;
    for (unsigned index : c.appended) {
      EXPECT_EQ(enq(queue)->qor_index(), index);
      expected.push_back(index);
    }
    EXPECT_EQ(chain(queue), expected);
    EXPECT_EQ(queue.nextIndex(), c.appended.back() + 1);
    EXPECT_EQ(queue.count(), expected.size());
  }
}

TEST(LinkQueueTest, FirstIndexApartFromTheFirstRecord) {
  Queue queue;
  for (int i = 0; i < 3; ++i) enq(queue);

  queue.indicesIs(1, 3);
  Qor::Ptr<Rec> removed = queue._memberDel(1);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->qor_index(), 1u);
  EXPECT_EQ(chain(queue), (Indices{0, 2}));

  queue.indicesIs(5, 3);
  EXPECT_FALSE(queue._memberDel(5));
  EXPECT_EQ(chain(queue), (Indices{0, 2}));

  // The space check looks at record 0, not at the first index 8.
  queue.indicesIs(8, 7);
  EXPECT_EQ(enq(queue)->qor_index(), 7u);
  EXPECT_EQ(chain(queue), (Indices{0, 2, 7}));

  queue.indicesIs(5, 8);
  Qor::Ptr<Rec> head = queue.memberDelFirst();
  EXPECT_EQ(head->qor_index(), 0u);
  EXPECT_EQ(queue.firstIndex(), 2u);
}

TEST(LinkQueueTest, AppendNormalisesALowNextIndex) {
  Queue queue;
  for (int i = 0; i < 3; ++i) enq(queue);
  std::uint32_t const version = queue.version();
  queue.indicesIs(0, 1);
  EXPECT_EQ(queue.version(), version);
  EXPECT_EQ(queue.nextIndex(), 1u);

  EXPECT_EQ(enq(queue)->qor_index(), 3u);
  EXPECT_EQ(queue.nextIndex(), 4u);
  EXPECT_EQ(chain(queue), (Indices{0, 1, 2, 3}));
}

TEST(LinkQueueTest, AppendsWrapPastTheLargestIndex) {
  Queue queue;
  queue.indicesIs(maxIndex - 1, maxIndex - 1);
  for (int i = 0; i < 4; ++i) enq(queue);
  EXPECT_EQ(chain(queue), (Indices{maxIndex - 1, maxIndex, 0, 1}));
  EXPECT_EQ(queue.nextIndex(), 2u);
  EXPECT_EQ(queue.find(maxIndex)->qor_index(), maxIndex);
  EXPECT_EQ(queue.find(0)->qor_index(), 0u);
  EXPECT_EQ(queue.find(5), nullptr);
  EXPECT_EQ(queue.memberDelFirst()->qor_index(), maxIndex - 1);
  EXPECT_EQ(queue.firstIndex(), maxIndex);
}

struct PositionCase {
  Indices built;
  unsigned index;
  std::optional<unsigned> standsOn;
};

// A chain that placement left out of ring order from some index (5 first,
// then indices halfway from the last one to the top) is put in that order;
// one already in it stays as it is.
TEST(LinkQueueTest, RingOrderFromAnOrigin) {
  Indices far;
  for (unsigned step = 0x80000000u; step > 1; step /= 2) far.push_back(0u - step);
  struct Case {
    unsigned origin;
    Indices chain;
  };
  Indices fromTop{maxIndex - 1, 5};
  fromTop.insert(fromTop.end(), far.begin(), far.end() - 1);
  Indices centred = far;
  centred.push_back(5);
  Indices asPlaced{5};
  asPlaced.insert(asPlaced.end(), far.begin(), far.end());
  Case const cases[] = {
      {maxIndex - 1, fromTop},
      {maxIndex - 1 - 0x80000000u, centred},
      {0, asPlaced},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.origin);
    Queue queue;
    place(queue, {5});
    place(queue, far);
    ASSERT_EQ(chain(queue), asPlaced);
    Queue::Iterator on5(&queue, 5u);
    std::uint32_t const version = queue.version();
    queue.ringOrderFrom(c.origin);
    EXPECT_EQ(chain(queue), c.chain);
    EXPECT_EQ(queue.first()->qor_index(), c.chain.front());
    EXPECT_EQ(queue.last()->qor_index(), c.chain.back());
    EXPECT_EQ(queue.firstIndex(), c.chain.front());
    EXPECT_EQ(queue.version() == version, c.chain == asPlaced);
    // A walk goes on after its record in the new order.
    auto const at5 = std::find(c.chain.begin(), c.chain.end(), 5u);
    on5.advance();
    if (at5 + 1 == c.chain.end())
      EXPECT_TRUE(on5.done());
    else
      EXPECT_EQ(on5->qor_index(), *(at5 + 1));
    // Appends go on past the new last record, where it leaves room.
    if (c.chain.back() + 2 == c.chain.front()) {
      EXPECT_THROW(enq(queue), Qor::RangeException);
    } else {
      EXPECT_EQ(enq(queue)->qor_index(), c.chain.back() + 1);
      EXPECT_EQ(chain(queue).back(), c.chain.back() + 1);
    }
  }
}

TEST(LinkQueueTest, IteratorPositioning) {
  PositionCase const cases[] = {
      {{}, 0, std::nullopt},
      {{2, 4, 6}, 1, 2},
      {{2, 4, 6}, 2, 2},
      {{2, 4, 6}, 3, 4},  // between two records: the later
      {{2, 4, 6}, 6, 6},
      {{2, 4, 6}, 7, std::nullopt},
      {{maxIndex - 2, maxIndex, 0, 2}, maxIndex - 1, maxIndex},
      {{maxIndex - 2, maxIndex, 0, 2}, maxIndex, maxIndex},
      {{maxIndex - 4, maxIndex - 2, 0, 2}, maxIndex - 1, 0},
      {{maxIndex - 2, maxIndex, 0, 2}, 0, 0},
      {{maxIndex - 2, maxIndex, 0, 2}, 1, 2},
      {{maxIndex - 2, maxIndex, 0, 2}, 3, std::nullopt},
      {{maxIndex - 2, maxIndex, 0, 2}, maxIndex - 3, std::nullopt},
  };
  for (PositionCase const& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index);
    Queue queue;
    appendSpan(queue, c.built);
    Queue::IteratorConst it(&queue, c.index);
    EXPECT_EQ(it.version(), queue.version());
    if (c.standsOn) {
      ASSERT_TRUE(it);
      EXPECT_EQ(it->qor_index(), *c.standsOn);
    } else {
      EXPECT_TRUE(it.done());
    }
  }
}

TEST(LinkQueueTest, AdvanceAfterTheQueueChanged) {
  Queue queue;
  for (int i = 0; i < 5; ++i) enq(queue);

  Queue::Iterator removed(&queue, 1);
  Queue::Iterator replaced(&queue, 3);
  queue._memberDel(1);
  queue._memberDel(2);
  put(queue, 3, "again");
  EXPECT_EQ(removed->qor_index(), 1u);  // the iterator still holds its record
  removed.advance();
  EXPECT_EQ(removed->qor_index(), 3u);
  EXPECT_EQ(removed.version(), queue.version());
  replaced.advance();
  EXPECT_EQ(replaced->qor_index(), 4u);

  // A change elsewhere does not move an iterator off its successor.
  Queue::TIterator it(&queue);
  enq(queue);
  it.advance();
  EXPECT_EQ(it->qor_index(), 3u);

  Queue::IteratorConst walk(&queue);
  Indices seen;
  for (; walk; walk.advance()) seen.push_back(walk->qor_index());
  EXPECT_EQ(seen, (Indices{0, 3, 4, 5}));
  walk.advance();
  EXPECT_TRUE(walk.done());
}

// A walk that removes records as it goes, or has them removed under it,
// goes on at the first record after where it stood, also once the record it
// stood on has left the queue and the indices wrap.
TEST(LinkQueueTest, AdvanceAfterTheRecordLeftGoesOnAfterItsPlace) {
  struct Case {
    char const* name;
    Indices built;
    unsigned standsOn;
    Indices removed;
    std::optional<unsigned> next;
  };
  Case const cases[] = {
      {"the first record, not wrapped", {4, 5, 6}, 4, {4}, 5},
      {"the first record, wrapped",
       {maxIndex - 1, maxIndex, 0, 1},
       maxIndex - 1,
       {maxIndex - 1},
       maxIndex},
      {"the first record, the wrap then gone", {maxIndex, 0, 1}, maxIndex, {maxIndex}, 0},
      {"the front up to the record, wrapped",
       {maxIndex - 1, maxIndex, 0, 1},
       0,
       {maxIndex - 1, maxIndex, 0},
       1},
      {"the last record, wrapped", {maxIndex - 1, maxIndex, 0, 1}, 1, {1}, std::nullopt},
      {"the record and all after it, the wrap then gone",
       {maxIndex - 1, maxIndex, 0, 1},
       0,
       {maxIndex, 0, 1},
       std::nullopt},
      {"a middle record, wrapped", {maxIndex - 1, maxIndex, 0, 1}, 0, {0}, 1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Queue queue;
    appendSpan(queue, c.built);
    Queue::IteratorConst it(&queue, c.standsOn);
    ASSERT_EQ(it->qor_index(), c.standsOn);
    for (unsigned index : c.removed) ASSERT_TRUE(queue._memberDel(index));
    it.advance();
    if (c.next) {
      ASSERT_TRUE(it);
      EXPECT_EQ(it->qor_index(), *c.next);
    } else {
      EXPECT_TRUE(it.done());
    }
  }

  for (Indices const& built : {Indices{4, 5, 6, 7}, Indices{maxIndex - 1, maxIndex, 0, 1}}) {
    Queue queue;
    appendSpan(queue, built);
    Indices seen;
    for (Rec* record : queue) {
      seen.push_back(record->qor_index());
      queue.memberDelFirst();
    }
    EXPECT_EQ(seen, built);
    EXPECT_TRUE(queue.empty());
  }
}

TEST(LinkQueueTest, HasBookmarkOffIndexZero) {
  Queue queue;
  enq(queue);
  enq(queue);
  Queue::Iterator it(&queue);
  Queue::IteratorConst const& base = it;
  EXPECT_FALSE(base.hasBookmark());
  it.advance();
  EXPECT_TRUE(base.hasBookmark());
  it.advance();
  EXPECT_FALSE(base.hasBookmark());
}

// A lookup may resume where the previous walk stopped; that place must not
// outlive its record. The records are kept alive, so a stale place would be
// walked from rather than merely read.
TEST(LinkQueueTest, LookupsAfterTheirLastPlaceLeft) {
  Queue queue;
  for (int i = 0; i < 4; ++i) enq(queue);
  ASSERT_TRUE(queue.find(1));  // the walk stopped at record 0
  Qor::Ptr<Rec> dequeued = queue.memberDelFirst();
  put(queue, 0, "front again");
  EXPECT_EQ(queue.find(2)->qor_index(), 2u);

  ASSERT_TRUE(queue.find(1));
  Qor::Ptr<Rec> replaced(queue.first());
  put(queue, 0, "replaced");
  EXPECT_EQ(queue.find(2)->qor_index(), 2u);
  EXPECT_EQ(chain(queue), (Indices{0, 1, 2, 3}));
}

TEST(LinkQueueTest, EmptyingAndDestructionAreIterative) {
  constexpr unsigned records = 1'000'000;
  constexpr unsigned kept = records / 2;
  Qor::Ptr<Rec> held;
  {
    Queue queue;
    for (unsigned i = 0; i < records; ++i) enq(queue);
    held = queue.find(kept);
    std::uint32_t const version = queue.version();

    queue.memberDelAll();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_EQ(queue.first(), nullptr);
    EXPECT_EQ(queue.last(), nullptr);
    EXPECT_EQ(queue.firstIndex(), records);
    EXPECT_EQ(queue.nextIndex(), records);
    EXPECT_EQ(queue.version(), version + 1);
    EXPECT_EQ(held->references(), 1u);
    EXPECT_EQ(Queue::next(held.ptr()), nullptr);

    for (unsigned i = 0; i < records; ++i) enq(queue);
    EXPECT_EQ(queue.count(), records);
  }
  EXPECT_EQ(held->qor_index(), kept);
}

// Work done at rising indices must resume from the previous place; walking from
// the head each time would take hours at this size.
TEST(LinkQueueTest, RisingOrderWorkResumesFromThePreviousPlace) {
  constexpr unsigned half = 100'000;
  Queue queue;
  for (unsigned i = 0; i < half; ++i) put(queue, 2 * i);
  for (unsigned i = 0; i < half; ++i) put(queue, 2 * i + 1);
  ASSERT_EQ(queue.count(), 2 * half);

  unsigned expected = 0;
  for (Rec* record : queue) ASSERT_EQ(record->qor_index(), expected++);
  for (unsigned i = 0; i < 2 * half; ++i) ASSERT_EQ(queue.find(i)->qor_index(), i);
  for (unsigned i = 0; i < 2 * half; ++i) put(queue, i, "resync");
  for (unsigned i = 0; i < 2 * half; i += 2) {
    Queue::IteratorConst it(&queue, i);
    ASSERT_EQ(it->qor_index(), i);
    it.advance();
    ASSERT_EQ(it->qor_index(), i + 1);
  }
  for (unsigned i = 1; i < 2 * half; i += 2) ASSERT_TRUE(queue._memberDel(i));

  EXPECT_EQ(queue.count(), half);
  EXPECT_EQ(queue.last()->qor_index(), 2 * half - 2);
  EXPECT_EQ(queue.nextIndex(), 2 * half - 1);
  EXPECT_EQ(queue.first()->value(), Qor::String8("resync"));
}

// Code that knows the record type alone reaches the queue and its iterators
// through their bases: the place of a copy of an iterator, and the disposal
// of an iterator made on the free store.
TEST(LinkQueue, ItsBasesCopyAPlaceAndDisposeOfAnIterator) {
  static_assert(std::is_base_of_v<Qor::BaseRefCollection<Rec>, Queue>);
  static_assert(std::is_base_of_v<Queue::IteratorConstBase, Queue::IteratorConst>);
  static_assert(std::is_base_of_v<Qor::BaseIteratorConst<Rec, true>, Queue::IteratorConstBase>);
  Queue queue;
  Rec* const a = enq(queue, "a");
  Rec* const b = enq(queue, "b");
  Qor::BaseRefCollection<Rec> const& collection = queue;
  std::uint32_t const held = a->references();

  Qor::Ptr<Rec> const copied = collection.iteratorSpaceCopy(a);
  EXPECT_EQ(copied.ptr(), a);
  EXPECT_EQ(a->references(), held + 1);
  EXPECT_EQ(collection.iteratorSpaceCopy(nullptr), nullptr);

  Qor::BaseIteratorConst<Rec, true>* const made = new Queue::IteratorConst(&queue);
  EXPECT_EQ(a->references(), held + 2) << "the iterator holds its record";
  auto& walk = static_cast<Queue::IteratorConst&>(*made);
  walk.Queue::IteratorConstBase::advance();
  EXPECT_EQ(walk.ptr(), b);
  EXPECT_EQ(a->references(), held + 1);
  std::uint32_t const heldB = b->references();
  collection.iteratorDelete(made);
  EXPECT_EQ(b->references(), heldB - 1) << "disposing of it released its record";
}

}  // namespace
