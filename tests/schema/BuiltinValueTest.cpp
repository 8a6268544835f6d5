// The built-in value interfaces that a get, valueIf and clone hand out: one
// that is held never changes under its holder, and one handed out again is
// as a new one would be.
#include <gtest/gtest.h>

#include <Event/Event.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "Qor/reflect/Builtin.h"
#include "Support.h"

namespace {

using Qor::GenericIf;
using Op = GenericIf::Op;
using IfPtr = Qor::Ptr<GenericIf>;
using schematest::PrintTo;

// A handler's status, with a writable and a const interface on it.
struct Handler {
  Qor::Ptr<Event::Status> status = Event::statusFactory("status");
  Qor::Ptr<Event::EventStatus> handler = status->eventIs("handler-1");
  IfPtr writable = Qor::QorType::genericIf(handler.ptr(), false);
  IfPtr readOnly = Qor::QorType::genericIf(handler.ptr(), true);

  static IfPtr count(GenericIf& on) {
    return on.attributeOp({Event::EventStatus::notificationCountId, Op::get}, nullptr, nullptr);
  }
};

unsigned u32(GenericIf const& value) { return Qor::valueOf<unsigned>(value); }

TEST(BuiltinValue, AHeldValueKeepsItsValueWhateverIsReadAfterIt) {
  Handler h;
  h.handler->notificationCountIs(7);
  IfPtr const first = Handler::count(*h.writable);
  h.handler->notificationCountIs(9);
  IfPtr const second = Handler::count(*h.writable);
  IfPtr const made = Qor::valueIf(11u);
  EXPECT_NE(first, second);
  EXPECT_NE(second, made);
  EXPECT_EQ(u32(*first), 7u);
  EXPECT_EQ(u32(*second), 9u);
  EXPECT_EQ(u32(*made), 11u);

  IfPtr const copy = made->clone();
  EXPECT_NE(copy, made);
  static_cast<Qor::BuiltinValue<unsigned>&>(*copy).valIs(12);
  EXPECT_EQ(u32(*made), 11u) << "a clone is a value of its own";
  EXPECT_EQ(u32(*copy), 12u);
}

TEST(BuiltinValue, EachValueHasTheConstFlagOfItsRequest) {
  Handler h;
  h.handler->notificationCountIs(7);
  for (bool const isConst : {true, false, true}) {
    IfPtr const got = Handler::count(isConst ? *h.readOnly : *h.writable);
    EXPECT_EQ(got->isConst(), isConst);
    EXPECT_EQ(u32(*got), 7u);
    IfPtr const made = Qor::valueIf(3u, isConst);
    EXPECT_EQ(made->isConst(), isConst);
    EXPECT_EQ(u32(*made), 3u);
  }
}

// What a holder may change on a value before dropping it. None of it may
// reach the value handed out next.
bool staleHandlerHeard = false;
struct Change {
  char const* name;
  void (*make)(GenericIf& value);
};
Change const changes[] = {
    {"a change handler",
     [](GenericIf& v) {
       v.changeHandlerIs(
           [](Qor::AttributeId, Qor::Ptr<GenericIf const> const&) { staleHandlerHeard = true; });
     }},
    {"deferral", [](GenericIf& v) { v.deferredIs(true); }},
    {"a noted attribute",
     [](GenericIf& v) { v.notedAttributeIdIs(Qor::BuiltinValue<unsigned>::valueId); }},
    {"activity", [](GenericIf& v) { v.actsm()->touch(); }},
    {"notification turned off", [](GenericIf& v) { v.hasNotificationActiveIs(false); }},
    {"registration", [](GenericIf& v) { v.isRegisteredNotifieeIs(true); }},
    {"a weak reference", [](GenericIf& v) { v.isWeakReferenceIs(true); }},
    {"a mark for deletion", [](GenericIf& v) { v.qorMarkedForDeletionIs(true); }},
};

class BuiltinValueChanged : public testing::TestWithParam<Change> {};

TEST_P(BuiltinValueChanged, LeavesTheNextValueAsNew) {
  staleHandlerHeard = false;
  GetParam().make(*Qor::valueIf(5u));
  IfPtr const next = Qor::valueIf(6u);
  EXPECT_EQ(u32(*next), 6u);
  EXPECT_FALSE(next->isConst());
  EXPECT_TRUE(next->hasNotificationActive());
  EXPECT_FALSE(next->deferred());
  EXPECT_EQ(next->notedAttributeId(), 0u);
  EXPECT_EQ(next->actsm()->activity(), 0u);
  EXPECT_FALSE(next->isRegisteredNotifiee());
  EXPECT_FALSE(next->isWeakReference());
  EXPECT_FALSE(next->qorMarkedForDeletion());
  // A change handler shows only when a change is delivered to it.
  next->deferredIs(true);
  next->qorOnAttribute(Qor::BuiltinValue<unsigned>::valueId, nullptr);
  next->deliverDeferred();
  EXPECT_FALSE(staleHandlerHeard);
}

INSTANTIATE_TEST_SUITE_P(ByAHolder, BuiltinValueChanged, testing::ValuesIn(changes));

// Values made by several threads at once, with the counts thread-safe: each
// thread reads back what it made. The switch is set for the test and reset
// after it, before and after any other thread runs.
class ThreadSafeBuiltinValue : public testing::Test {
 protected:
  void SetUp() override { Qor::VFPtrInterface::enableThreadSafePointers = true; }
  void TearDown() override { Qor::VFPtrInterface::enableThreadSafePointers = false; }

  static constexpr unsigned threads = 4;
  static constexpr unsigned rounds = 20000;
};

TEST_F(ThreadSafeBuiltinValue, EachThreadReadsTheValuesItMade) {
  std::latch start(threads);
  std::atomic<unsigned> foreign{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (unsigned i = 0; i < rounds; ++i) {
        unsigned const mine = t * rounds + i;
        IfPtr const value = Qor::valueIf(mine);
        if (u32(*value) != mine) ++foreign;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(foreign.load(), 0u);
}

}  // namespace
