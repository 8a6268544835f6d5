// How notifiees join, leave and outlive the notifiee list of their entity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Recorder.h"

namespace {

using test::Hold;
using test::listen;
using test::listOrder;
using test::Log;
using Tags = std::vector<std::string>;
using Recorder = test::TriggerRecorder;

// Checks how a notifiee gets into the list of its entity, where it stands there, and how it
// leaves. A notifiee is linked while it is registered, active and bound to an entity of the right
// class; linking and unlinking each add one to the list's version, and a change of genId calls the
// linked notifiees in list order. Each recorder writes its tag and the callback to a shared Log,
// which the tests compare with the list order. This helper stops short of binding, so that the
// caller's notifierIs does the linking, with the streamAdapter flag already set.
Qor::Ptr<Recorder> registered(Log& log, std::string tag, bool streamAdapter = false) {
  auto r = Qor::makePtr<Recorder>(&log, std::move(tag));
  r->streamAdapter = streamAdapter;
  r->isRegisteredNotifieeIs(true);
  return r;
}

TEST(NotifieeListTest, StreamAdaptersGoToTheHeadTheOthersToTheTail) {
  struct Case {
    std::vector<bool> streamAdapter;  // of a, b, c, registered in that order
    Tags order;
  };
  // Each stream adapter goes in front of those already there. For {true, false, true} the list
  // grows from a, to a b, to c a b, so adapters end up in reverse order of joining while the
  // others keep theirs.
  Case const cases[] = {
      {{false, false, false}, {"a", "b", "c"}},
      {{false, true, false}, {"b", "a", "c"}},
      {{true, false, true}, {"c", "a", "b"}},
      {{true, true, true}, {"c", "b", "a"}},
  };
  for (Case const& c : cases) {
    // The log is declared before the recorders that point to it and is therefore destroyed after
    // them.
    Log log;
    auto trigger = Event::triggerFactory("t");
    // The list holds no reference to its notifiees, so the vector must keep the recorders alive
    // while they are linked.
    std::vector<Qor::Ptr<Recorder>> recorders;
    for (int i = 0; i < 3; ++i) {
      recorders.push_back(registered(log, std::string(1, char('a' + i)), c.streamAdapter[i]));
      recorders.back()->notifierIs(trigger);
    }
    EXPECT_EQ(listOrder(*trigger), c.order);
    Qor::NotifieeList const& list = trigger->notifieeList();
    EXPECT_EQ(list.count(), 3u);
    EXPECT_EQ(list.version(), 3u);
    EXPECT_EQ(Qor::NotifieeList::next(list.last()), nullptr);
    // The trigger starts with genId 0, so 1 is a real change and is announced.
    trigger->genIdIs(1);
    Log expected;
    for (std::string const& tag : c.order) expected.push_back(test::cat(tag, ".onGenId"));
    EXPECT_EQ(log, expected);
  }
}

// The place follows what the notifiee serves, not what it says of itself.
TEST(NotifieeListTest, WhatANotifieeServesDecidesItsPlace) {
  struct Claims : Recorder {
    using Recorder::Recorder;
    // This answers true, yet the streamAdapter field stays false, and b lands at the tail behind
    // a. Only c, made with the field set, goes to the head.
    bool isStreamAdapter() const override { return true; }
  };
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto a = test::listen<Recorder>(trigger.ptr(), log, "a");
  auto b = test::listen<Claims>(trigger.ptr(), log, "b");
  auto c = registered(log, "c", true);
  c->notifierIs(trigger);
  EXPECT_EQ(listOrder(*trigger), (Tags{"c", "a", "b"}));
}

TEST(NotifieeListTest, UnlinkingKeepsFirstLastAndLinksRight) {
  struct Case {
    std::string removed;
    Tags left;
  };
  // The head, the middle and the tail are removed in turn, since each needs different links
  // mended.
  Case const cases[] = {{"a", {"b", "c"}}, {"b", {"a", "c"}}, {"c", {"a", "b"}}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.removed);
    Log log;
    auto trigger = Event::triggerFactory("t");
    auto a = listen<Recorder>(trigger.ptr(), log, "a");
    auto b = listen<Recorder>(trigger.ptr(), log, "b");
    auto r = listen<Recorder>(trigger.ptr(), log, "c");
    // The recorder with tag "c" is held in r because the loop variable already uses the name c.
    Recorder* const gone = c.removed == "a" ? a.ptr() : c.removed == "b" ? b.ptr() : r.ptr();
    gone->isRegisteredNotifieeIs(false);
    Qor::NotifieeList const& list = trigger->notifieeList();
    EXPECT_EQ(listOrder(*trigger), c.left);
    EXPECT_EQ(list.count(), 2u);
    // Three links and one unlink make 4.
    EXPECT_EQ(list.version(), 4u);
    EXPECT_EQ(Qor::NotifieeList::next(list.last()), nullptr);
    // The list hands out the base type, so the cast is needed to read the tag. It shows that
    // last() was moved when the tail left, not just the count.
    EXPECT_EQ(dynamic_cast<test::RecorderCore const*>(list.last())->tag(), c.left.back());
    // A notifiee that is not linked changes nothing when it leaves again.
    gone->isRegisteredNotifieeIs(false);
    EXPECT_EQ(list.version(), 4u);
  }

  // The only notifiee leaves: no first, no last.
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto only = listen<Recorder>(trigger.ptr(), log, "only");
  only->isRegisteredNotifieeIs(false);
  EXPECT_EQ(trigger->notifieeList().first(), nullptr);
  EXPECT_EQ(trigger->notifieeList().last(), nullptr);
  EXPECT_EQ(trigger->notifieeList().count(), 0u);
  trigger->genIdIs(1);
  EXPECT_EQ(log, Log{});
}

TEST(NotifieeTest, RegisteringTwiceLinksOnce) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto a = listen<Recorder>(trigger.ptr(), log, "a");
  // A second registration must be a no-op. Linking twice would raise the version to 2 and deliver
  // the callback twice.
  a->isRegisteredNotifieeIs(true);
  EXPECT_EQ(trigger->notifieeList().count(), 1u);
  EXPECT_EQ(trigger->notifieeList().version(), 1u);
  trigger->genIdIs(1);
  EXPECT_EQ(log, (Log{"a.onGenId"}));
}

TEST(NotifieeTest, RegistrationAndBindingMayComeInEitherOrder) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto first = Qor::makePtr<Recorder>(&log, "registeredFirst");
  // Linking needs both a registration and an entity. Whichever comes second does the linking, so
  // the first step alone leaves the list unchanged in both halves of this test.
  first->isRegisteredNotifieeIs(true);
  EXPECT_EQ(first->notifier(), nullptr);
  first->notifierIs(trigger);

  auto second = Qor::makePtr<Recorder>(&log, "boundFirst");
  second->notifierIs(trigger);
  EXPECT_EQ(second->notifier(), trigger.ptr());
  EXPECT_EQ(listOrder(*trigger), (Tags{"registeredFirst"}));
  second->isRegisteredNotifieeIs(true);
  EXPECT_EQ(listOrder(*trigger), (Tags{"registeredFirst", "boundFirst"}));
}

TEST(NotifieeTest, AnUnregisteredNotifieeMovesItsBindingOnly) {
  Log log;
  auto one = Event::triggerFactory("one");
  auto two = Event::triggerFactory("two");
  auto n = Qor::makePtr<Recorder>(&log, "n");
  n->notifierIs(one);
  // One reference is the local Ptr, the other is held by n. An unregistered notifiee still keeps
  // its entity alive, though it is not in the list and hears nothing.
  EXPECT_EQ(one->references(), 2u);
  n->notifierIs(two);
  EXPECT_EQ(n->notifier(), two.ptr());
  EXPECT_EQ(one->references(), 1u);
  EXPECT_EQ(two->references(), 2u);
  // Version 0 shows that n was never linked, not even for a moment during the move.
  EXPECT_EQ(one->notifieeList().version(), 0u);
  EXPECT_EQ(two->notifieeList().version(), 0u);
  two->genIdIs(1);
  EXPECT_EQ(log, Log{});
}

TEST(NotifieeTest, ARegisteredNotifieeMovesFromListToList) {
  Log log;
  auto one = Event::triggerFactory("one");
  auto two = Event::triggerFactory("two");
  auto stay = listen<Recorder>(one.ptr(), log, "stay");
  auto n = listen<Recorder>(one.ptr(), log, "n");
  auto version = one->notifieeList().version();

  n->notifierIs(one);  // the same entity: nothing changes
  EXPECT_EQ(one->notifieeList().version(), version);
  // Three references: the local Ptr, stay and n. Binding to the same entity again must not take a
  // fourth.
  EXPECT_EQ(one->references(), 3u);

  n->notifierIs(two);
  EXPECT_EQ(listOrder(*one), (Tags{"stay"}));
  EXPECT_EQ(listOrder(*two), (Tags{"n"}));
  EXPECT_EQ(one->references(), 2u);
  EXPECT_EQ(two->references(), 2u);

  // Unbinding leaves the list and gives up the reference but keeps the registration, which is why
  // the later notifierIs links n again without a new isRegisteredNotifieeIs.
  n->notifierIs(nullptr);
  EXPECT_EQ(n->notifier(), nullptr);
  EXPECT_EQ(two->notifieeList().count(), 0u);
  EXPECT_EQ(two->references(), 1u);
  EXPECT_TRUE(n->isRegisteredNotifiee());

  // Still registered: binding it again links it again.
  n->notifierIs(one);
  EXPECT_EQ(listOrder(*one), (Tags{"stay", "n"}));
}

// An entity of another class counts as none: the notifiee leaves its old
// list and has no notifier.
TEST(NotifieeTest, AnEntityOfAnotherClassCountsAsNone) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto config = Event::configFactory("c");
  auto n = listen<Recorder>(trigger.ptr(), log, "n");
  n->notifierIs(config);
  EXPECT_EQ(n->notifier(), nullptr);
  EXPECT_EQ(trigger->notifieeList().count(), 0u);
  EXPECT_EQ(config->notifieeList().count(), 0u);
  // The reference to the old trigger is given up and none is taken on the config, so each is back
  // to its local Ptr alone.
  EXPECT_EQ(trigger->references(), 1u);
  EXPECT_EQ(config->references(), 1u);
}

TEST(NotifieeTest, AStrongNotifieeCountsItsEntityAWeakOneDoesNot) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  {
    auto strong = listen<Recorder>(trigger.ptr(), log, "strong");
    EXPECT_EQ(trigger->references(), 2u);
  }
  EXPECT_EQ(trigger->references(), 1u);
  {
    // A weak notifiee is linked like a strong one; only the reference count of the entity differs.
    // It must still leave the list when the inner scope destroys it.
    auto weak = listen<Recorder>(trigger.ptr(), log, "weak", Hold::weak);
    EXPECT_EQ(trigger->references(), 1u);
    EXPECT_EQ(trigger->notifieeList().count(), 1u);
  }
  EXPECT_EQ(trigger->references(), 1u);
  EXPECT_EQ(trigger->notifieeList().count(), 0u);
  {
    // Made weak before it is bound.
    auto weak = Qor::makePtr<Recorder>(&log, "weak");
    // Set before notifierIs, the flag keeps the binding from taking a reference at all.
    weak->isWeakReferenceIs(true);
    weak->isRegisteredNotifieeIs(true);
    weak->notifierIs(trigger);
    EXPECT_EQ(trigger->references(), 1u);
    EXPECT_EQ(weak->notifier(), trigger.ptr());
  }
  EXPECT_EQ(trigger->references(), 1u);
  EXPECT_EQ(trigger->notifieeList().count(), 0u);
}

TEST(NotifieeTest, NameIsTheNotifiersName) {
  Log log;
  auto n = Qor::makePtr<Recorder>(&log, "n");
  // Without a notifier the name is empty; it is not the tag the recorder was given.
  EXPECT_TRUE(n->name().empty());
  auto trigger = Event::triggerFactory("gen");
  n->notifierIs(trigger);
  EXPECT_EQ(n->name(), Qor::String8("gen"));
}

TEST(NotifieeTest, DeactivatedNotifieesLeaveAndRejoinAtTheTail) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto a = listen<Recorder>(trigger.ptr(), log, "a");
  auto b = listen<Recorder>(trigger.ptr(), log, "b");
  auto c = listen<Recorder>(trigger.ptr(), log, "c");
  // Deactivating unlinks the notifiee but remembers that it was registered. Activating links it
  // anew, so b comes back behind c and not at its former place between a and c.
  b->hasNotificationActiveIs(false);
  EXPECT_EQ(listOrder(*trigger), (Tags{"a", "c"}));
  trigger->genIdIs(1);
  b->hasNotificationActiveIs(true);
  EXPECT_EQ(listOrder(*trigger), (Tags{"a", "c", "b"}));
  trigger->genIdIs(2);
  EXPECT_EQ(log, (Log{"a.onGenId", "c.onGenId", "a.onGenId", "c.onGenId", "b.onGenId"}));

  // One that was not registered stays out.
  auto d = Qor::makePtr<Recorder>(&log, "d");
  d->notifierIs(trigger);
  // Switching off and on again restores only what was there before: d was never registered, so it
  // must not slip into the list this way.
  d->hasNotificationActiveIs(false);
  d->hasNotificationActiveIs(true);
  EXPECT_EQ(listOrder(*trigger), (Tags{"a", "c", "b"}));
}

// Destroyed while marked for deletion, a registered notifiee still leaves
// the list: no dispatch can reach it afterwards.
TEST(NotifieeTest, AMarkedNotifieeLeavesTheListWhenDestroyed) {
  for (Hold hold : {Hold::strong, Hold::weak}) {
    Log log;
    auto trigger = Event::triggerFactory("t");
    auto a = listen<Recorder>(trigger.ptr(), log, "a", hold);
    auto marked = listen<Recorder>(trigger.ptr(), log, "marked", hold);
    auto c = listen<Recorder>(trigger.ptr(), log, "c", hold);
    marked->qorMarkedForDeletionIs(true);
    EXPECT_TRUE(marked->qorMarkedForDeletion());
    // This drops the last reference and destroys the notifiee while it is still linked and marked.
    marked = nullptr;
    EXPECT_EQ(listOrder(*trigger), (Tags{"a", "c"}));
    EXPECT_EQ(trigger->notifieeList().count(), 2u);
    // With strong holds the trigger has its local Ptr plus a and c, which makes 3; weak ones add
    // nothing, which leaves 1. The marked notifiee's own reference must be gone as well.
    EXPECT_EQ(trigger->references(), hold == Hold::strong ? 3u : 1u);
    trigger->genIdIs(1);
    EXPECT_EQ(log, (Log{"a.onGenId", "c.onGenId"}));

    // The last one too: the list keeps no pointer to it.
    c->qorMarkedForDeletionIs(true);
    c = nullptr;
    EXPECT_EQ(listOrder(*trigger), (Tags{"a"}));
    EXPECT_EQ(Qor::NotifieeList::next(trigger->notifieeList().first()), nullptr);
    EXPECT_EQ(trigger->notifieeList().last(), trigger->notifieeList().first());
  }
}

// The entity's last reference goes: its weak notifiees hear it, are left
// unlinked and without a notifier, and outlive it safely.
TEST(NotifieeTest, WeakNotifieesOutliveTheirEntity) {
  Log log;
  auto trigger = Event::triggerFactory("t");
  auto a = listen<Recorder>(trigger.ptr(), log, "a", Hold::weak);
  auto b = listen<Recorder>(trigger.ptr(), log, "b", Hold::weak);
  auto c = listen<Recorder>(trigger.ptr(), log, "c", Hold::weak);
  // Bound weakly but not registered, this one is not in the list and gets no callback, yet its
  // notifier must also read as null once the entity is gone.
  auto unregistered = Qor::makePtr<Recorder>(&log, "unregistered");
  unregistered->isWeakReferenceIs(true);
  unregistered->notifierIs(trigger);
  // The notifiees are all weak, so this Ptr is the last reference and the trigger is destroyed
  // here.
  trigger = nullptr;
  EXPECT_EQ(log, (Log{"a.onZeroReferences", "b.onZeroReferences", "c.onZeroReferences"}));
  EXPECT_EQ(unregistered->notifier(), nullptr);
  unregistered = nullptr;
  for (auto* r : {a.ptr(), b.ptr(), c.ptr()}) {
    EXPECT_EQ(r->notifier(), nullptr);
    EXPECT_EQ(Qor::NotifieeList::next(r), nullptr);
    EXPECT_TRUE(r->name().empty());
    // Losing the entity does not end the registration; b relies on that when it is bound to
    // another trigger below.
    EXPECT_TRUE(r->isRegisteredNotifiee());
  }

  // Still registered, a survivor joins the list of the next entity it is
  // bound to; the others go without touching the old entity.
  auto other = Event::triggerFactory("other");
  b->notifierIs(other);
  EXPECT_EQ(listOrder(*other), (Tags{"b"}));
  // The destructors of a and c run after their entity has gone, so they must not try to unlink
  // from its list.
  a = nullptr;
  c = nullptr;
  log.clear();
  other->genIdIs(1);
  EXPECT_EQ(log, (Log{"b.onGenId"}));
}

TEST(NotifieeListTest, EmptyingUnlinksEveryoneAtOnce) {
  Log log;
  auto a = Qor::makePtr<Recorder>(&log, "a");
  auto b = Qor::makePtr<Recorder>(&log, "b");
  auto c = Qor::makePtr<Recorder>(&log, "c");
  // A bare list without an entity: link and unlink are called directly here, not through
  // registration and binding.
  Qor::NotifieeList list;
  for (auto* r : {a.ptr(), b.ptr(), c.ptr()}) list.link(r);
  ASSERT_EQ(list.version(), 3u);
  ASSERT_EQ(list.last(), c.ptr());

  auto stranger = Qor::makePtr<Recorder>(&log, "stranger");
  // Unlinking a notifiee that is not in the list returns false and leaves version and count as
  // they were.
  EXPECT_FALSE(list.unlink(stranger.ptr()));
  EXPECT_EQ(list.version(), 3u);
  EXPECT_EQ(list.count(), 3u);

  // The whole emptying counts as one change, from 3 to 4, not as one for each notifiee. Despite
  // its name it destroys no notifiee: the recorders are used again below.
  list.deleteAll();
  EXPECT_EQ(list.version(), 4u);
  EXPECT_EQ(list.count(), 0u);
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(list.last(), nullptr);
  // The next pointers must be cleared too, or a notifiee linked again later would drag its old
  // neighbours along.
  for (auto* r : {a.ptr(), b.ptr(), c.ptr()}) EXPECT_EQ(Qor::NotifieeList::next(r), nullptr);
  EXPECT_EQ(log, Log{});

  // Linking again after the emptying starts a clean list.
  list.link(b.ptr());
  EXPECT_EQ(list.first(), b.ptr());
  EXPECT_EQ(list.last(), b.ptr());
  EXPECT_EQ(list.count(), 1u);
  // The list was declared after b and is destroyed before it, so b is unlinked while the list
  // still exists.
  list.deleteAll();
}

// Emptying a list counts as a change even when it had never held anybody.
TEST(NotifieeListTest, EmptyingANewListAddsOneToItsVersion) {
  Qor::NotifieeList list;
  list.deleteAll();
  EXPECT_EQ(list.version(), 1u);
}

}  // namespace
