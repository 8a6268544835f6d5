// What a link promises its users: the ids it hands out, who may write, what
// bad input and teardown leave behind, reconnection, texts of any size, the
// entities that the peer introduced, and the socket it can drive.
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <set>

#include "Records.h"

namespace streamtest {
namespace {

using namespace Event;

// ---------------------------------------------------------------- probes and fixtures

EntityId idOn(Qor::Entity const& entity, Link const& link) {
  // An entity that this link doesn't carry has no adapter; the caller then gets a default EntityId
  // instead of a crash on a null pointer.
  Qor::Entity::AdapterPtr const adapter = adapterOf(entity, link);
  return adapter ? adapter->entityId() : EntityId{};
}

// The companions of stream adapters in the entity's notifiee list, and in
// those of everything under it.
std::size_t companions(Qor::Entity const& entity) {
  // Follows the notifiee list by its next links and skips the entries that aren't stream adapters,
  // so ears that a test hangs on the same entity don't disturb the number.
  std::size_t count = 0;
  for (auto* n = entity.notifieeList().first(); n; n = Qor::NotifieeList::next(n))
    count += n->isStreamAdapter() ? 1 : 0;
  return count;
}
// A config has one level of members below it. With two handlers, and one companion on each entity,
// the sum is 1 + 2 = 3.
std::size_t companionsUnder(Config const& config) {
  std::size_t count = companions(config);
  for (EventConfig* member : config.event()) count += companions(*member);
  return count;
}
std::size_t companionsUnder(Status const& status) {
  std::size_t count = companions(status);
  for (EventStatus* member : status.event()) count += companions(*member);
  // This branch goes one level deeper than the handlers: a plug-in's status holds counter sources,
  // and these carry companions of their own.
  for (CounterPluginStatus* plugin : status.counterPlugin()) {
    count += companions(*plugin);
    for (CounterSource* source : plugin->counterSources()) count += companions(*source);
  }
  return count;
}
// The counter status that a plug-in refers to is left out. It is filed under Status and counted
// there, so companionsAll can add up the trees without counting it twice.
std::size_t companionsUnder(Plugins const& plugins) {
  std::size_t count = companions(plugins);
  for (EventMgrPlugin* plugin : plugins.plugin()) count += companions(*plugin);
  return count;
}

// Sees whether an entity still lives without holding it.
class Watch {
 public:
  template <class C>
  explicit Watch(C* entity) : ear_(Qor::makePtr<typename C::Notifiee>()) {
    // The weak flag is set before the notifier, so that the ear takes its pointer without holding
    // the entity. With a counted reference the watched entity would live at least as long as the
    // Watch, and alive() would stay true.
    ear_->isWeakReferenceIs(true);
    ear_->notifierIs(Qor::Ptr<Qor::PtrInterface const>(entity));
  }
  // Relies on the notifier turning null when the entity dies, so asking is possible after the
  // death and doesn't touch the entity.
  bool alive() const noexcept { return ear_->notifier() != nullptr; }

 private:
  // The base type lets one Watch class keep ears of different entity types. Copies of a Watch
  // share the ear, which lets the tests gather watches in vectors.
  Qor::Ptr<Qor::PtrInterface::NotifieeConst> ear_;
};

// A whole trigger named "intruder", under the type's name and id given.
void wholeTrigger(Peer& peer, String8 const& type, EntityId const& id) {
  // The name is all that the lambda writes as content. Type and id go in unchecked, so the
  // bad-input cases can pass ones that a receiver must refuse.
  peer.whole(
      type, [](auto const& out) { out << String8("intruder"); }, id);
}

// Moves bytes along every pair until none of them has anything to send.
void settle(std::initializer_list<std::pair<Link*, Link*>> pairs) {
  // One round isn't enough: what arrives over one pair can leave new output on a pair that this
  // round has already passed. A round that finds no output on either side of each pair ends the
  // loop, and the bound of 1000 makes changes that echo between links fail the test instead of
  // hanging it.
  for (int round = 0; round < 1000; ++round) {
    bool moved = false;
    for (auto [a, b] : pairs) {
      if (a->output().empty() && b->output().empty()) continue;
      pump(*a, *b);
      moved = true;
    }
    if (!moved) return;
  }
  FAIL() << "the links never went quiet";
}

// ---------------------------------------------------------------- ids

TEST(LinkBehaviourTest, EntityIdsAreOddNeverOneAndEachSideDrawsFromItsOwnSet) {
  auto config = Qor::makePtr<Config>("config");
  for (char const* key : {"h1", "h2", "h3"}) addHandler(*config, key, "run");
  auto status = Qor::makePtr<Status>("status");
  status->eventIs("h1");
  status->counterPluginIs("snmp")->counterSourcesIs("ifTable");
  auto trigger = Qor::makePtr<Trigger>("trigger");
  auto other = Qor::makePtr<Config>("other");
  for (char const* key : {"o1", "o2"}) addHandler(*other, key, "run");

  Link a(Link::Side::initiator, "b");
  Link b(Link::Side::acceptor, "a");
  a.publish(config);
  a.publish(status);
  b.publish(trigger);
  b.publish(other);
  pump(a, b);

  // Side a has eight entities: two roots, a handler's status, a plug-in's status, its source and
  // three handlers' configs. Side b has four: two roots and two handlers' configs. Each id is read
  // on the link that published the entity.
  std::vector<Qor::Entity*> fromA{config.ptr(), status.ptr(), status->event("h1").ptr(),
                                  status->counterPlugin("snmp").ptr(),
                                  status->counterPlugin("snmp")->counterSources("ifTable").ptr()};
  for (EventConfig* member : config->event()) fromA.push_back(member);
  std::vector<Qor::Entity*> fromB{trigger.ptr(), other.ptr()};
  for (EventConfig* member : other->event()) fromB.push_back(member);

  std::set<std::uint64_t> idsA, idsB;
  for (auto [entities, link, ids] : {std::tuple{&fromA, &a, &idsA}, std::tuple{&fromB, &b, &idsB}})
    for (Qor::Entity* entity : *entities) {
      EntityId const id = idOn(*entity, *link);
      EXPECT_EQ(id.u64() % 2, 1u) << entity->fullName();
      EXPECT_NE(id.u64(), 1u) << entity->fullName();
      // insert() reports false for an id that is in the set already, so two entities of one side
      // under the same id fail here.
      EXPECT_TRUE(ids->insert(id.u64()).second) << entity->fullName() << " shares an id";
    }
  // Ids of both sides are odd, so parity can't tell the sides apart; the two sets themselves must
  // not overlap.
  for (std::uint64_t id : idsA) EXPECT_EQ(idsB.count(id), 0u) << id << " is drawn by both sides";

  // The peer files its copy under the same id.
  ASSERT_TRUE(b.received("config"));
  EXPECT_EQ(idOn(*b.received("config"), b), idOn(*config, a));
  ASSERT_TRUE(a.received("other"));
  EXPECT_EQ(idOn(*a.received("other"), a), idOn(*other, b));

  // A member made again under its old key gets a new id.
  std::uint64_t const old = idOn(*config->event("h1"), a).u64();
  // The old id was read beforehand, because the member's adapter goes with it. The deletion is
  // pumped before the key is used again, so the peer sees a removal and a creation as two steps.
  config->eventDel("h1");
  pump(a, b);
  addHandler(*config, "h1", "again");
  pump(a, b);
  std::uint64_t const renewed = idOn(*config->event("h1"), a).u64();
  EXPECT_NE(renewed, old);
  // idsA still holds the ids of the deleted member and of its seven companions in the set, so the
  // new id has to differ from those eight, not just from the old one.
  EXPECT_EQ(idsA.count(renewed), 0u);
  EXPECT_EQ(dump(*config), dump(*Qor::ptrCast<Config>(b.received("config"))));
}

// ---------------------------------------------------------------- access

// A local change of a read-only copy: the link's next call raises the
// read-only error, the link stays open and the publisher never hears it.
TEST(LinkBehaviourTest, AReadOnlyCopyRefusesLocalWritesAtTheLinksNextCall) {
  struct Case {
    char const* what;
    std::function<void(Config&)> write;
    std::function<void(Link&)> nextCall;
  };
  // Each case pairs a kind of write with a different entry point of the link. Together they show
  // that the pending refusal comes out of output, receive, publish and follow alike.
  Case const cases[] = {
      {"a member's text, then output", [](Config& c) { c.event("h1")->commandIs("local"); },
       [](Link& link) { link.output(); }},
      {"a new member, then receive", [](Config& c) { addHandler(c, "local", "x"); },
       [](Link& link) { link.receive({}); }},
      {"a deletion, then publish", [](Config& c) { c.eventDel("h1"); },
       [](Link& link) { link.publish(Qor::makePtr<Trigger>("t")); }},
      {"a member's number, then follow", [](Config& c) { c.event("h1")->thresholdCountIs(9); },
       [](Link& link) { link.follow(Qor::makePtr<Trigger>("t")); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    auto config = Qor::makePtr<Config>("config");
    addHandler(*config, "h1", "one");
    auto copy = Qor::makePtr<Config>("config");
    Link a(Link::Side::initiator, "b");
    Link b(Link::Side::acceptor, "a");
    // The follower keeps the default access while the publisher grants readWrite. The refusal
    // therefore has to come from b's own side and can't be owed to the rights that a gives.
    b.follow(copy);
    a.publish(config, Access::readWrite);
    pump(a, b);
    std::string const before = dump(*config);

    // The setter itself returns normally; the link keeps the failure until it is called. A user of
    // a read-only copy thus learns of the refusal from the link, not from the entity.
    c.write(*copy);
    EXPECT_THROW(c.nextCall(b), Qor::ReadOnlyException);
    EXPECT_FALSE(b.closed());
    // Had the local change been queued for sending, this pump would carry it to the publisher and
    // the dump would differ from the one taken before.
    pump(a, b);
    EXPECT_EQ(dump(*config), before);

    // The link goes on carrying the publisher's changes.
    addHandler(*config, "h2", "two");
    // The creation of h2 is pumped by itself, so that the text set next has to travel as a change
    // to a member the copy already knows.
    pump(a, b);
    config->event("h2")->commandIs("changed");
    pump(a, b);
    // h2 alone is compared, since the copy may still hold its own refused change and whole dumps
    // could then differ.
    ASSERT_TRUE(copy->event("h2"));
    EXPECT_EQ(copy->event("h2")->command(), "changed");
  }
}

// Any other failure of a writer raises from the next call too, and closes
// the link: a member whose creation can't fit in any record.
TEST(LinkBehaviourTest, AWritersOtherFailureRaisesFromTheNextCallAndClosesTheLink) {
  auto config = Qor::makePtr<Config>("config");
  addHandler(*config, "h1", "one");
  Link a(Link::Side::initiator, "b");
  a.publish(config);
  // The text by itself is maxRecordSize bytes long, so the key and the other fields push the
  // creation past the limit. The link needs no partner here: the failure arises while a writes.
  addHandler(*config, "huge", std::string(Qor::NboAttrLog::maxRecordSize, 'x'));
  EXPECT_THROW(a.output(), Qor::RangeException);
  EXPECT_TRUE(a.closed());
  EXPECT_EQ(companionsUnder(*config), 0u);
  // Closing the link takes its companions away but doesn't undo the local addition, so both h1 and
  // huge remain.
  EXPECT_EQ(config->event().size(), 2u);
}

// A peer that may only read writes anyway: the publisher's receive raises,
// its link closes and its entity is as it was.
TEST(LinkBehaviourTest, APeerThatMayOnlyReadChangesNothingAndClosesTheLink) {
  struct Case {
    char const* what;
    std::function<void(Config& copy, Link& sink)> write;
  };
  Case const cases[] = {
      {"a member's text", [](Config& c, Link&) { c.event("h1")->commandIs("local"); }},
      {"a new member", [](Config& c, Link&) { addHandler(c, "local", "x"); }},
      {"a deletion", [](Config& c, Link&) { c.eventDel("h1"); }},
      {"a synchronisation that empties it",
       [](Config& c, Link& sink) {
         // The two markers open and close a synchronisation of the member collection with no
         // member named between them. If the publisher took it at its word, h1 would have to go.
         // They are sent by hand, straight through the copy's adapter.
         Qor::Entity::AdapterPtr const adapter = adapterOf(c, sink);
         adapter->sendTransactionMarker(Config::eventId, Qor::AttrTransactionType::begin, 0);
         adapter->sendTransactionMarker(Config::eventId, Qor::AttrTransactionType::end, 0);
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    auto config = Qor::makePtr<Config>("config");
    addHandler(*config, "h1", "one");
    auto copy = Qor::makePtr<Config>("config");
    Link a(Link::Side::initiator, "b");
    Link b(Link::Side::acceptor, "a");
    // The rights are the reverse of those in the read-only copy test: b may write as far as it
    // knows and so sends its records, while a published with the default access and has to turn
    // them away itself.
    b.follow(copy, Access::readWrite);
    a.publish(config);
    pump(a, b);
    std::string const before = dump(*config);

    c.write(*copy, b);
    // The output is copied, so the bytes no longer depend on b's buffer. The assertion after it
    // matters: with nothing sent, the receive below would test nothing.
    Bytes const sent(b.output().begin(), b.output().end());
    ASSERT_FALSE(sent.empty());
    EXPECT_THROW(a.receive(sent), Qor::InternalException);
    EXPECT_TRUE(a.closed());
    EXPECT_EQ(dump(*config), before);
    EXPECT_EQ(companionsUnder(*config), 0u);
  }
}

// Read-write both ways: the source publishes to a relay and to a second
// copy; the relay publishes its copy on to a far one.
TEST(LinkBehaviourTest, ReadWriteCopiesCarryChangesMembersAndDeletionsBothWays) {
  auto source = Qor::makePtr<Config>("config");
  addHandler(*source, "h1", "one");
  addHandler(*source, "h2", "two");
  auto relay = Qor::makePtr<Config>("config");
  auto far = Qor::makePtr<Config>("config");
  auto second = Qor::makePtr<Config>("config");

  // The links form a chain with a branch: source to relay to far, and source to second. A change
  // made at far crosses two links to reach the source and a third to reach second.
  Link ab(Link::Side::initiator, "b");
  Link ba(Link::Side::acceptor, "a");
  Link ad(Link::Side::initiator, "d");
  Link da(Link::Side::acceptor, "a");
  Link bc(Link::Side::initiator, "c");
  Link cb(Link::Side::acceptor, "b");
  ba.follow(relay, Access::readWrite);
  ab.publish(source, Access::readWrite);
  da.follow(second, Access::readWrite);
  ad.publish(source, Access::readWrite);
  // The first two links settle before the relay is published onward, so the third link starts from
  // a relay that already holds h1 and h2.
  settle({{&ab, &ba}});
  cb.follow(far, Access::readWrite);
  bc.publish(relay, Access::readWrite);
  // The three pairs are settled together because what comes in on one link goes out on another.
  auto const settleAll = [&] { settle({{&ab, &ba}, {&ad, &da}, {&bc, &cb}}); };
  settleAll();
  ASSERT_EQ(dump(*far), dump(*source));

  struct Step {
    char const* what;
    Config* at;
    std::function<void(Config&)> change;
  };
  // The steps build on one another, so their order counts. Starting from h1 and h2, the keys
  // become h1, h3 after the third step, then h1, h3, h4, then h1, h4, h6, then h4, h5, h6. Those
  // are the three that the last step deletes, which is why the source ends empty.
  Step const steps[] = {
      {"the far copy changes a member", far.ptr(),
       [](Config& c) { c.event("h1")->commandIs("from far"); }},
      {"the far copy adds a member", far.ptr(), [](Config& c) { addHandler(c, "h3", "new"); }},
      {"the far copy deletes a member", far.ptr(), [](Config& c) { c.eventDel("h2"); }},
      {"the relay changes and adds", relay.ptr(),
       [](Config& c) {
         c.event("h3")->delayIs(4.5);
         addHandler(c, "h4", "relay");
       }},
      {"the second copy changes, adds and deletes", second.ptr(),
       [](Config& c) {
         c.event("h1")->ipIs(true);
         addHandler(c, "h6", std::string(40000, 'd'));
         c.eventDel("h3");
       }},
      {"the source changes, deletes and adds", source.ptr(),
       [](Config& c) {
         c.event("h4")->logRegexIs("x+");
         c.eventDel("h1");
         addHandler(c, "h5", std::string(70000, 's'));
       }},
      {"the far copy deletes everything", far.ptr(),
       [](Config& c) {
         for (char const* key : {"h4", "h5", "h6"}) c.eventDel(key);
       }},
  };
  for (Step const& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(*step.at);
    settleAll();
    EXPECT_EQ(dump(*relay), dump(*source));
    EXPECT_EQ(dump(*second), dump(*source));
    EXPECT_EQ(dump(*far), dump(*source));
  }
  EXPECT_EQ(source->event().size(), 0u);
}

// ---------------------------------------------------------------- failures

// Bad input raises from receive and closes the link; the entities stay
// valid, lose their adapters on that link, and the link refuses every call.
TEST(LinkBehaviourTest, BadInputClosesTheLinkAndLeavesTheEntitiesValid) {
  struct Case {
    char const* what;
    // Receives the id under which the copy's h1 is filed on the link, for the cases that must aim
    // at an entity the receiver knows; the other cases ignore it.
    std::function<Bytes(EntityId known)> bytes;
  };
  String8 const triggerType(Trigger::_fwkType()->fullTypeName());
  Case const cases[] = {
      {"a record longer than any",
       [](EntityId) {
         return Bytes{std::byte(0x7f), {}, {}, {}};
       }},
      {"a change record shorter than its value",
       [](EntityId known) {
         // Two bytes are written where the attribute takes four, so the record ends in the middle
         // of its value.
         return handMade([&](Peer& peer) {
           peer.record({known, 269, 0, 4, 0, 0},  // thresholdCount, a U32
                       [](auto const& out) { out << (unsigned short)(7); });
         });
       }},
      {"a whole entity of a type nobody knows",
       [](EntityId) {
         return handMade([](Peer& peer) { wholeTrigger(peer, "Event::Nothing", {3, 0}); });
       }},
      {"a whole entity under the reserved id",
       [&](EntityId) {
         return handMade([&](Peer& peer) { wholeTrigger(peer, triggerType, {1, 0}); });
       }},
      {"a whole entity under an id of the receiver's own set",
       [&](EntityId) {
         return handMade([&](Peer& peer) { wholeTrigger(peer, triggerType, {5, 0}); });
       }},
      {"a text piece that claims more than the record holds",
       [](EntityId known) {
         // The count of 100 is the whole content: nothing follows it, so the reader would run past
         // the record's end if it believed the count.
         return handMade([&](Peer& peer) {
           peer.record(known, 265, [](auto const& out) { out << 100u; });  // command, a text
         });
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    auto config = Qor::makePtr<Config>("config");
    addHandler(*config, "h1", "one");
    auto copy = Qor::makePtr<Config>("config");
    Link a(Link::Side::initiator, "b");
    Link b(Link::Side::acceptor, "a");
    b.follow(copy);
    a.publish(config);
    pump(a, b);
    // Must be read before the bad bytes go in, because the adapter that knows the id is gone once
    // the link has closed.
    EntityId const member = idOn(*copy->event("h1"), b);
    ASSERT_EQ(member.u64() % 2, 1u);

    EXPECT_THROW(b.receive(c.bytes(member)), Qor::Exception);
    EXPECT_TRUE(b.closed());
    EXPECT_EQ(companionsUnder(*copy), 0u);
    // The copy was in line with the publisher before the bad bytes, so equal dumps mean that no
    // part of the failed record was applied.
    EXPECT_EQ(dump(*copy), dump(*config));
    // The copy is an ordinary entity now.
    copy->event("h1")->commandIs("mine");
    addHandler(*copy, "h2", "two");
    EXPECT_EQ(copy->event().size(), 2u);

    // Once closed, the link answers with RangeException whatever the first failure was, even to an
    // empty receive, which would otherwise have nothing to object to.
    EXPECT_THROW(b.output(), Qor::RangeException);
    EXPECT_THROW(b.receive({}), Qor::RangeException);
    EXPECT_THROW(b.publish(Qor::makePtr<Trigger>("t")), Qor::RangeException);
    EXPECT_THROW(b.follow(Qor::makePtr<Trigger>("t")), Qor::RangeException);

    // A new link takes the copy up again.
    Link a2(Link::Side::initiator, "b");
    Link b2(Link::Side::acceptor, "a");
    // The copy now has a changed h1 and an h2 that the publisher lacks. For the dumps to agree,
    // the new link has to overwrite the one and remove the other.
    b2.follow(copy);
    a2.publish(config);
    pump(a2, b2);
    EXPECT_EQ(dump(*copy), dump(*config));
  }
}

// ---------------------------------------------------------------- teardown and reconnection

std::size_t companionsAll(Model const& m) {
  return companionsUnder(*m.config) + companionsUnder(*m.status) + companionsUnder(*m.plugins) +
         companions(*m.trigger);
}

// Gives each of the four roots some content. The plug-in gets the same counters object that is
// filed under status, so a copy can be checked for the reference between the two trees as well as
// for the values.
void fill(Model& m) {
  addHandler(*m.config, "h1", "one");
  addHandler(*m.config, "h2", "two");
  m.status->eventIs("h1")->notificationCountIs(3);
  auto counters = m.status->counterPluginIs("snmp");
  counters->counterSourcesIs("ifTable")->counterNamesIs(0, "inOctets");
  m.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("snmp", counters));
  m.trigger->genIdIs(1);
}

TEST(LinkBehaviourTest, DestroyingALinkRemovesItsAdaptersAndANewLinkConverges) {
  Model source, copy;
  fill(source);
  // "stale" and "gone" exist at the copy alone, so the equal dumps after the first pump show that
  // a synchronisation removes entries as well as adding them.
  addHandler(*copy.config, "stale", "old");
  copy.status->counterPluginIs("gone");
  auto a = std::make_unique<Link>(Link::Side::initiator, "b");
  auto b = std::make_unique<Link>(Link::Side::acceptor, "a");
  copy.followOn(*b);
  source.publishOn(*a);
  pump(*a, *b);
  ASSERT_EQ(copy.dumpAll(), source.dumpAll());
  // Guards the later checks for zero, which would also hold if the companions had not been there
  // in the first place.
  EXPECT_GT(companionsAll(source), 0u);
  EXPECT_EQ(companionsAll(copy), companionsAll(source));

  // Both ends go, with records still on their way.
  source.config->event("h2")->commandIs(std::string(200000, 'z'));
  // The span is a view of a's output, so it has to be used before a is destroyed. Half of it is
  // handed over, which leaves the change of h2 unfinished at b when both links go.
  std::span<std::byte const> const partly = a->output();
  b->receive(partly.first(partly.size() / 2));
  a.reset();
  b.reset();
  EXPECT_EQ(companionsAll(source), 0u);
  EXPECT_EQ(companionsAll(copy), 0u);
  // Makes sure that the long text did not get through; otherwise the reconnection below would have
  // less to repair.
  EXPECT_NE(copy.dumpAll(), source.dumpAll());

  // Both sides change while apart; the new link brings the copy in line.
  source.config->eventDel("h1");
  addHandler(*source.config, "h3", "three");
  source.status->event("h1")->reactingIs(true);
  source.status->counterPlugin("snmp")->counterSources("ifTable")->counterNamesIs(1, "out");
  source.trigger->genIdIs(2);
  // These strays have no counterpart in the source. They have to be found by the new link's
  // synchronisation, as does the deletion of h1, which no link was there to report.
  addHandler(*copy.config, "stale2", "old");
  copy.status->eventIs("stale");
  a = std::make_unique<Link>(Link::Side::initiator, "b");
  b = std::make_unique<Link>(Link::Side::acceptor, "a");
  copy.followOn(*b);
  source.publishOn(*a);
  pump(*a, *b, 1000);
  EXPECT_EQ(copy.dumpAll(), source.dumpAll());
  ASSERT_TRUE(copy.plugins->plugin("snmp"));
  // The plug-in's copy must refer to the very status object filed under the copy's own Status, not
  // to a second one with equal contents.
  EXPECT_EQ(copy.plugins->plugin("snmp")->counterStatus(), copy.status->counterPlugin("snmp"));
  EXPECT_EQ(companionsAll(copy), companionsAll(source));

  // And it goes on carrying changes.
  source.config->event("h3")->commandIs("later");
  pump(*a, *b);
  EXPECT_EQ(copy.dumpAll(), source.dumpAll());
}

// ---------------------------------------------------------------- the copy's notifiees

TEST(LinkBehaviourTest, UserNotifieesAtTheCopyHearEachChangeWithTheNewValue) {
  std::vector<std::string> log;
  struct ConfigEar : Config::Notifiee {
    std::vector<std::string>* log;
    // The same callback comes for an addition and for a deletion, so the ear looks the key up: "+"
    // if the member is there, "-" if not. This also shows that the collection is already up to
    // date when the callback runs.
    void onEvent(String8 key) override {
      auto const member = notifier() ? static_cast<Config*>(notifier())->event(key) : nullptr;
      log->push_back("event " + std::string(key.view()) + (member ? "+" : "-"));
    }
  };
  struct MemberEar : EventConfig::Notifiee {
    std::vector<std::string>* log;
    // Reads the text inside the callback, so a notification sent before the new value was stored
    // would log the old one.
    void onCommand() override {
      log->push_back("command " +
                     std::string(static_cast<EventConfig*>(notifier())->command().view()));
    }
    void onDelay() override { log->push_back("delay"); }
  };
  struct TriggerEar : Trigger::Notifiee {
    std::vector<std::string>* log;
    void onGenId() override {
      log->push_back("genId " + std::to_string(static_cast<Trigger*>(notifier())->genId()));
    }
  };
  // The log pointer is set before the notifier, so no callback can find it unset. The ear is
  // returned for the caller to keep, which holds it until the test ends.
  auto listen = [&](auto ear, Qor::Entity* entity) {
    ear->log = &log;
    ear->isRegisteredNotifieeIs(true);
    ear->notifierIs(Qor::Ptr<Qor::PtrInterface const>(entity));
    return ear;
  };

  Model source, copy;
  addHandler(*source.config, "h1", "one");
  Link a(Link::Side::initiator, "b");
  Link b(Link::Side::acceptor, "a");
  copy.followOn(b);
  source.publishOn(a);
  pump(a, b);
  // The ears are attached after the first pump: by then the copy's h1 exists to listen to, and the
  // initial synchronisation is over and leaves no entries in the log.
  auto const onConfig = listen(Qor::makePtr<ConfigEar>(), copy.config.ptr());
  auto const onMember = listen(Qor::makePtr<MemberEar>(), copy.config->event("h1").ptr());
  auto const onTrigger = listen(Qor::makePtr<TriggerEar>(), copy.trigger.ptr());

  source.trigger->genIdIs(7);
  source.config->event("h1")->commandIs("two");
  source.config->event("h1")->delayIs(3);
  addHandler(*source.config, "h2", std::string(100000, 'x'));
  source.trigger->genIdIs(8);
  source.config->eventDel("h2");
  // Six changes are queued before this single pump. The expected log has them in the order they
  // were made, with the values in between: genId 7 isn't swallowed by 8, h2 is seen to come and
  // go, and the later genId doesn't overtake the 100000 bytes of h2.
  pump(a, b, 333);
  EXPECT_EQ(log, (std::vector<std::string>{"genId 7", "command two", "delay", "event h2+",
                                           "genId 8", "event h2-"}));
  EXPECT_EQ(copy.dumpAll(), source.dumpAll());
}

// ---------------------------------------------------------------- release

// A plug-in travels whole because Plugins refers to it: the peer holds its
// copy until the publisher's plug-in dies, even after it left the
// collection.
TEST(LinkBehaviourTest, ThePeerHoldsAnEntityItReceivedWholeUntilItIsReleased) {
  Model source, copy;
  auto counters = source.status->counterPluginIs("snmp");
  auto plugin = Qor::makePtr<EventMgrPlugin>("snmp", counters);
  source.plugins->pluginIs(plugin);
  Link a(Link::Side::initiator, "b");
  Link b(Link::Side::acceptor, "a");
  copy.followOn(b);
  source.publishOn(a);
  pump(a, b);
  ASSERT_TRUE(copy.plugins->plugin("snmp"));
  // A Watch is used because a counted pointer would itself keep the copy alive and make the last
  // check impossible to meet.
  Watch const copyPlugin(copy.plugins->plugin("snmp").ptr());

  // The local variable still holds the publisher's plug-in, so it leaves the collection without
  // dying, and the peer's copy has to stay.
  source.plugins->pluginDel("snmp");
  pump(a, b);
  EXPECT_FALSE(copy.plugins->plugin("snmp"));
  EXPECT_TRUE(copyPlugin.alive());

  // Filed again while the peer still holds it: the same copy comes back.
  source.plugins->pluginIs(plugin);
  pump(a, b);
  ASSERT_TRUE(copy.plugins->plugin("snmp"));
  EXPECT_EQ(copy.plugins->plugin("snmp")->counterStatus(), copy.status->counterPlugin("snmp"));
  EXPECT_EQ(dump(*copy.plugins), dump(*source.plugins));

  // Its death is told while the output is full, and reaches the peer.
  source.plugins->pluginDel("snmp");
  source.config->eventIs("big", TriggerType::none, false, false, false, "",
                         ActionKind::actionKindBash, std::string(300000, 'b'), 0, false, 0, 0, 0, 0,
                         "", "", "", "", "", "", "");
  // Drops the test's own hold after the collection's, so the plug-in dies here, before the pump,
  // while the 300000 bytes of the big member are still to be delivered.
  plugin = nullptr;
  pump(a, b, 4096);
  EXPECT_FALSE(copyPlugin.alive());
  EXPECT_EQ(copy.dumpAll(), source.dumpAll());
}

// ---------------------------------------------------------------- deleted members

TEST(LinkBehaviourTest, ADeletedMembersAdaptersAndMemoryGoAtBothEnds) {
  Model source, copy;
  source.status->eventIs("kept");
  source.status->counterPluginIs("kept");
  Link a(Link::Side::initiator, "b");
  Link b(Link::Side::acceptor, "a");
  copy.followOn(b);
  source.publishOn(a);
  pump(a, b);
  // The baselines include the roots and the two kept members, which have adapters too. Each case
  // comes back to these numbers, so the cases can run one after another over the same links.
  std::size_t const baseA = a.demuxer()->adapterCount();
  std::size_t const baseB = b.demuxer()->adapterCount();
  std::size_t const companionsBefore = companionsUnder(*copy.status);

  struct Case {
    char const* what;
    // The number of entities that add creates, and so the growth expected in adapters and
    // companions. A plug-in's status with two sources makes three.
    std::size_t entities;
    std::function<void(Status&)> add;
    // Watches what `add` made, found by name.
    std::function<std::vector<Watch>(Status&)> watch;
    std::function<void(Status&)> remove;
  };
  Case const cases[] = {
      {"a handler's status", 1, [](Status& s) { s.eventIs("h1")->notificationCountIs(5); },
       [](Status& s) { return std::vector<Watch>{Watch(s.event("h1").ptr())}; },
       [](Status& s) { s.eventDel("h1"); }},
      {"a plug-in's status with its sources", 3,
       [](Status& s) {
         auto const plugin = s.counterPluginIs("snmp");
         plugin->counterSourcesIs("ifTable")->counterNamesIs(0, std::string(70000, 'n'));
         plugin->counterSourcesIs("ipTable");
       },
       [](Status& s) {
         // The watches take bare pointers, and this local reference ends with the lambda, so the
         // returned vector keeps none of the three alive.
         auto const plugin = s.counterPlugin("snmp");
         return std::vector<Watch>{Watch(plugin.ptr()),
                                   Watch(plugin->counterSources("ifTable").ptr()),
                                   Watch(plugin->counterSources("ipTable").ptr())};
       },
       [](Status& s) { s.counterPluginDel("snmp"); }},
      {"a source of a plug-in's status that stays", 1,
       [](Status& s) { s.counterPlugin("kept")->counterSourcesIs("ifTable"); },
       [](Status& s) {
         return std::vector<Watch>{Watch(s.counterPlugin("kept")->counterSources("ifTable").ptr())};
       },
       [](Status& s) { s.counterPlugin("kept")->counterSourcesDel("ifTable"); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    c.add(*source.status);
    pump(a, b);
    ASSERT_EQ(dump(*copy.status), dump(*source.status));
    // Watches from both ends go into one list, so the last loop demands the deaths at the
    // publisher as well as at the copy. They are made before the removal, because afterwards the
    // names find nothing.
    std::vector<Watch> watches = c.watch(*source.status);
    for (Watch& watch : c.watch(*copy.status)) watches.push_back(watch);
    EXPECT_EQ(a.demuxer()->adapterCount(), baseA + c.entities);
    EXPECT_EQ(b.demuxer()->adapterCount(), baseB + c.entities);
    EXPECT_EQ(companionsUnder(*copy.status), companionsBefore + c.entities);

    // One deletion by name may have to clear several entities: in the second case the two sources
    // go along with their plug-in's status, taking three adapters away at each end.
    c.remove(*source.status);
    pump(a, b);
    EXPECT_EQ(dump(*copy.status), dump(*source.status));
    EXPECT_EQ(a.demuxer()->adapterCount(), baseA);
    EXPECT_EQ(b.demuxer()->adapterCount(), baseB);
    EXPECT_EQ(companionsUnder(*copy.status), companionsBefore);
    for (Watch const& watch : watches) EXPECT_FALSE(watch.alive());
  }
}

// ---------------------------------------------------------------- texts

TEST(LinkBehaviourTest, TextsOfAnySizeArriveWholeAsAChangeAndInAMembersCreation) {
  // Several sizes lie on a power of two or one byte short of it, such as 32767 and 32768, or
  // 4194303 and 4194304, where a mistake in cutting a text into pieces would show. The largest is
  // 64 times the smaller output capacity of 65536.
  std::size_t const sizes[] = {0,     1,     4000,    32767,   32768,        49152,
                               65536, 70001, 1 << 20, 4 << 20, (4 << 20) - 1};
  for (std::size_t const capacity : {std::size_t(64 * 1024), std::size_t(256 * 1024)})
    for (std::size_t const size : sizes) {
      SCOPED_TRACE(testing::Message() << size << " bytes, output of " << capacity);
      auto config = Qor::makePtr<Config>("config");
      addHandler(*config, "h1", "x");
      auto copy = Qor::makePtr<Config>("config");
      Link a(Link::Side::initiator, "b", capacity);
      Link b(Link::Side::acceptor, "a", capacity);
      b.follow(copy);
      a.publish(config);
      pump(a, b);

      // h1 was synchronised by the pump above, so its text travels as a change, while h2's is part
      // of a new member. Both are queued before the next pump and share one stream.
      String8 const text = textOf(size, 1);
      config->event("h1")->commandIs(text);
      addHandler(*config, "h2", textOf(size, 2));
      pump(a, b, 65521);
      ASSERT_TRUE(copy->event("h1") && copy->event("h2"));
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing texts of up to 4 MiB.
      EXPECT_TRUE(copy->event("h1")->command() == text);
      EXPECT_TRUE(copy->event("h2")->command() == textOf(size, 2));
      EXPECT_EQ(dump(*copy), dump(*config));
    }
}

// ---------------------------------------------------------------- a socket

TEST(LinkBehaviourTest, ExchangeOverASocketMovesEverythingAndSeesTheEnd) {
  int fds[2];
  // The ends are non-blocking because one thread drives both links: a blocking call in one
  // exchange would wait for a partner that can't run.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  Model source, copy;
  fill(source);
  // 3 << 20 is 3145728 bytes, enough that the transfer can be expected to take many rounds rather
  // than one.
  source.config->event("h1")->commandIs(textOf(3 << 20, 3));
  Link a(Link::Side::initiator, "b");
  Link b(Link::Side::acceptor, "a");
  copy.followOn(b);
  source.publishOn(a);

  auto exchange = [&] {
    // The bound turns a stalled transfer into a false result instead of an endless loop.
    for (int round = 0; round < 100000; ++round) {
      EXPECT_TRUE(a.exchange(fds[0]));
      EXPECT_TRUE(b.exchange(fds[1]));
      // Empty outputs don't prove arrival, since bytes may still lie in the socket's buffer, so
      // the dumps are compared too. They come last in the condition, which skips the costly dumps
      // while output is waiting.
      if (a.output().empty() && b.output().empty() && copy.dumpAll() == source.dumpAll())
        return true;
    }
    return false;
  };
  EXPECT_TRUE(exchange());
  source.config->eventDel("h2");
  // fill set index 0 alone, so this name is set past a gap in the indices.
  source.status->counterPlugin("snmp")->counterSources("ifTable")->counterNamesIs(
      5, textOf(100000, 4));
  EXPECT_TRUE(exchange());
  EXPECT_EQ(copy.dumpAll(), source.dumpAll());

  ::close(fds[0]);
  // The closed peer is reported by a false result, not by an exception; the true results in the
  // lambda mean that the connection goes on.
  EXPECT_FALSE(b.exchange(fds[1]));
  ::close(fds[1]);
}

}  // namespace
}  // namespace streamtest
