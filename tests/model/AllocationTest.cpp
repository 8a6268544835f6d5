// A dispatch to a few notifiees allocates nothing, nor does a generic get or
// set of a scalar once a value of its type was made.
//
// This file counts the test program's allocations (and so replaces its
// global allocation functions).
#include <gtest/gtest.h>

#include <vector>

#include <Event/Event.h>

#include "Qor/reflect/Builtin.h"

#include "../support/Allocations.h"

namespace {

using supporttest::allocationsOf;

// A notifiee of every class that the test needs, which only counts.
struct Counting {
  int calls = 0;
};
struct TriggerCounter : Event::Trigger::Notifiee, Counting {
  void onGenId() override { ++calls; }
};
struct ConfigCounter : Event::Config::Notifiee, Counting {
  void onEvent(Qor::String8) override { ++calls; }
};
struct HandlerCounter : Event::EventConfig::Notifiee, Counting {
  void onCommand() override { ++calls; }
};
struct SourceCounter : Event::CounterSource::Notifiee, Counting {
  void onCounterNames(Event::U32) override { ++calls; }
};

template <class N>
std::vector<Qor::Ptr<N>> listeners(Qor::Entity* entity, unsigned n) {
  std::vector<Qor::Ptr<N>> all;
  for (unsigned i = 0; i < n; ++i) {
    all.push_back(Qor::makePtr<N>());
    all.back()->isRegisteredNotifieeIs(true);
    all.back()->notifierIs(Qor::Ptr<Qor::PtrInterface const>(entity));
  }
  return all;
}

template <class N>
int calls(std::vector<Qor::Ptr<N>> const& all) {
  int total = 0;
  for (auto const& n : all) total += n->calls;
  return total;
}

constexpr unsigned few = Qor::NotifieeSnapshot::inlineCapacity;

TEST(AllocationTest, ADispatchToFewNotifieesAllocatesNothing) {
  ASSERT_GE(few, 8u);
  auto trigger = Event::triggerFactory("t");
  auto const onTrigger = listeners<TriggerCounter>(trigger.ptr(), 8);
  EXPECT_EQ(allocationsOf([&] { trigger->genIdIs(1); }), 0);
  EXPECT_EQ(allocationsOf([&] { trigger->genIdIs(1); }), 0);  // unchanged
  EXPECT_EQ(calls(onTrigger), 8);

  auto config = Event::configFactory("c");
  auto const onConfig = listeners<ConfigCounter>(config.ptr(), 8);
  Qor::String8 const key = "h1";
  EXPECT_EQ(allocationsOf([&] { config->eventNotify(key); }), 0);
  EXPECT_EQ(calls(onConfig), 8);

  auto handler = Event::EventConfig::EventConfigIs(
      "h", "h", Event::TriggerType::none, false, false, false, "",
      Event::ActionKind::actionKindBash, "", 0, false, 0, 0, 0, 0, "", "", "", "", "", "", "");
  auto const onHandler = listeners<HandlerCounter>(handler.ptr(), 8);
  Qor::String8 const command = "run";
  EXPECT_EQ(allocationsOf([&] { handler->commandIs(command); }), 0);
  EXPECT_EQ(calls(onHandler), 8);

  auto source = Event::counterSourceFactory("s");
  auto const onSource = listeners<SourceCounter>(source.ptr(), 8);
  EXPECT_EQ(allocationsOf([&] { source->counterNamesNotify(3); }), 0);
  EXPECT_EQ(calls(onSource), 8);
}

// Past the snapshot's own room the dispatch does allocate, which shows that
// the count sees the library's allocations.
TEST(AllocationTest, ADispatchToManyNotifieesAllocates) {
  auto trigger = Event::triggerFactory("t");
  auto const onTrigger = listeners<TriggerCounter>(trigger.ptr(), few + 1);
  EXPECT_GT(allocationsOf([&] { trigger->genIdIs(1); }), 0);
  EXPECT_EQ(calls(onTrigger), int(few + 1));
}

// A value read and dropped is handed out again: the get's answer and the
// set's value need no new interface.
TEST(AllocationTest, AGenericGetOrSetOfAScalarAllocatesNothingOnceAValueWasMade) {
  auto status = Event::statusFactory("status");
  auto handler = status->eventIs("handler-1");
  auto const gi = Qor::QorType::genericIf(handler.ptr(), false);
  Qor::AttributeId const id = Event::EventStatus::notificationCountId;
  unsigned read = 0;
  auto const getAndSet = [&] {
    read =
        Qor::valueOf<unsigned>(*gi->attributeOp({id, Qor::GenericIf::Op::get}, nullptr, nullptr));
    gi->attributeOp({id, Qor::GenericIf::Op::set}, nullptr, Qor::valueIf(read + 1));
  };
  getAndSet();
  EXPECT_EQ(allocationsOf(getAndSet), 0);
  EXPECT_EQ(allocationsOf(getAndSet), 0);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(handler->notificationCount(), 3u);
}

}  // namespace
