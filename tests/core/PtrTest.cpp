/*
 * Follows counted objects through Qor::Ptr and Qor::ValidPtr from creation to destruction. A test
 * ties a Probe to a Journal on its own stack, reads the count from the object while that lives,
 * and afterwards reads from the journal what was heard and in which order. The journal is declared
 * before the pointers, so it outlives the probes that hold a reference to it. Hooks stored in a
 * probe let a test take and drop references in the middle of destruction. The threaded tests run
 * with the static switch enableThreadSafePointers on and read counts and journal after joining
 * their workers.
 */
#include "Qor/core/Ptr.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Qor/core/Exception.h"

namespace {

// What happened to the probes of one test, kept outside them so that it can be
// read after they are gone.
struct Journal {
  // Kept in the order of arrival, so a test can compare the whole course of an object's end with
  // one list.
  std::vector<std::string> events;
  int destroyed = 0;
};

// A counted object that writes its last moments to a journal and can run a
// hook while it hears zeroReferencesIs and while it is destroyed.
class Probe : public Qor::PtrInterface {
 public:
  using Hook = std::function<void(Probe&)>;

  explicit Probe(Journal& journal) : journal_(journal) {}
  // The hook comes last: by the time it runs the journal already shows the destruction, and
  // onDestroy itself is still a live member because members go after this body.
  ~Probe() override {
    journal_.events.push_back("destroyed");
    ++journal_.destroyed;
    if (onDestroy) onDestroy(*this);
  }
  // The value is written down too, so a call with false would show up as an event of its own and
  // fail the comparisons of events.
  void zeroReferencesIs(bool value) override {
    journal_.events.push_back(value ? "zeroReferences" : "zeroReferences(false)");
    if (onZero) onZero(*this);
  }

  Hook onZero;
  Hook onDestroy;

 private:
  Journal& journal_;
};

// Gives the converting copies and moves a real step from derived to base; the inherited
// constructor lets makePtr pass the journal straight through.
class Derived : public Probe {
 public:
  using Probe::Probe;
};

TEST(Ptr, NewObjectHasOneReferenceThatTheFirstPtrTakesOver) {
  Journal journal;
  auto* raw = new Probe(journal);
  EXPECT_EQ(raw->references(), 1u);
  {
    // adopt takes over the reference the object was born with, so the count stays 1. The
    // constructor from a raw pointer would add a second one.
    auto adopted = Qor::Ptr<Probe>::adopt(raw);
    EXPECT_EQ(raw->references(), 1u);
    EXPECT_EQ(adopted.ptr(), raw);
  }
  EXPECT_EQ(journal.destroyed, 1);

  {
    auto made = Qor::makePtr<Probe>(journal);
    EXPECT_EQ(made->references(), 1u);
  }
  EXPECT_EQ(journal.destroyed, 2);
}

TEST(Ptr, EveryHolderCountsAndTheLastOneDestroysOnce) {
  Journal journal;
  auto first = Qor::makePtr<Derived>(journal);
  Derived* const raw = first.ptr();

  Qor::Ptr<Derived> fromRaw(raw);  // takes a reference of its own
  EXPECT_EQ(raw->references(), 2u);
  Qor::Ptr<Derived> copy = first;
  EXPECT_EQ(raw->references(), 3u);
  Qor::Ptr<Probe> base = copy;  // converting copy
  EXPECT_EQ(raw->references(), 4u);
  // base gives its reference to moved and becomes empty, so the count stays at 4 although the
  // pointer type changes.
  Qor::Ptr<Qor::PtrInterface> moved = std::move(base);  // converting move takes none
  EXPECT_EQ(raw->references(), 4u);
  EXPECT_FALSE(base);

  Qor::Ptr<Derived> assigned;
  assigned = copy;
  EXPECT_EQ(raw->references(), 5u);
  assigned = assigned;  // a self-assignment neither gains nor loses one
  EXPECT_EQ(raw->references(), 5u);
  // assigned drops the reference it had and takes over the one of copy, so 5 becomes 4 and copy is
  // left empty.
  assigned = std::move(copy);
  EXPECT_EQ(raw->references(), 4u);

  first = nullptr;
  fromRaw = nullptr;
  assigned = nullptr;
  // copy and base were emptied by moves, so after these three drops (4 - 3) moved alone still
  // holds the object.
  EXPECT_EQ(raw->references(), 1u);
  EXPECT_EQ(journal.destroyed, 0);

  // The last holder knows the object as a PtrInterface, so "destroyed" in the journal also shows
  // that the virtual destructor reached ~Probe.
  moved = nullptr;
  EXPECT_EQ(journal.destroyed, 1);
  EXPECT_EQ(journal.events, (std::vector<std::string>{"zeroReferences", "destroyed"}));
}

TEST(Ptr, LastReferenceIsHeardBeforeTheObjectGoes) {
  Journal journal;
  bool aliveWhenHeard = false;
  auto probe = Qor::makePtr<Probe>(journal);
  probe->onZero = [&](Probe& self) {
    // Both must hold at once: the count is already 0, yet the destructor has not begun.
    aliveWhenHeard = journal.destroyed == 0 && self.references() == 0;
  };
  probe = nullptr;
  EXPECT_TRUE(aliveWhenHeard);
  EXPECT_EQ(journal.events, (std::vector<std::string>{"zeroReferences", "destroyed"}));
}

// Each way of holding the object for a moment while it goes away; none may
// start a second destruction (which the sanitizer build reports as a double
// free even where the count below would not show it).
struct Resurrection {
  char const* name;
  bool inDestructor;  // else inside zeroReferencesIs
  std::function<void(Probe&)> hold;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Resurrection; it makes failures show the case's name.
void PrintTo(Resurrection const& c, std::ostream* out) { *out << c.name; }

class PtrDuringDestruction : public testing::TestWithParam<Resurrection> {};

// A hold inside the hook brings the count up from zero and back again. If that second drop were
// treated as a last reference, calls would reach 2 or the journal would gain another entry.
TEST_P(PtrDuringDestruction, NeverDestroysTwice) {
  Journal journal;
  int calls = 0;
  auto probe = Qor::makePtr<Probe>(journal);
  auto const hook = [&](Probe& self) {
    ++calls;
    GetParam().hold(self);
  };
  (GetParam().inDestructor ? probe->onDestroy : probe->onZero) = hook;
  // Hook and destructor both run inside this assignment, while the locals the hook captured by
  // reference are still there.
  probe = nullptr;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(journal.destroyed, 1);
  EXPECT_EQ(journal.events, (std::vector<std::string>{"zeroReferences", "destroyed"}));
}

void holdAndDrop(Probe& self) { Qor::Ptr<Probe> const hold(&self); }
// Two references at the peak: second adds one to first's, and third takes over first's without
// adding.
void holdTwice(Probe& self) {
  Qor::Ptr<Probe> first(&self);
  Qor::Ptr<Probe> second = first;
  Qor::Ptr<Qor::PtrInterface> third = std::move(first);
}
// Calls the counting methods directly, with no Ptr between: three up, three down, and the last
// deleteRef arrives at the starting count again.
void countByHand(Probe& self) {
  for (int i = 0; i < 3; ++i) self.newRef();
  for (int i = 0; i < 3; ++i) self.deleteRef();
}
// Returns to the starting count five times within one hook call, where holdAndDrop alone does so
// once.
void holdRepeatedly(Probe& self) {
  for (int i = 0; i < 5; ++i) holdAndDrop(self);
}

// Four ways of holding times two moments give eight cases. The names become parts of test names,
// so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, PtrDuringDestruction,
    testing::Values(Resurrection{"ZeroHookHoldsOnce", false, holdAndDrop},
                    Resurrection{"ZeroHookHoldsTwice", false, holdTwice},
                    Resurrection{"ZeroHookCountsByHand", false, countByHand},
                    Resurrection{"ZeroHookHoldsRepeatedly", false, holdRepeatedly},
                    Resurrection{"DestructorHoldsOnce", true, holdAndDrop},
                    Resurrection{"DestructorHoldsTwice", true, holdTwice},
                    Resurrection{"DestructorCountsByHand", true, countByHand},
                    Resurrection{"DestructorHoldsRepeatedly", true, holdRepeatedly}),
    [](testing::TestParamInfo<Resurrection> const& p) { return std::string(p.param.name); });

TEST(Ptr, NondestructingObjectOutlivesItsCount) {
  Journal journal;
  Probe* raw = nullptr;
  {
    auto probe = Qor::makePtr<Probe>(journal);
    // A plain pointer adds no reference; it stays usable after the block because the flag set next
    // keeps the object from being destroyed.
    raw = probe.ptr();
    probe->isNondestructingIs(true);
    EXPECT_TRUE(probe->isNondestructing());
  }
  EXPECT_EQ(journal.destroyed, 0);
  EXPECT_EQ(raw->references(), 0u);

  // Its count keeps working: it may be held and dropped again.
  for (int round = 0; round < 3; ++round) {
    // Each round goes from 0 to 1 and back to 0, passing the last reference again without ending
    // the object.
    Qor::Ptr<Probe> again(raw);
    EXPECT_EQ(raw->references(), 1u);
  }
  EXPECT_EQ(journal.destroyed, 0);

  // Once it is an ordinary object again, its last reference ends it.
  Qor::Ptr<Probe> last(raw);
  // The flag is cleared while last still holds a reference, so that there is a drop to come that
  // can end the object.
  raw->isNondestructingIs(false);
  last = nullptr;
  EXPECT_EQ(journal.destroyed, 1);
}

TEST(ValidPtr, RefusesNullWhateverItIsMadeFrom) {
  // Each construction is wrapped in a function so that it runs inside the try block below, under
  // the trace of its own name.
  std::vector<std::pair<char const*, std::function<void()>>> const makers = {
      {"plain pointer", [] { Qor::ValidPtr<Probe> p(static_cast<Probe*>(nullptr)); }},
      {"Ptr copy",
       [] {
         Qor::Ptr<Probe> const empty;
         Qor::ValidPtr<Probe> p(empty);
       }},
      {"Ptr move", [] { Qor::ValidPtr<Probe> p(Qor::Ptr<Probe>{}); }},
  };
  for (auto const& [name, make] : makers) {
    SCOPED_TRACE(name);
    try {
      make();
      ADD_FAILURE() << "no exception";
    } catch (Qor::RangeException const& e) {
      EXPECT_STREQ(e.what(), "null ValidPtr");
      EXPECT_EQ(e.text(), Qor::String8("null ValidPtr"));
    } catch (...) {
      ADD_FAILURE() << "not a RangeException";
    }
  }
}

TEST(ValidPtr, HoldsItsObjectLikeAPtr) {
  Journal journal;
  auto probe = Qor::makePtr<Probe>(journal);
  {
    Qor::ValidPtr<Probe> const fromRaw(probe.ptr());
    Qor::ValidPtr<Probe> const fromPtr(probe);
    // probe, fromRaw and fromPtr hold one each.
    EXPECT_EQ(probe->references(), 3u);
    EXPECT_EQ(fromRaw.ptr(), probe.ptr());
  }
  EXPECT_EQ(probe->references(), 1u);
  // The move hands over probe's reference, so the count stays 1 and the object lives on in sole.
  Qor::ValidPtr<Probe> sole(std::move(probe));
  EXPECT_EQ(sole->references(), 1u);
  EXPECT_EQ(journal.destroyed, 0);
}

// Counts shared between threads: the switch is set for the test and reset
// after it, before and after any other thread runs.
class ThreadSafePtr : public testing::Test {
 protected:
  // The switch is static and so shared by the whole process. TearDown runs after the test body has
  // returned, when its pointers are gone and its workers joined, so no count changes under two
  // settings.
  void SetUp() override { Qor::VFPtrInterface::enableThreadSafePointers = true; }
  void TearDown() override { Qor::VFPtrInterface::enableThreadSafePointers = false; }

  static constexpr int threads = 8;
};

TEST_F(ThreadSafePtr, ConcurrentCopiesKeepTheCountExact) {
  Journal journal;
  auto const shared = Qor::makePtr<Probe>(journal);
  std::latch start(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      // Holds each worker back until all eight have arrived, so that their copying overlaps.
      start.arrive_and_wait();
      std::vector<Qor::Ptr<Probe>> held;
      // The first round goes 0, 100, 50, 25 entries and later ones 25, 125, 75, 25, so held.back()
      // always has an entry and resize only shrinks. The 25 left at the end are dropped when the
      // worker returns.
      for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 100; ++i) held.push_back(shared);
        for (int i = 0; i < 50; ++i) {
          Qor::Ptr<Qor::PtrInterface> const base = held.back();
          held.pop_back();
        }
        held.resize(25);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(shared->references(), 1u);
  EXPECT_EQ(journal.destroyed, 0);
}

TEST_F(ThreadSafePtr, RacingLastReferencesDestroyExactlyOnce) {
  constexpr int rounds = 300;
  Journal journal;
  for (int round = 0; round < rounds; ++round) {
    std::vector<Qor::Ptr<Probe>> copies;
    {
      auto const probe = Qor::makePtr<Probe>(journal);
      // probe's own reference ends with this block, leaving exactly one per worker.
      for (int t = 0; t < threads; ++t) copies.push_back(probe);
    }
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      // Each worker owns its copy by move, so the main thread keeps no reference that could turn
      // out to be the last. The lambda is mutable because it resets mine.
      workers.emplace_back([&start, mine = std::move(copies[std::size_t(t)])]() mutable {
        start.arrive_and_wait();
        // One more reference up and two down per worker, so increments in one thread meet
        // decrements in another near the end.
        Qor::Ptr<Probe> extra = mine;
        mine = nullptr;
        extra = nullptr;
      });
    }
    for (auto& worker : workers) worker.join();
  }
  // One destruction per round. The plain int suffices because a round's workers are joined before
  // the next round starts and one of them destroys the probe.
  EXPECT_EQ(journal.destroyed, rounds);
}

}  // namespace
