// The life of a stream adapter on a real link: how it is made, found,
// removed, switched off, marked and destroyed, and where its companion
// stands in the entity's notifiee list.
#include "Records.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace streamtest {
namespace {

using namespace Event;
using Demuxer = Qor::NboAttrLog::Demuxer;
using Listed = Qor::PtrInterface::NotifieeConst;

// The entity's notifiee list, head first.
std::vector<Listed*> listed(Qor::Entity const& entity) {
  // The pointers own nothing and describe the list at the moment of the call. A test that changes
  // the list has to call this again.
  std::vector<Listed*> all;
  for (Listed* n = entity.notifieeList().first(); n; n = Qor::NotifieeList::next(n))
    all.push_back(n);
  return all;
}

// A user's notifiee of a trigger.
class TriggerListener : public Trigger::Notifiee {
 public:
  // May stay empty: onGenId tests it first, because calling an empty std::function throws.
  std::function<void()> heard;
  void onGenId() override {
    if (heard) heard();
  }
};

// The listener is declared registered before it is given its notifier, the order the foreign
// companion below follows too. Tests that use it detach it with notifierIs(nullptr) when they are
// done.
Ptr<TriggerListener> listenTo(Ptr<Trigger> const& trigger) {
  auto listener = makePtr<TriggerListener>();
  listener->isRegisteredNotifieeIs(true);
  listener->notifierIs(trigger);
  return listener;
}

// A trigger whose every change is new, and the records it leaves on links.
struct Changes {
  // The counter is raised before it is used, so the first change sets genId to 101, the second to
  // 102, and no call repeats the value before it. Tests can therefore expect one record for each
  // call.
  Ptr<Trigger> trigger = makePtr<Trigger>("trigger");
  U32 next = 100;
  void make() { trigger->genIdIs(++next); }
};

Link newLink(char const* peer = "peer") { return Link(Link::Side::initiator, peer); }

// ---------------------------------------------------------------- making and finding

TEST(AdapterLifecycle, NullOutputRaisesAndMakesNothing) {
  // Each function makes a fresh entity, so the reference count of 1 expected below can be the
  // loop's own pointer and nothing else.
  std::vector<std::function<Ptr<Qor::Entity>()>> const makers = {
      [] { return makePtr<Trigger>("t"); },
      [] {
        return makePtr<EventConfig>("e", "h", TriggerType::none, false, false, false, "",
                                    ActionKind::actionKindBash, "", 0, false, 0, 0, 0, 0, "", "",
                                    "", "", "", "", "");
      },
      [] { return makePtr<EventStatus>("s", "h"); },
      [] { return makePtr<CounterSource>("cs"); },
      [] { return makePtr<CounterPluginStatus>("cps"); },
      [] { return makePtr<EventMgrPlugin>("p", nullptr); },
      [] { return makePtr<Plugins>("plugins"); },
      [] { return makePtr<Config>("config"); },
      [] { return makePtr<Status>("status"); },
  };
  Link link = newLink();
  for (auto const& make : makers) {
    Ptr<Qor::Entity> const entity = make();
    SCOPED_TRACE(entity->fullName().c_str());
    try {
      // Calls the entity's own method with a null output. The refusal has to come before anything
      // is linked: afterwards the notifiee list is empty, no extra reference is held and a lookup
      // finds no adapter.
      entity->qorNboAttrLogSaIs(linked, 1, nullptr, nullptr);
      ADD_FAILURE() << "no exception";
    } catch (Qor::RangeException const& failure) {
      EXPECT_STREQ(failure.what(), "null ValidPtr");
    }
    EXPECT_EQ(entity->notifieeList().count(), 0u);
    EXPECT_EQ(entity->references(), 1u);
    EXPECT_FALSE(entity->qorNboAttrLogSa(Qor::Entity::OutPtr(link.out())));
  }
  EXPECT_EQ(link.demuxer()->adapterCount(), 0u);
}

// Calls adapterIs three times on one output: to make the adapter, with the same flags, and with
// others. The flags may change within the notification mask; the adapter, its id and its companion
// may not.
TEST(AdapterLifecycle, ASecondCallGivesTheSameAdapterAndOnlyItsNotificationBits) {
  Changes c;
  Link link = newLink();
  auto const sa = adapterIs(c.trigger, link.out());
  ASSERT_TRUE(sa);
  Qor::EntityId const id = sa->entityId();
  // The link was made on the initiator side, whose ids are expected to be odd.
  EXPECT_EQ(id.first & 1, 1u);
  EXPECT_EQ(link.demuxer()->adapter(id), sa);
  // Counted after the adapter was made, so whatever its making wrote is left out of the comparison
  // at the end.
  std::uint64_t const records = link.out()->recordCount();

  // The same flags: nothing changes.
  sa->flagIs(Flag::memberMark, true);  // state of the adapter, no notification bit
  Flag::Word const before = sa->flags();
  EXPECT_EQ(adapterIs(c.trigger, link.out()), sa);
  EXPECT_EQ(sa->flags(), before);

  // Other flags: the notification bits are replaced, the adapter's state kept.
  EXPECT_EQ(adapterIs(c.trigger, link.out(), Flag::enabled | Flag::readOnlyProxy | Flag::applying),
            sa);
  // Flag::applying was passed as well but lies outside the mask. It is neither stored here nor
  // found on the adapter below.
  EXPECT_EQ(sa->flags() & Flag::notificationBitMask, Flag::enabled | Flag::readOnlyProxy);
  EXPECT_TRUE(sa->flag(Flag::memberMark));
  EXPECT_TRUE(sa->flag(Flag::scheduled));
  EXPECT_FALSE(sa->flag(Flag::applying));

  // Still one adapter, one companion, the same id; nothing was written.
  EXPECT_EQ(sa->entityId(), id);
  EXPECT_EQ(sa->nboAttrLogOut(), link.out());
  EXPECT_EQ(c.trigger->notifieeList().count(), 1u);
  EXPECT_EQ(link.demuxer()->adapterCount(), 1u);
  EXPECT_EQ(link.out()->recordCount(), records);
}

// An adapter of some other class, with a companion that stands in a
// trigger's list as an adapter's does.
class ForeignAdapter : public Qor::Entity::QorNboAttrLogSa {
 public:
  using QorNboAttrLogSa::QorNboAttrLogSa;
};
class ForeignCompanion : public Trigger::Notifiee {
 public:
  // Holds its adapter by a counted pointer, so the adapter lives at least as long as this
  // companion.
  explicit ForeignCompanion(Ptr<ForeignAdapter> adapter) : adapter_(std::move(adapter)) {}
  // With the two reactor methods below, this makes the object look like an adapter's companion to
  // code that walks the notifiee list.
  bool isStreamAdapter() const override { return true; }
  Qor::PtrInterface* qorRawReactor() const override { return adapter_.ptr(); }
  Ptr<Qor::PtrInterface> qorReactor() const override { return adapter_; }

 private:
  Ptr<ForeignAdapter> adapter_;
};

// The output is already taken by an adapter of a class that adapterIs cannot hand back as the
// trigger's own. The call must take the old one off the link, put a new one in its place, and do
// so just once.
TEST(AdapterLifecycle, AnAdapterOfAnotherClassIsReplaced) {
  Changes c;
  Link link = newLink();
  auto const foreign = makePtr<ForeignAdapter>(linked, 1, link.out(), nullptr);
  foreign->qorFile();
  auto const companion = makePtr<ForeignCompanion>(foreign);
  companion->isRegisteredNotifieeIs(true);
  companion->notifierIs(c.trigger);
  companion->isWeakReferenceIs(true);
  // Kept now because the id is looked up again after the replacement, when it must lead nowhere.
  Qor::EntityId const foreignId = foreign->entityId();
  // The lookup goes by output and not by class, so it does find the foreign adapter. Without this
  // the test would show a plain first creation instead of a replacement.
  ASSERT_EQ(c.trigger->qorNboAttrLogSa(Qor::Entity::OutPtr(link.out())), foreign);

  auto const sa = adapterIs(c.trigger, link.out());
  ASSERT_TRUE(sa);
  // The two adapters are of different classes, so they are compared through a common base.
  EXPECT_NE(sa.ptr(), static_cast<Qor::StreamAdapter*>(foreign.ptr()));
  EXPECT_FALSE(link.demuxer()->adapter(foreignId));
  EXPECT_FALSE(foreign->demuxer());
  EXPECT_EQ(link.demuxer()->adapter(sa->entityId()), sa);
  EXPECT_EQ(c.trigger->qorNboAttrLogSa(Qor::Entity::OutPtr(link.out())), sa);
  EXPECT_EQ(adapterIs(c.trigger, link.out()), sa);

  std::uint64_t const records = link.out()->recordCount();
  c.make();
  // One record for one change: the foreign companion is still attached to the trigger but must add
  // none of its own.
  EXPECT_EQ(link.out()->recordCount(), records + 1);
  companion->notifierIs(nullptr);
}

TEST(AdapterLifecycle, AnOutputWithoutAnAdapterOfTheEntityFindsNone) {
  Changes c;
  Link a = newLink("a");
  Link b = newLink("b");
  auto const alone = makePtr<Out>();  // belongs to no demultiplexer
  using OutPtr = Qor::Entity::OutPtr;

  // No adapter at all.
  EXPECT_FALSE(c.trigger->qorNboAttrLogSa(OutPtr(a.out())));
  EXPECT_FALSE(c.trigger->qorNboAttrLogSa(OutPtr(alone)));

  auto const sa = adapterIs(c.trigger, a.out());
  EXPECT_EQ(c.trigger->qorNboAttrLogSa(OutPtr(a.out())), sa);
  // Goes through a pointer to const, so that the lookup is tried on a const entity too.
  Ptr<Trigger const> const constTrigger = c.trigger;
  EXPECT_EQ(constTrigger->qorNboAttrLogSa(OutPtr(a.out())), sa);
  // Adapters on other outputs only.
  EXPECT_FALSE(c.trigger->qorNboAttrLogSa(OutPtr(b.out())));
  EXPECT_FALSE(c.trigger->qorNboAttrLogSa(OutPtr(alone)));
  // A null output is an ordinary miss for the lookup, while qorNboAttrLogSaIs raises on one.
  EXPECT_FALSE(c.trigger->qorNboAttrLogSa(nullptr));
  // Another entity's adapter on the same output is not this entity's.
  auto const other = makePtr<Trigger>("other");
  EXPECT_FALSE(other->qorNboAttrLogSa(OutPtr(a.out())));
}

TEST(AdapterLifecycle, AnAdapterSwitchedOffOrMarkedIsStillTheOneOnItsOutput) {
  enum class State { off, marked };
  for (State const state : {State::off, State::marked}) {
    SCOPED_TRACE(state == State::off ? "switched off" : "marked for deletion");
    Changes c;
    Link link = newLink();
    auto const sa = adapterIs(c.trigger, link.out());
    // Gives both ways of silencing one meaning, true for active. Marking for deletion works the
    // other way round, hence the negation.
    auto const put = [&](bool on) {
      if (state == State::off)
        sa->hasNotificationActiveIs(on);
      else
        sa->qorDoZombieReactors(!on);
    };
    put(false);
    EXPECT_EQ(c.trigger->qorNboAttrLogSa(Qor::Entity::OutPtr(link.out())), sa);
    // While silenced, the companion is out of the trigger's notifiee list, so a search of that
    // list alone would miss the adapter and make a second. The count of 1 on the link rules that
    // out.
    EXPECT_EQ(adapterIs(c.trigger, link.out()), sa);
    EXPECT_EQ(link.demuxer()->adapterCount(), 1u);
    // Back on, a change goes out once.
    put(true);
    std::uint64_t const records = link.out()->recordCount();
    c.make();
    // A companion not linked again would leave the count as it was, and a second adapter would
    // raise it by two.
    EXPECT_EQ(link.out()->recordCount(), records + 1);
  }
}

TEST(AdapterLifecycle, OnOutputsWithoutADemultiplexerEachAdapterIsFound) {
  Changes c;
  auto const first = makePtr<Out>();
  auto const second = makePtr<Out>();
  auto const onFirst = adapterIs(c.trigger, first);
  auto const onSecond = adapterIs(c.trigger, second);
  // Two outputs must give two adapters, or the lookups below could not show that each output leads
  // to its own.
  ASSERT_NE(onFirst, onSecond);
  using OutPtr = Qor::Entity::OutPtr;
  EXPECT_EQ(c.trigger->qorNboAttrLogSa(OutPtr(first)), onFirst);
  EXPECT_EQ(c.trigger->qorNboAttrLogSa(OutPtr(second)), onSecond);
  EXPECT_EQ(adapterIs(c.trigger, first), onFirst);
  EXPECT_EQ(adapterIs(c.trigger, second), onSecond);
  // The two repeated adapterIs calls added no further companion.
  EXPECT_EQ(c.trigger->notifieeList().count(), 2u);
}

TEST(AdapterLifecycle, AMemberAnnouncedAgainWhileItsAdapterIsOffKeepsItsCopy) {
  Link source(Link::Side::initiator, "sink");
  Link sink(Link::Side::acceptor, "source");
  auto const config = makePtr<Config>("config");
  Ptr<EventConfig> const member =
      config->eventIs("h", TriggerType::onBoot, false, false, false, "", ActionKind::actionKindBash,
                      "true", 0, false, 0, 0, 0, 0, "", "", "", "", "", "", "");
  auto const copy = makePtr<Config>("config");
  // The sink is told of its copy before the first pump carries any record to it.
  sink.follow(copy);
  source.publish(config);
  pump(source, sink);
  Ptr<EventConfig> const copied = copy->event("h");
  ASSERT_TRUE(copied);

  // The test never asks for this adapter: publishing the owner gave the member one. It is held
  // here to be compared after the second publishing.
  auto const child = adapterOf(*member, source);
  ASSERT_TRUE(child);
  child->hasNotificationActiveIs(false);
  // The full synchronisation of publishing again announces every member.
  source.publish(config);
  pump(source, sink);
  EXPECT_EQ(adapterOf(*member, source), child);
  // Compares the objects and not their contents: a member deleted and made again with equal
  // settings would fail here.
  EXPECT_EQ(copy->event("h"), copied) << "the copy's member was made anew";

  child->hasNotificationActiveIs(true);
  std::uint64_t const records = source.out()->recordCount();
  member->delayIs(7);
  // The delay goes from 0 to 7 and costs one record, so the second publishing left the member with
  // a single adapter that still writes.
  EXPECT_EQ(source.out()->recordCount(), records + 1);
  pump(source, sink);
  EXPECT_EQ(copied->delay(), 7);
}

// A copy's member that its publisher made again under a new id, which
// arrives while the copy's owner has its adapter off: the copy makes the
// member again, hearing nothing of it, and still binds it to the new id.
TEST(AdapterLifecycle, AMemberMadeAgainWhileItsOwnersAdapterIsOffIsBound) {
  Link source(Link::Side::initiator, "sink");
  Link sink(Link::Side::acceptor, "source");
  auto const status = makePtr<Status>("status");
  status->eventIs("h");
  auto const copy = makePtr<Status>("status");
  sink.follow(copy);
  source.publish(status);
  pump(source, sink);
  // Holding the old member keeps its memory in use, so the new member cannot appear at the same
  // address and the comparison below is a true test of identity.
  Ptr<EventStatus> const old = copy->event("h");
  ASSERT_TRUE(old);

  // Without room the deletion and the new member are owed as one key, which
  // goes out as the new member alone.
  leaveFree(*source.out(), 1000);
  status->eventDel("h");
  status->eventIs("h")->notificationCountIs(3);
  auto const owner = adapterOf(*copy, sink);
  ASSERT_TRUE(owner);
  // Off just while the records are applied. It is on again before the checks, so they see the
  // state that the later change has to work with.
  owner->hasNotificationActiveIs(false);
  pump(source, sink);
  owner->hasNotificationActiveIs(true);
  Ptr<EventStatus> const made = copy->event("h");
  ASSERT_TRUE(made);
  ASSERT_NE(made, old) << "the copy kept the member bound under the old id";
  EXPECT_EQ(made->notificationCount(), 3u);
  ASSERT_TRUE(adapterOf(*made, sink)) << "the member has no adapter on the link";

  // The binding is proved by use: a change of the publisher's new member must reach the copy's new
  // member.
  status->event("h")->notificationCountIs(4);
  pump(source, sink);
  EXPECT_EQ(made->notificationCount(), 4u);
}

// ---------------------------------------------------------------- removing

TEST(AdapterLifecycle, ARemovedAdapterForwardsUntilItIsDestroyed) {
  Changes c;
  Link link = newLink();
  using OutPtr = Qor::Entity::OutPtr;

  // Nothing to remove: null, on an output with or without a demultiplexer.
  EXPECT_FALSE(c.trigger->qorNboAttrLogSaDel(OutPtr(link.out())));
  // This output belongs to no demultiplexer and dies with the statement, so the lookup must cope
  // without one.
  EXPECT_FALSE(c.trigger->qorNboAttrLogSaDel(OutPtr(makePtr<Out>())));
  EXPECT_FALSE(c.trigger->qorNboAttrLogSaDel(nullptr));

  // Not const, since the test later drops this pointer to destroy the adapter.
  auto sa = adapterIs(c.trigger, link.out());
  Qor::EntityId const id = sa->entityId();
  // Held separately so that the companion outlives the adapter and can be asked what it still
  // refers to.
  auto const companion = sa->companion();
  // Removal takes the adapter off the link and hands it back. It does not destroy it or unlink its
  // companion, so its life now rests on sa.
  EXPECT_EQ(c.trigger->qorNboAttrLogSaDel(OutPtr(link.out())), sa);
  EXPECT_FALSE(link.demuxer()->adapter(id));
  EXPECT_EQ(link.demuxer()->adapterCount(), 0u);
  EXPECT_FALSE(sa->demuxer());

  // The adapter still hears its entity and writes under its id.
  std::uint64_t const records = link.out()->recordCount();
  c.make();
  EXPECT_EQ(link.out()->recordCount(), records + 1);
  EXPECT_EQ(companion->qorRawReactor(), sa.ptr());

  // Once it is gone, nothing more.
  sa = nullptr;
  // The companion does not keep its adapter alive: with the last counted pointer gone it answers
  // null instead of a stale address.
  EXPECT_FALSE(companion->qorRawReactor());
  c.make();
  EXPECT_EQ(link.out()->recordCount(), records + 1);
  // The companion object still exists, held by the test, but it has left the trigger's list.
  EXPECT_EQ(c.trigger->notifieeList().count(), 0u);
}

// ---------------------------------------------------------------- the companion's place

TEST(AdapterLifecycle, CompanionsStandBeforeEveryOtherNotifiee) {
  Changes c;
  Link a = newLink("a");
  Link b = newLink("b");
  // One listener joins before the adapters and one after them. The expected list is two
  // companions, then early, then late, so a companion goes to the front even when a listener was
  // there first.
  auto const early = listenTo(c.trigger);
  auto const saA = adapterIs(c.trigger, a.out());
  auto const saB = adapterIs(c.trigger, b.out());
  auto const late = listenTo(c.trigger);

  std::vector<Listed*> const order = listed(*c.trigger);
  ASSERT_EQ(order.size(), 4u);
  // The order of the two companions between themselves is left open, so each adapter is searched
  // for in both places.
  std::vector<Qor::PtrInterface*> const reactors = {order[0]->qorRawReactor(),
                                                    order[1]->qorRawReactor()};
  EXPECT_TRUE(order[0]->isStreamAdapter());
  EXPECT_TRUE(order[1]->isStreamAdapter());
  EXPECT_NE(std::find(reactors.begin(), reactors.end(), saA.ptr()), reactors.end());
  EXPECT_NE(std::find(reactors.begin(), reactors.end(), saB.ptr()), reactors.end());
  EXPECT_EQ(order[2], early.ptr());
  EXPECT_EQ(order[3], late.ptr());

  // By the time a user's notifiee hears a change, both links have it.
  std::uint64_t const beforeA = a.out()->recordCount();
  std::uint64_t const beforeB = b.out()->recordCount();
  int heard = 0;
  for (auto const& listener : {early, late})
    listener->heard = [&] {
      // Counting the calls matters as much as the checks below: if no listener were called, those
      // checks would not run and could not fail.
      ++heard;
      EXPECT_EQ(a.out()->recordCount(), beforeA + 1);
      EXPECT_EQ(b.out()->recordCount(), beforeB + 1);
    };
  c.make();
  EXPECT_EQ(heard, 2);
  // The callbacks refer to local variables of this test, so both listeners are detached before
  // those go out of scope.
  early->notifierIs(nullptr);
  late->notifierIs(nullptr);
}

// ---------------------------------------------------------------- switching off

TEST(AdapterLifecycle, NotificationOffUnlinksTheCompanionAndOnLinksItAgain) {
  // Either object of the pair switches both.
  enum class Switch { adapter, companion };
  for (Switch const via : {Switch::adapter, Switch::companion}) {
    SCOPED_TRACE(via == Switch::adapter ? "through the adapter" : "through the companion");
    Changes c;
    Link link = newLink();
    auto const listener = listenTo(c.trigger);
    auto const sa = adapterIs(c.trigger, link.out());
    auto const companion = sa->companion();
    auto const active = [&](bool on) {
      if (via == Switch::adapter)
        sa->hasNotificationActiveIs(on);
      else
        companion->hasNotificationActiveIs(on);
    };
    std::uint64_t const records = link.out()->recordCount();

    // Switching one object must show on both, and takes the companion out of the list while the
    // user's listener stays.
    active(false);
    EXPECT_FALSE(sa->hasNotificationActive());
    EXPECT_FALSE(companion->hasNotificationActive());
    EXPECT_EQ(listed(*c.trigger), std::vector<Listed*>{listener.ptr()});
    c.make();
    EXPECT_EQ(link.out()->recordCount(), records);
    active(false);  // again: nothing changes
    EXPECT_EQ(c.trigger->notifieeList().count(), 1u);

    active(true);
    EXPECT_TRUE(sa->hasNotificationActive());
    EXPECT_TRUE(companion->hasNotificationActive());
    ASSERT_EQ(listed(*c.trigger).size(), 2u);
    // The companion goes back to the front, ahead of the listener that stayed in the list
    // meanwhile.
    EXPECT_EQ(listed(*c.trigger).front(), companion.ptr());
    c.make();
    // The total is one, although two changes were made: the one made while off is not written
    // afterwards.
    EXPECT_EQ(link.out()->recordCount(), records + 1);
    listener->notifierIs(nullptr);
  }
}

// Marking acts on the adapter and its companion together, and unmarking has to restore the
// companion's place in the list as well as the flags.
TEST(AdapterLifecycle, MarkingForDeletionSwitchesBothOffOnceAndUnmarkingBack) {
  Changes c;
  Link link = newLink();
  auto const sa = adapterIs(c.trigger, link.out());
  auto const companion = sa->companion();
  std::uint64_t const records = link.out()->recordCount();

  // Twice has the effect of once: the companion still knows it stood in the list.
  sa->qorDoZombieReactors(true);
  sa->qorDoZombieReactors(true);
  EXPECT_TRUE(sa->qorMarkedForDeletion());
  EXPECT_TRUE(companion->qorMarkedForDeletion());
  EXPECT_FALSE(sa->hasNotificationActive());
  EXPECT_FALSE(companion->hasNotificationActive());
  EXPECT_EQ(c.trigger->notifieeList().count(), 0u);
  c.make();
  EXPECT_EQ(link.out()->recordCount(), records);

  sa->qorDoZombieReactors(false);
  EXPECT_FALSE(sa->qorMarkedForDeletion());
  EXPECT_FALSE(companion->qorMarkedForDeletion());
  EXPECT_EQ(listed(*c.trigger), std::vector<Listed*>{companion.ptr()});
  c.make();
  EXPECT_EQ(link.out()->recordCount(), records + 1);

  // Once unmarked, the adapter's own switch works again.
  sa->hasNotificationActiveIs(false);
  EXPECT_EQ(c.trigger->notifieeList().count(), 0u);
  c.make();
  EXPECT_EQ(link.out()->recordCount(), records + 1);
  sa->hasNotificationActiveIs(true);
  c.make();
  // The count goes from records to records + 1 after the unmarking, stays there for the change
  // made while off, and reaches records + 2 here.
  EXPECT_EQ(link.out()->recordCount(), records + 2);
}

// A member that goes while its adapter is off: the adapter hears nothing of
// it then, and lets go of its id once it is switched on again.
TEST(AdapterLifecycle, AnAdapterSwitchedOnAfterItsEntityWentLeavesTheLink) {
  Link source(Link::Side::initiator, "sink");
  Link sink(Link::Side::acceptor, "source");
  auto const config = makePtr<Config>("config");
  config->eventIs("h", TriggerType::onBoot, false, false, false, "", ActionKind::actionKindBash,
                  "true", 0, false, 0, 0, 0, 0, "", "", "", "", "", "", "");
  auto const copy = makePtr<Config>("config");
  sink.follow(copy);
  source.publish(config);
  pump(source, sink);
  ASSERT_TRUE(copy->event("h"));
  // Counts the member's adapter too, so letting go of that one must leave held - 1.
  std::size_t const held = sink.demuxer()->adapterCount();
  // The test's own pointer keeps this adapter alive after its member has gone.
  Qor::Entity::AdapterPtr const child = adapterOf(*copy->event("h"), sink);
  ASSERT_TRUE(child);

  child->hasNotificationActiveIs(false);
  config->eventDel("h");
  // The deletion reaches the copy through the owner's adapter, which is still on, so the member
  // goes although its own adapter is off.
  pump(source, sink);
  ASSERT_FALSE(copy->event("h"));
  // The rest depends on the member being really destroyed and not merely out of the collection, so
  // a failure here stops the test.
  ASSERT_FALSE(child->qorNotifierEntity());
  child->hasNotificationActiveIs(true);
  EXPECT_EQ(sink.demuxer()->adapterCount(), held - 1) << "the link still holds the adapter";
  EXPECT_FALSE(sink.demuxer()->adapter(child->entityId()));
  // The source learns that the id was let go from this second pump, and must come down to the same
  // count as the sink.
  pump(source, sink);
  EXPECT_EQ(source.demuxer()->adapterCount(), held - 1);
}

// The adapters are weak, so dropping the entity pointers destroys the entities while the adapters
// live on. Each way into such an adapter must raise and leave the output as it was.
TEST(AdapterLifecycle, AnAdapterWhoseEntityIsGoneRaisesWhenCalled) {
  Link link = newLink();
  auto trigger = makePtr<Trigger>("trigger");
  auto const sa = adapterIs(trigger, link.out());
  auto config = makePtr<Config>("config");
  auto const owner = adapterIs(config, link.out());
  auto plugins = makePtr<Plugins>("plugins");
  auto const pluginsSa = adapterIs(plugins, link.out());
  auto source = makePtr<CounterSource>("source");
  auto const sourceSa = adapterIs(source, link.out());
  trigger = nullptr;
  config = nullptr;
  plugins = nullptr;
  source = nullptr;
  ASSERT_FALSE(sa->qorNotifierEntity());
  ASSERT_FALSE(owner->qorNotifierEntity());
  ASSERT_FALSE(pluginsSa->qorNotifierEntity());
  ASSERT_FALSE(sourceSa->qorNotifierEntity());
  using Marker = Qor::StreamAdapter::AttrTransactionType;

  Peer peer;
  peer.record({5, 0}, 258, "00000009");
  Ptr<Qor::NboAttrLog::In> const in = inputOf(peer);
  // Passed by address as an untyped pointer in one of the calls, so it has to outlive the table.
  String8 const key("h");
  std::vector<std::pair<char const*, std::function<void()>>> const calls = {
      {"a writer", [&] { sa->onGenId(); }},
      {"isNondestructing's writer", [&] { sa->onIsNondestructing(); }},
      {"doNotification", [&] { sa->doNotification(258, nullptr); }},
      {"a reader given an input", [&] { sa->handleAttrDeserialization(258, 0, 4, in); }},
      {"a reader applying", [&] { sa->handleAttrDeserialization(258, 0, 4, nullptr); }},
      {"the resumable output", [&] { sa->handleAttrFlowOut(0); }},
      {"a member writer", [&] { owner->onEvent(key); }},
      {"doNotification of a member", [&] { owner->doNotification(258, (void*)&key); }},
      // The markers of a full synchronisation sweep the collection.
      {"a member collection's begin", [&] { owner->handleAttrTransaction(258, Marker::begin, 0); }},
      {"a member collection's end", [&] { owner->handleAttrTransaction(258, Marker::end, 0); }},
      {"the plug-ins' end",
       [&] { pluginsSa->handleAttrTransaction(Plugins::pluginId, Marker::end, 0); }},
      {"the queue's begin",
       [&] { sourceSa->handleAttrTransaction(CounterSource::counterNamesId, Marker::begin, 0); }},
  };
  for (auto const& [what, call] : calls) {
    SCOPED_TRACE(what);
    // Taken again for each call, so a record that one call wrote is reported under that call's
    // name.
    std::uint64_t const records = link.out()->recordCount();
    EXPECT_THROW(call(), Qor::RangeException);
    EXPECT_EQ(link.out()->recordCount(), records);
    // A record begun and left open would not show in the count, so it is checked separately.
    EXPECT_FALSE(link.out()->recordOpen());
  }
}

// ---------------------------------------------------------------- counts and destruction

TEST(AdapterLifecycle, OnlyAStrongAdapterHoldsItsEntity) {
  struct Case {
    char const* name;
    Flag::Word flags;
    // The references that the adapter adds to the one held by the test: the trigger's count is 1 +
    // 0 = 1 for the weak adapter and 1 + 1 = 2 for the strong one.
    std::uint32_t held;
  };
  for (Case const& k : {Case{"weak", linked, 0}, Case{"strong", Flag::enabled, 1}}) {
    SCOPED_TRACE(k.name);
    Changes c;
    Link link = newLink();
    Ptr<Trigger::QorNboAttrLogSa> sa = adapterIs(c.trigger, link.out(), k.flags);
    EXPECT_EQ(sa->isWeakReference(), k.held == 0);
    EXPECT_EQ(c.trigger->references(), 1 + k.held);
    // The answer is dropped, but sa still refers to the adapter, so this takes it off the link
    // without destroying it.
    c.trigger->qorNboAttrLogSaDel(Qor::Entity::OutPtr(link.out()));
    EXPECT_EQ(c.trigger->references(), 1 + k.held);  // the removed adapter still holds it
    // Destroys the adapter, and with it the strong adapter's hold on the trigger.
    sa = nullptr;
    EXPECT_EQ(c.trigger->references(), 1u);
    EXPECT_EQ(c.trigger->notifieeList().count(), 0u);
  }
}

TEST(AdapterLifecycle, AWeakAdapterLeavesItsLinkWhenItsEntityGoes) {
  Changes c;
  Link link = newLink();
  auto const sa = adapterIs(c.trigger, link.out());
  auto const companion = sa->companion();
  // Drops the last reference to the trigger. The test still holds the adapter and companion, so it
  // can see that both forgot their notifier and that the adapter left the link by itself.
  c.trigger = nullptr;
  EXPECT_EQ(link.demuxer()->adapterCount(), 0u);
  EXPECT_FALSE(sa->demuxer());
  EXPECT_FALSE(sa->notifier());
  EXPECT_FALSE(companion->notifier());
  EXPECT_FALSE(companion->hasNotificationActive());
}

TEST(AdapterLifecycle, ADestroyedAdapterLeavesACompanionThatForwardsNothing) {
  Changes c;
  Link link = newLink();
  auto const listener = listenTo(c.trigger);
  auto sa = adapterIs(c.trigger, link.out());
  auto const companion = sa->companion();
  // Takes the adapter off the link first, so that clearing sa below destroys it.
  c.trigger->qorNboAttrLogSaDel(Qor::Entity::OutPtr(link.out()));
  sa = nullptr;

  EXPECT_EQ(listed(*c.trigger), std::vector<Listed*>{listener.ptr()});
  EXPECT_FALSE(companion->notifier());
  EXPECT_FALSE(companion->isRegisteredNotifiee());
  EXPECT_FALSE(companion->qorRawReactor());
  EXPECT_FALSE(companion->qorReactor());
  EXPECT_FALSE(companion->qorReactorAdapter());

  std::uint64_t const records = link.out()->recordCount();
  // Called directly, as the trigger would call them. A companion without its adapter ignores the
  // call, whereas an adapter without its entity raises.
  companion->onGenId();
  companion->onIsNondestructing();
  c.make();
  EXPECT_EQ(link.out()->recordCount(), records);
  EXPECT_FALSE(c.trigger->qorNboAttrLogSa(Qor::Entity::OutPtr(link.out())));
  listener->notifierIs(nullptr);
}

// ---------------------------------------------------------------- owners made while a record is
// applied

// Hears the members that a status loses, in order.
class StatusListener : public Status::Notifiee {
 public:
  // Entries carry the kind and the key, so one comparison checks which members went and in what
  // order.
  std::vector<std::string> heard;
  void onEvent(String8 key) override { heard.push_back("event " + std::string(key.view())); }
  void onCounterPlugin(Name key) override {
    heard.push_back("counterPlugin " + std::string(key.view()));
  }
};

// The collections end when three things hold together: the applying flag, a demultiplexer, and a
// link level below 2. Each of the last three cases takes away one of them and expects the members
// to stay.
TEST(AdapterLifecycle, AnOwnerMadeWhileARecordIsAppliedEndsItsSynchronisation) {
  // A new adapter is never in sync mode 2, so its constructor ends each collection:
  // members without a child adapter on the link are gone.
  struct Case {
    char const* name;
    Flag::Word flags;
    std::uint32_t level;
    bool ownDemuxer;
    bool ends;
  };
  Flag::Word const applying = linked | Flag::applying;
  Case const cases[] = {
      {"applying, level 0", applying, 0, true, true},
      {"applying, level 1", applying, 1, true, true},
      {"applying, level 2", applying, 2, true, false},
      {"not applying", linked, 0, true, false},
      {"no demultiplexer", applying, 0, false, false},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.name);
    Link link = newLink();
    // Set before the adapters are made, because it is their construction that ends the
    // collections.
    link.demuxer()->levelIs(k.level);
    Ptr<Out> const out = k.ownDemuxer ? link.out() : makePtr<Out>();

    auto const config = makePtr<Config>("config");
    for (char const* key : {"h1", "h2"})
      config->eventIs(key, TriggerType::onBoot, false, false, false, "", ActionKind::actionKindBash,
                      "true", 0, false, 0, 0, 0, 0, "", "", "", "", "", "", "");
    ASSERT_TRUE(adapterIs(config, out, k.flags));
    // The members were made before their owner had an adapter, so none has a child adapter on this
    // link. Where the synchronisation ends, both go.
    EXPECT_EQ(config->event().size(), k.ends ? 0u : 2u);

    auto const status = makePtr<Status>("status");
    status->eventIs("h1");
    status->counterPluginIs("snmp")->counterSourcesIs("ifTable");
    auto const listener = makePtr<StatusListener>();
    // Attached after the members were added, because additions come through the same callbacks and
    // would appear in the list as losses.
    listener->isRegisteredNotifieeIs(true);
    listener->notifierIs(status);
    ASSERT_TRUE(adapterIs(status, out, k.flags));
    EXPECT_EQ(status->event().size(), k.ends ? 0u : 1u);
    EXPECT_EQ(status->counterPlugin().size(), k.ends ? 0u : 1u);
    if (k.ends)
      EXPECT_EQ(listener->heard, (std::vector<std::string>{"event h1", "counterPlugin snmp"}));
    else
      EXPECT_TRUE(listener->heard.empty());
    listener->notifierIs(nullptr);
  }
}

// ---------------------------------------------------------------- names

TEST(AdapterLifecycle, TheAdaptersInterfaceAnswersToItsNestedNames) {
  Changes c;
  Link link = newLink();
  Qor::PtrInterface::NotifieeConst::Qor_BitSet const flags = linked;
  Qor::Entity::AdapterPtr const sa = c.trigger->qorNboAttrLogSaIs(flags, 1, link.out(), nullptr);
  // The calls below go through the general adapter class, so the nested names and virtual methods
  // are tried without the trigger's own adapter type.
  Qor::StreamAdapter& adapter = *sa;
  EXPECT_EQ(adapter.flags() & Flag::notificationBitMask, flags);
  adapter.syncModeIs(Qor::StreamAdapter::SyncMode::syncing);
  EXPECT_EQ(adapter.syncMode(), Qor::StreamAdapter::SyncMode::syncing);
  // A peer's new value of genId, read from an input and so answered with
  // the trigger's own.
  c.make();
  Peer peer;
  peer.record({5, 0}, 258, "00000009");
  std::uint64_t const records = link.out()->recordCount();
  Qor::StreamAdapter::DeserializationOptions const options = 0;
  adapter.handleAttrDeserialization(258, options, 4, inputOf(peer));
  EXPECT_EQ(link.out()->recordCount(), records + 1);
  adapter.handleAttrTransaction(258, Qor::StreamAdapter::AttrTransactionType::end, 0);
  // The peer's value was read and answered but not taken: genId is still 101, the value set by the
  // single change above.
  EXPECT_EQ(c.trigger->genId(), c.next);
}

// ---------------------------------------------------------------- message channels

TEST(AdapterLifecycle, AnotherAdapterOfTheSameMessageChannel) {
  // The entries serve by identity: adapters made with the same entry belong to one message
  // channel, and those made without one form a group of their own.
  auto const one = makePtr<Qor::MsgChannel::Constrainer::QorEntry>();
  auto const two = makePtr<Qor::MsgChannel::Constrainer::QorEntry>();
  auto const trigger = makePtr<Trigger>("trigger");
  // Adding to the end of a deque does not move the links already in it, so the references to them
  // hold.
  std::deque<Link> links;
  // The digit tells which entry the adapter on that link is given, 1 for one and 2 for two; no
  // digit means no entry.
  for (char const* peer : {"a1", "b1", "c", "d2", "e", "f2"})
    links.emplace_back(Link::Side::initiator, peer);
  auto const a1 = adapterIs(trigger, links[0].out(), linked, one.ptr());
  auto const b1 = adapterIs(trigger, links[1].out(), linked, one.ptr());
  auto const c = adapterIs(trigger, links[2].out());
  auto const d2 = adapterIs(trigger, links[3].out(), linked, two.ptr());
  auto const e = adapterIs(trigger, links[4].out());
  // Never a candidate: an output without its input, and an adapter without
  // an id of the link's own.
  auto const alone = makePtr<Out>();
  auto const unpaired = adapterIs(trigger, alone, linked, two.ptr());
  // Given an id so that the missing input is the one thing that rules this adapter out.
  unpaired->entityIdIs({7, 0});
  auto const unnumbered = adapterIs(trigger, links[5].out(), linked, two.ptr());
  // Clears the id, so this adapter is ruled out although its link is complete. It and unpaired
  // share the entry of d2, whose lookup would otherwise find one of them.
  unnumbered->entityIdIs({0, 0});

  struct Case {
    char const* name;
    Ptr<Trigger::QorNboAttrLogSa> given;
    // An empty list means that the lookup must answer null. Without a given adapter the answer is
    // one that has no entry, and either c or e will do, since their order is not fixed.
    std::vector<Ptr<Trigger::QorNboAttrLogSa>> answers;  // any one of them
  };
  Case const cases[] = {
      {"the same entry", a1, {b1}},
      {"the same entry, the other way", b1, {a1}},
      {"no entry", c, {e}},
      {"no entry, the other way", e, {c}},
      {"an entry that no other adapter on a link has", d2, {}},
      {"no adapter given", nullptr, {c, e}},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.name);
    Qor::Entity::AdapterPtr const found = trigger->qorNboAttrLogSaForMsgChannel(k.given);
    if (k.answers.empty()) {
      EXPECT_FALSE(found);
      continue;
    }
    // A null answer fails here as well, because no list of expected answers contains null.
    bool const expected = std::any_of(k.answers.begin(), k.answers.end(),
                                      [&](auto const& answer) { return answer == found; });
    EXPECT_TRUE(expected) << (found ? found->nboAttrLogOut()->peerName().c_str() : "null");
  }
}

}  // namespace
}  // namespace streamtest
