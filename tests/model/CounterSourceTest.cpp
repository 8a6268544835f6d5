// The counter-name queue of a counter source, through the entity's
// operations and their notifications.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Recorder.h"

namespace {

using test::Hold;
using test::listen;
using test::Log;
using Metadata = Event::CounterSource::CounterNamesMetadata;
using Queue = Event::CounterSource::CounterNamesQueue;
using Indices = std::vector<std::uint32_t>;

constexpr std::uint32_t maxIndex = 0xffffffffu;

class CounterSourceTest : public ::testing::Test {
 protected:
  // The indices and the values in chain order.
  Indices indices() const {
    Indices out;
    for (auto const* record : source->counterNames()) out.push_back(record->qor_index());
    return out;
  }
  std::vector<std::string> values() const {
    std::vector<std::string> out;
    for (auto const* record : source->counterNames()) out.push_back(record->value().str());
    return out;
  }
  Metadata metadata() const { return source->counterNamesMetadata(); }
  // The queue's iterators take a queue they may change.
  Queue* queue() const { return const_cast<Queue*>(&source->counterNames()); }
  void enqueue(std::vector<char const*> const& names) {
    for (char const* name : names) source->counterNamesEnq(name);
  }
  // A queue whose records stand at the given indices, with no log.
  void build(Metadata start, std::vector<char const*> const& names) {
    source->counterNamesMetadataIs(start);
    enqueue(names);
    log.clear();
  }

  Log log;
  Qor::Ptr<Event::CounterSource> source = Event::counterSourceFactory("source");
  Qor::Ptr<test::CounterSourceRecorder> recorder =
      listen<test::CounterSourceRecorder>(source.ptr(), log);
};

TEST_F(CounterSourceTest, AppendsTakeRisingIndices) {
  EXPECT_EQ(metadata(), (Metadata{0, 0}));
  EXPECT_EQ(source->counterNames().count(), 0u);
  enqueue({"in", "out", "drops"});
  EXPECT_EQ(indices(), (Indices{0, 1, 2}));
  EXPECT_EQ(values(), (std::vector<std::string>{"in", "out", "drops"}));
  EXPECT_EQ(metadata(), (Metadata{0, 3}));
  EXPECT_EQ(source->counterNames().count(), 3u);
  EXPECT_EQ(log, (Log{"onCounterNames:0", "onCounterNames:1", "onCounterNames:2"}));
  EXPECT_EQ(source->counterNames(1), Qor::String8("out"));
  EXPECT_TRUE(source->counterNames(3).empty());
}

TEST_F(CounterSourceTest, DequeuesTakeTheFrontAndAnnounceItsIndex) {
  enqueue({"in", "out", "drops"});
  log.clear();
  EXPECT_EQ(source->counterNamesDeq(), Qor::String8("in"));
  EXPECT_EQ(metadata(), (Metadata{1, 3}));
  EXPECT_EQ(source->counterNamesDeq(), Qor::String8("out"));
  EXPECT_EQ(source->counterNamesDeq(), Qor::String8("drops"));
  EXPECT_EQ(metadata(), (Metadata{3, 3}));
  EXPECT_EQ(source->counterNames().count(), 0u);
  EXPECT_EQ(source->counterNames().first(), nullptr);
  EXPECT_EQ(source->counterNames().last(), nullptr);
  EXPECT_EQ(log, (Log{"onCounterNames:0", "onCounterNames:1", "onCounterNames:2"}));
  log.clear();
  EXPECT_TRUE(source->counterNamesDeq().empty());
  EXPECT_EQ(log, Log{});
  source->counterNamesEnq("again");
  EXPECT_EQ(indices(), (Indices{3}));
}

// The first index set apart from the first record's: a dequeue announces
// the index of the record it removed.
TEST_F(CounterSourceTest, ADequeueAnnouncesTheRemovedRecordsIndex) {
  enqueue({"a", "b", "c"});
  source->counterNamesMetadataIs({5, 3});
  log.clear();
  EXPECT_EQ(source->counterNamesDeq(), Qor::String8("a"));
  EXPECT_EQ(log, (Log{"onCounterNames:0"}));
  EXPECT_EQ(indices(), (Indices{1, 2}));
  EXPECT_EQ(metadata().firstIndex, 1u);
}

TEST_F(CounterSourceTest, DeletingAnIndex) {
  struct Case {
    std::uint32_t index;
    char const* value;  // removed; empty when nothing is
    Indices left;
    Metadata after;
    std::uint32_t appendGets;
  };
  Case const cases[] = {
      {2, "c", {0, 1}, {0, 2}, 2},  // the next index moves back with the last record
      {1, "b", {0, 2}, {0, 3}, 3},   {0, "a", {1, 2}, {1, 3}, 3},
      {3, "", {0, 1, 2}, {0, 3}, 3}, {9, "", {0, 1, 2}, {0, 3}, 3},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.index);
    source = Event::counterSourceFactory("source");
    recorder = listen<test::CounterSourceRecorder>(source.ptr(), log);
    build({0, 0}, {"a", "b", "c"});
    EXPECT_EQ(source->counterNamesDel(c.index), Qor::String8(c.value));
    EXPECT_EQ(indices(), c.left);
    EXPECT_EQ(metadata(), c.after);
    EXPECT_EQ(log, *c.value ? Log{test::cat("onCounterNames:", std::to_string(c.index))} : Log{});
    source->counterNamesEnq("new");
    EXPECT_EQ(source->counterNames().last()->qor_index(), c.appendGets);
    log.clear();
  }
}

TEST_F(CounterSourceTest, DeletingTheOnlyRecordEmptiesTheQueue) {
  enqueue({"a"});
  EXPECT_EQ(source->counterNamesDel(0u), Qor::String8("a"));
  EXPECT_EQ(metadata(), (Metadata{1, 1}));
  EXPECT_EQ(source->counterNames().first(), nullptr);
  EXPECT_EQ(source->counterNames().last(), nullptr);
}

// With the first index set apart from the first record's, a delete of that
// index removes only the record that holds it.
TEST_F(CounterSourceTest, ADeleteRemovesOnlyTheRecordOfItsIndex) {
  enqueue({"a", "b", "c"});
  source->counterNamesMetadataIs({1, 3});
  log.clear();
  EXPECT_EQ(source->counterNamesDel(1u), Qor::String8("b"));
  EXPECT_EQ(indices(), (Indices{0, 2}));
  EXPECT_EQ(values(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(log, (Log{"onCounterNames:1"}));
  EXPECT_TRUE(source->counterNamesDel(1u).empty());
  EXPECT_EQ(indices(), (Indices{0, 2}));
}

TEST_F(CounterSourceTest, SettingAnIndex) {
  enqueue({"a", "b", "c"});
  source->counterNamesDel(1u);
  log.clear();
  source->counterNamesIs(1, "B");  // fills the hole between 0 and 2
  EXPECT_EQ(indices(), (Indices{0, 1, 2}));
  EXPECT_EQ(source->counterNames(1), Qor::String8("B"));
  EXPECT_EQ(metadata(), (Metadata{0, 3}));
  source->counterNamesIs(1, "B");  // unchanged, below the count: nothing
  source->counterNamesIs(2, "C");  // changed
  source->counterNamesIs(7, "H");  // past the last record
  EXPECT_EQ(indices(), (Indices{0, 1, 2, 7}));
  EXPECT_EQ(metadata(), (Metadata{0, 8}));
  EXPECT_EQ(log, (Log{"onCounterNames:1", "onCounterNames:2", "onCounterNames:7"}));
}

// The test of an unchanged value compares the index with the count of
// records, not with the indices.
TEST_F(CounterSourceTest, AnUnchangedValueAtOrPastTheCountIsStoredAgain) {
  enqueue({"a", "b", "c"});
  source->counterNamesDeq();
  log.clear();
  source->counterNamesIs(2, "c");
  source->counterNamesIs(1, "b");
  EXPECT_EQ(log, (Log{"onCounterNames:2"}));
  EXPECT_EQ(indices(), (Indices{1, 2}));
}

TEST_F(CounterSourceTest, MetadataIsWrittenAsReceivedAndAlwaysNotified) {
  enqueue({"a", "b", "c"});
  log.clear();
  source->counterNamesMetadataIs({0, 3});
  EXPECT_EQ(log, (Log{"onCounterNamesMetadata"}));
  source->counterNamesMetadataIs({0, 1});
  EXPECT_EQ(metadata(), (Metadata{0, 1}));
  EXPECT_EQ(indices(), (Indices{0, 1, 2}));
  // A next index left too low is lifted past the last record.
  source->counterNamesEnq("d");
  EXPECT_EQ(indices(), (Indices{0, 1, 2, 3}));
  EXPECT_EQ(metadata(), (Metadata{0, 4}));
  EXPECT_EQ(log, (Log{"onCounterNamesMetadata", "onCounterNamesMetadata", "onCounterNames:3"}));
}

TEST_F(CounterSourceTest, AppendsWrapAroundTheIndexSpace) {
  build({maxIndex - 1, maxIndex - 1}, {"a", "b", "c", "d"});
  EXPECT_EQ(indices(), (Indices{maxIndex - 1, maxIndex, 0, 1}));
  EXPECT_EQ(metadata(), (Metadata{maxIndex - 1, 2}));
  EXPECT_EQ(source->counterNamesDeq(), Qor::String8("a"));
  EXPECT_EQ(log, (Log{test::cat("onCounterNames:", std::to_string(maxIndex - 1))}));
  EXPECT_EQ(metadata(), (Metadata{maxIndex, 2}));
  EXPECT_EQ(source->counterNamesDel(0u), Qor::String8("c"));
  EXPECT_EQ(indices(), (Indices{maxIndex, 1}));
}

TEST_F(CounterSourceTest, AFullIndexSpaceRefusesTheAppend) {
  struct Case {
    char const* what;
    std::vector<char const*> records;
    Metadata start;  // written after the records
  };
  Case const cases[] = {
      {"empty, the index after the next is the first", {}, {0, maxIndex}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    source = Event::counterSourceFactory("source");
    recorder = listen<test::CounterSourceRecorder>(source.ptr(), log);
    build({0, 0}, c.records);
    source->counterNamesMetadataIs(c.start);
    log.clear();
    Indices const before = indices();
    auto const version = source->counterNames().version();
    try {
      source->counterNamesEnq("x");
      ADD_FAILURE() << "no exception";
    } catch (Qor::RangeException const& e) {
      EXPECT_STREQ(e.what(), "linkqueue index space full");
    }
    EXPECT_EQ(indices(), before);
    EXPECT_EQ(source->counterNames().version(), version);
    EXPECT_EQ(log, Log{});
  }
}

// The first index set apart from the first record's does not make the
// space look full.
TEST_F(CounterSourceTest, TheSpaceTestUsesTheFirstRecordsIndex) {
  enqueue({"a", "b", "c"});
  source->counterNamesMetadataIs({4, 3});
  log.clear();
  EXPECT_NO_THROW(source->counterNamesEnq("d"));
  EXPECT_EQ(indices(), (Indices{0, 1, 2, 3}));
  EXPECT_EQ(log, (Log{"onCounterNames:3"}));
}

// A next index received among the indices that a wrapped queue holds: the
// appends go on past the last record, as they do in a queue that does not
// wrap.
TEST_F(CounterSourceTest, AppendsGoOnAfterANextIndexAmongTheRecords) {
  build({maxIndex - 3, maxIndex - 3}, {"a", "b", "c", "d", "e", "f", "g", "h"});
  ASSERT_EQ(indices(), (Indices{maxIndex - 3, maxIndex - 2, maxIndex - 1, maxIndex, 0, 1, 2, 3}));
  source->counterNamesMetadataIs({maxIndex - 3, maxIndex - 2});
  log.clear();
  enqueue({"x", "y"});
  EXPECT_EQ(indices(),
            (Indices{maxIndex - 3, maxIndex - 2, maxIndex - 1, maxIndex, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(source->counterNames(maxIndex - 2), Qor::String8("b"));
  EXPECT_EQ(metadata(), (Metadata{maxIndex - 3, 6}));
  EXPECT_EQ(log, (Log{"onCounterNames:4", "onCounterNames:5"}));

  // The index after the next one is the first record's, whatever the first
  // index says: the append goes past the last record, not behind the first.
  source = Event::counterSourceFactory("source");
  recorder = listen<test::CounterSourceRecorder>(source.ptr(), log);
  build({0, 0}, {"a", "b", "c"});
  source->counterNamesMetadataIs({7, maxIndex});
  log.clear();
  enqueue({"x"});
  EXPECT_EQ(indices(), (Indices{0, 1, 2, 3}));
  EXPECT_EQ(log, (Log{"onCounterNames:3"}));
}

TEST_F(CounterSourceTest, DeletingAllRemovesEveryRecordInChainOrder) {
  struct Case {
    Metadata start;
    Indices indices;
  };
  Case const cases[] = {
      {{0, 0}, {0, 1, 2}},
      {{maxIndex - 1, maxIndex - 1}, {maxIndex - 1, maxIndex, 0, 1}},
  };
  for (Case const& c : cases) {
    source = Event::counterSourceFactory("source");
    recorder = listen<test::CounterSourceRecorder>(source.ptr(), log);
    source->counterNamesDelAll();
    EXPECT_EQ(log, Log{});
    build(c.start, std::vector<char const*>(c.indices.size(), "n"));
    ASSERT_EQ(indices(), c.indices);
    source->counterNamesDelAll();
    Log expected;
    for (std::uint32_t i : c.indices)
      expected.push_back(test::cat("onCounterNames:", std::to_string(i)));
    EXPECT_EQ(log, expected);
    EXPECT_EQ(source->counterNames().count(), 0u);
    EXPECT_EQ(source->counterNames().first(), nullptr);
    log.clear();
  }
}

TEST_F(CounterSourceTest, DeletingAllRemovesARecordAppendedMeanwhile) {
  enqueue({"a", "b"});
  log.clear();
  bool appended = false;
  recorder->hook = [&](std::string const&) {
    if (!appended) {
      appended = true;
      source->counterNamesEnq("late");
    }
  };
  source->counterNamesDelAll();
  EXPECT_EQ(log,
            (Log{"onCounterNames:0", "onCounterNames:2", "onCounterNames:1", "onCounterNames:2"}));
  EXPECT_EQ(source->counterNames().count(), 0u);
}

// A notifiee that puts each removed name back at its index: the walk goes
// on after it, so delete-all ends, with every record back, as the maps'
// does.
TEST_F(CounterSourceTest, DeletingAllEndsWhenANotifieePutsEachNameBack) {
  struct Case {
    Metadata start;
    Indices indices;
  };
  Case const cases[] = {
      {{0, 0}, {0, 1, 2}},
      {{maxIndex - 1, maxIndex - 1}, {maxIndex - 1, maxIndex, 0, 1}},
  };
  for (Case const& c : cases) {
    source = Event::counterSourceFactory("source");
    recorder = listen<test::CounterSourceRecorder>(source.ptr(), log);
    build(c.start, std::vector<char const*>(c.indices.size(), "n"));
    int calls = 0;
    recorder->hook = [&](std::string const& line) {
      ASSERT_LT(++calls, 100) << "delete-all does not end";
      std::uint32_t const index = std::uint32_t(std::stoul(line.substr(line.find(':') + 1)));
      if (!source->counterNames().find(index)) source->counterNamesIs(index, "back");
    };
    source->counterNamesDelAll();
    recorder->hook = nullptr;
    Log expected;
    for (std::uint32_t i : c.indices) {
      expected.push_back(test::cat("onCounterNames:", std::to_string(i)));
      expected.push_back(test::cat("onCounterNames:", std::to_string(i)));
    }
    EXPECT_EQ(log, expected);
    EXPECT_EQ(indices(), c.indices);
    EXPECT_EQ(values(), std::vector<std::string>(c.indices.size(), "back"));
    log.clear();
  }
}

// A notifiee that appends each removed name again: delete-all removes the
// records it began with and those appended meanwhile, and ends with the
// names appended while it removed the latter.
TEST_F(CounterSourceTest, DeletingAllEndsWhenANotifieeAppendsEachNameAgain) {
  for (Metadata start : {Metadata{0, 0}, Metadata{maxIndex - 1, maxIndex - 1}}) {
    source = Event::counterSourceFactory("source");
    recorder = listen<test::CounterSourceRecorder>(source.ptr(), log);
    build(start, {"a", "b", "c"});
    int removals = 0;
    recorder->hook = [&](std::string const& line) {
      std::uint32_t const index = std::uint32_t(std::stoul(line.substr(line.find(':') + 1)));
      if (source->counterNames().find(index)) return;  // the append's own notification
      ASSERT_LT(++removals, 100) << "delete-all does not end";
      source->counterNamesEnq("again");
    };
    source->counterNamesDelAll();
    recorder->hook = nullptr;
    EXPECT_EQ(removals, 6);
    Indices expected;
    for (std::uint32_t i = 6; i < 9; ++i) expected.push_back(start.firstIndex + i);
    EXPECT_EQ(indices(), expected);
    EXPECT_EQ(values(), (std::vector<std::string>(3, "again")));
    log.clear();
  }
}

// The range-for walk over a queue that the walk dequeues as it goes sees
// every record, also when the indices wrap.
TEST_F(CounterSourceTest, AWalkThatDequeuesAsItGoesSeesEveryRecord) {
  for (Metadata start : {Metadata{0, 0}, Metadata{maxIndex - 1, maxIndex - 1}}) {
    build(start, {"a", "b", "c", "d"});
    std::vector<std::string> seen;
    for (auto const* record : source->counterNames()) {
      seen.push_back(record->value().str());
      source->counterNamesDeq();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(source->counterNames().count(), 0u);
  }
}

TEST_F(CounterSourceTest, AnIteratorAtAnIndexStandsOnItOrOnTheNext) {
  build({2, 2}, {});
  source->counterNamesIs(2, "two");
  source->counterNamesIs(4, "four");
  source->counterNamesIs(6, "six");
  ASSERT_EQ(indices(), (Indices{2, 4, 6}));
  struct Case {
    std::uint32_t at;
    int standsOn;  // -1: the end
  };
  Case const cases[] = {{0, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 6}, {6, 6}, {7, -1}, {maxIndex, -1}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.at);
    Queue::IteratorConst it(&source->counterNames(), c.at);
    if (c.standsOn < 0) {
      EXPECT_TRUE(it.done());
    } else {
      ASSERT_FALSE(it.done());
      EXPECT_EQ(it->qor_index(), std::uint32_t(c.standsOn));
    }
  }
  Queue::IteratorConst empty(nullptr);
  EXPECT_TRUE(empty.done());
}

TEST_F(CounterSourceTest, DeletingThroughAnIteratorLeavesItToGoOn) {
  enqueue({"a", "b", "c", "d"});
  log.clear();
  Queue::Iterator it(queue(), 1u);
  EXPECT_EQ(source->counterNamesDel(it), Qor::String8("b"));
  EXPECT_EQ(log, (Log{"onCounterNames:1"}));
  ASSERT_FALSE(it.done());
  EXPECT_EQ(it->qor_index(), 1u);
  EXPECT_EQ(it->value(), Qor::String8("b"));
  source->counterNamesDel(2u);
  it.advance();
  ASSERT_FALSE(it.done());
  EXPECT_EQ(it->qor_index(), 3u);
  it.advance();
  EXPECT_TRUE(it.done());
  it.advance();
  EXPECT_TRUE(it.done());
  log.clear();
  EXPECT_TRUE(source->counterNamesDel(it).empty());
  EXPECT_EQ(log, Log{});
  EXPECT_EQ(indices(), (Indices{0, 3}));
}

TEST_F(CounterSourceTest, AnIteratorOnIndexZeroIsNoBookmark) {
  enqueue({"a", "b"});
  Queue::IteratorConst it(&source->counterNames());
  EXPECT_FALSE(it.hasBookmark());
  it.advance();
  EXPECT_TRUE(it.hasBookmark());
  it.advance();
  EXPECT_FALSE(it.hasBookmark());
}

TEST_F(CounterSourceTest, AppendingIsTheMakeOperationsJobNotifyingNobody) {
  Qor::Ptr<Event::CounterSource::QorCounterNames> const record = source->newCounterNames(0, "made");
  EXPECT_EQ(record->qor_index(), 0u);
  EXPECT_EQ(source->counterNames().first(), record.ptr());
  EXPECT_EQ(record->references(), 2u);
  EXPECT_EQ(log, Log{});
}

// A record made at an index that a record holds takes its place.
TEST_F(CounterSourceTest, MakingARecordAtAHeldIndexReplacesTheRecord) {
  enqueue({"a", "b", "c"});
  Qor::Ptr<Event::CounterSource::QorCounterNames> const old = source->counterNames().first();
  Qor::Ptr<Event::CounterSource::QorCounterNames> const middle =
      Queue::next(source->counterNames().first());
  log.clear();
  source->newCounterNames(1, "B");
  source->newCounterNames(0, "A");
  EXPECT_EQ(values(), (std::vector<std::string>{"A", "B", "c"}));
  EXPECT_EQ(indices(), (Indices{0, 1, 2}));
  EXPECT_EQ(source->counterNames().count(), 3u);
  EXPECT_EQ(metadata(), (Metadata{0, 3}));
  EXPECT_EQ(old->references(), 1u);
  EXPECT_EQ(middle->references(), 1u);
  EXPECT_EQ(Queue::next(old.ptr()), nullptr);
  EXPECT_EQ(Queue::next(middle.ptr()), nullptr);
  EXPECT_EQ(log, Log{});
}

TEST(CounterSourceLifetimeTest, ACallbackMayDropTheSourceDuringDeleteAll) {
  Log log;
  auto source = Event::counterSourceFactory("source");
  for (char const* n : {"a", "b", "c"}) source->counterNamesEnq(n);
  auto weak = listen<test::CounterSourceRecorder>(source.ptr(), log, "", Hold::weak);
  Event::CounterSource* const raw = source.ptr();
  weak->hook = [&source](std::string const&) { source = nullptr; };
  raw->counterNamesDelAll();
  EXPECT_EQ(log,
            (Log{"onCounterNames:0", "onCounterNames:1", "onCounterNames:2", "onZeroReferences"}));
  EXPECT_EQ(weak->notifier(), nullptr);
}

TEST_F(CounterSourceTest, FailingCallbacksAreReportedWithTheirIds) {
  recorder->hook = [](std::string const&) { throw std::runtime_error("x"); };
  source->counterNamesEnq("a");
  source->counterNamesMetadataIs({0, 1});
  EXPECT_EQ(log,
            (Log{"onCounterNames:0", "exception:259", "onCounterNamesMetadata", "exception:258"}));
  EXPECT_EQ(indices(), (Indices{0}));
}

TEST(CounterSourceLifetimeTest, DestroyingTheSourceNotifiesNoRecord) {
  Log log;
  auto source = Event::counterSourceFactory("source");
  for (char const* n : {"a", "b", "c"}) source->counterNamesEnq(n);
  Qor::Ptr<Event::CounterSource::QorCounterNames> const kept = source->counterNames().first();
  auto weak = listen<test::CounterSourceRecorder>(source.ptr(), log, "", Hold::weak);
  source = nullptr;
  EXPECT_EQ(log, (Log{"onZeroReferences"}));
  EXPECT_EQ(kept->value(), Qor::String8("a"));
  EXPECT_EQ(kept->references(), 1u);
  EXPECT_EQ(Queue::next(kept.ptr()), nullptr);
}

}  // namespace
