// The whole-entity record of every class: what its adapter writes, what the
// class's type object builds from it, and the records that it refuses.
#include "Records.h"

#include <functional>
#include <string>
#include <vector>

namespace streamtest {
namespace {

using namespace Event;
using Section = Out::PayloadSection;

constexpr Qor::EntityId peerId{5, 0};  // an id that the other end hands out

// One end of a connection made by hand.
struct End {
  Ptr<Out> out = makePtr<Out>();
  Ptr<In> in = makePtr<In>();
  Ptr<Demuxer> demuxer = makePtr<Demuxer>(Demuxer::Side::initiator, out, in);

  Qor::Entity::AdapterPtr adapterIs(Ptr<Qor::Entity> const& entity) const {
    return streamtest::adapterIs(entity, out);
  }
};

// A reader of everything that an output has written so far.
Ptr<In> readerOf(Ptr<Out> const& out) {
  auto in = makePtr<In>();
  in->receive(out->bytes());
  return in;
}

// The current record read as a whole entity, built by the type object that
// the record names.
struct Rebuilt {
  Qor::NboAttrLog::MsgHeader header;
  std::string type;
  Ptr<Qor::Entity> entity;
  Qor::EntityId id;
};
Rebuilt rebuild(Ptr<In> const& in) {
  Rebuilt r;
  r.header = in->header();
  EXPECT_EQ(in->nextPayloadSection(), Section::type);
  r.type = in->nextTypeId().fullName.str();
  Qor::QorType* const type = Qor::QorType::typeNode(Name(r.type));
  if (!type) {
    ADD_FAILURE() << "no type " << r.type;
    return r;
  }
  EXPECT_EQ(in->nextPayloadSection(), Section::construction);
  r.entity = type->newEntity(in, linked, 1, nullptr);
  EXPECT_EQ(in->nextPayloadSection(), Section::identity);
  r.id = in->nextEntityId();
  EXPECT_EQ(in->remaining(), 0u);
  return r;
}

// A whole-entity record written by hand, with its opening.
Bytes wholeRecord(char const* type, Peer::Payload const& construction, Qor::EntityId id = peerId) {
  return Peer().whole(type, construction, id).bytes();
}

Ptr<EventConfig> fullEventConfig() {
  return makePtr<EventConfig>("config-h", "h", TriggerType::onMaintenance, true, false, true,
                              "eth1,eth2", ActionKind::actionKindCli, "show version", 1.25, true,
                              30.5, 7, 60.75, 2.5, "c > 1", "^ERR", "unit", "oper", "stage",
                              "192.0.2.1", "mgmt");
}

std::string dumpOf(EventConfig const& c) {
  std::ostringstream out;
  out << c.name() << "/";
  dump(out, c);
  return out.str();
}

// ---------------------------------------------------------------- every class

TEST(WholeEntity, EveryClassIsRebuiltFromItsRecord) {
  struct Case {
    char const* type;
    std::function<Ptr<Qor::Entity>()> make;
    // What the rebuilt entity has of the source, and what it doesn't.
    std::function<void(Qor::Entity const& source, Qor::Entity const& rebuilt)> check;
  };
  Case const cases[] = {
      {"Event::Trigger",
       [] {
         auto t = makePtr<Trigger>("trigger");
         t->genIdIs(9);
         return t;
       },
       [](auto const&, auto const& rebuilt) {
         EXPECT_EQ(static_cast<Trigger const&>(rebuilt).genId(), 0u);
       }},
      {"Event::EventConfig", [] { return fullEventConfig(); },
       [](auto const& source, auto const& rebuilt) {
         EXPECT_EQ(dumpOf(static_cast<EventConfig const&>(rebuilt)),
                   dumpOf(static_cast<EventConfig const&>(source)));
       }},
      {"Event::EventStatus",
       [] {
         auto s = makePtr<EventStatus>("status-h", "h");
         s->notificationCountIs(4);
         s->reactingIs(true);
         return s;
       },
       [](auto const&, auto const& rebuilt) {
         auto const& s = static_cast<EventStatus const&>(rebuilt);
         EXPECT_EQ(s.handlerName(), String8("h"));
         EXPECT_EQ(s.notificationCount(), 0u);
         EXPECT_FALSE(s.reacting());
       }},
      {"Event::CounterSource",
       [] {
         auto s = makePtr<CounterSource>("ifTable");
         s->counterNamesIs(0, "inOctets");
         return s;
       },
       [](auto const&, auto const& rebuilt) {
         EXPECT_EQ(static_cast<CounterSource const&>(rebuilt).counterNames().size(), 0u);
       }},
      {"Event::CounterPluginStatus",
       [] {
         auto s = makePtr<CounterPluginStatus>("snmp");
         s->counterSourcesIs("ifTable");
         return s;
       },
       [](auto const&, auto const& rebuilt) {
         EXPECT_EQ(static_cast<CounterPluginStatus const&>(rebuilt).counterSources().size(), 0u);
       }},
      {"Event::EventMgrPlugin", [] { return makePtr<EventMgrPlugin>("plug", nullptr); },
       [](auto const&, auto const& rebuilt) {
         EXPECT_FALSE(static_cast<EventMgrPlugin const&>(rebuilt).counterStatus());
       }},
      {"Event::Plugins",
       [] {
         auto p = makePtr<Plugins>("plugins");
         p->pluginIs(makePtr<EventMgrPlugin>("plug", nullptr));
         return p;
       },
       [](auto const&, auto const& rebuilt) {
         EXPECT_EQ(static_cast<Plugins const&>(rebuilt).plugin().size(), 0u);
       }},
      {"Event::Config",
       [] {
         auto c = makePtr<Config>("config");
         c->eventIs("h", TriggerType::onBoot, false, false, false, "", ActionKind::actionKindBash,
                    "true", 0, false, 0, 0, 0, 0, "", "", "", "", "", "", "");
         return c;
       },
       [](auto const&, auto const& rebuilt) {
         EXPECT_EQ(static_cast<Config const&>(rebuilt).event().size(), 0u);
       }},
      {"Event::Status",
       [] {
         auto s = makePtr<Status>("status");
         s->eventIs("h");
         s->counterPluginIs("snmp");
         return s;
       },
       [](auto const&, auto const& rebuilt) {
         auto const& s = static_cast<Status const&>(rebuilt);
         EXPECT_EQ(s.event().size(), 0u);
         EXPECT_EQ(s.counterPlugin().size(), 0u);
       }},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.type);
    End end;
    Ptr<Qor::Entity> const source = k.make();
    Qor::Entity::AdapterPtr const sa = end.adapterIs(source);
    ASSERT_FALSE(sa->flowOut());
    sa->doSerializeOrphan();
    EXPECT_TRUE(sa->flowOut());  // it owes its whole state now
    EXPECT_EQ(end.out->recordCount(), 1u);

    Ptr<In> const in = readerOf(end.out);
    ASSERT_TRUE(in->nextRecord());
    Rebuilt const r = rebuild(in);
    EXPECT_EQ(r.header.entityId, wholeEntityHeaderId);
    EXPECT_EQ(r.header.attributeId, std::int32_t(Qor::AttrId::wholeEntity));
    EXPECT_EQ(r.type, k.type);
    EXPECT_EQ(r.id, sa->entityId());
    ASSERT_TRUE(r.entity);
    EXPECT_EQ(r.entity->fwkType(), source->fwkType());
    EXPECT_EQ(r.entity->name(), source->name());
    EXPECT_FALSE(r.entity->parent());
    EXPECT_EQ(r.entity->notifieeList().count(), 0u);  // no adapter is made for it
    k.check(*source, *r.entity);
    EXPECT_FALSE(in->nextRecord());
  }
}

// ---------------------------------------------------------------- an EventConfig root

TEST(WholeEntity, AnEventConfigRootStaysEqualToItsSource) {
  enum class History { heldCopy, deferredThenPublishedAgain, copyMadeHere };
  for (History const history :
       {History::heldCopy, History::deferredThenPublishedAgain, History::copyMadeHere}) {
    SCOPED_TRACE(int(history));
    Link source(Link::Side::initiator, "sink");
    Link sink(Link::Side::acceptor, "source");
    Ptr<EventConfig> const root = fullEventConfig();
    // A copy that the follower holds already, with settings of its own.
    test::Settings other;
    other.command = "old";
    other.delay = 9;
    Ptr<EventConfig> const held = test::makeEventConfig(root->name(), "h", other);
    if (history != History::copyMadeHere) sink.follow(held);
    source.publish(root);
    pump(source, sink);
    if (history == History::deferredThenPublishedAgain) {
      // A change made while the output has no room is owed, and publishing
      // the entity again doesn't let it go.
      leaveFree(*source.out(), 100);
      root->delayIs(42);
      root->commandIs("new");
      source.publish(root);
      pump(source, sink);
    }
    Ptr<EventConfig> const copy = history == History::copyMadeHere
                                      ? Qor::ptrCast<EventConfig>(sink.received(root->name()))
                                      : held;
    ASSERT_TRUE(copy);
    EXPECT_EQ(dumpOf(*copy), dumpOf(*root));
    // A change made later travels as well.
    root->thresholdCountIs(11);
    pump(source, sink);
    EXPECT_EQ(copy->thresholdCount(), 11u);
  }
}

// ---------------------------------------------------------------- refused records

// The construction of an EventConfig record, with any enumeration numbers.
void eventConfigValues(Ptr<Out> const& out, int triggerType, int actionKind) {
  using Qor::String8;
  out << String8("n") << String8("h") << triggerType << true << false << true << String8("eth1")
      << actionKind << String8("run") << 1.5 << true << 2.5 << 3u << 4.5 << 5.5;
  for (char const* text : {"c", "l", "u", "o", "s", "b", "v"}) out << String8(text);
}

TEST(WholeEntity, AnEnumerationNumberThatNamesNothingIsKept) {
  struct Case {
    int triggerType;
    int actionKind;
    std::uint64_t unknown;  // numbers that name no enumerator
  };
  Case const cases[] = {{8, 0, 1}, {0, 2, 1}, {9, 9, 2}, {7, 1, 0}};
  for (Case const& k : cases) {
    SCOPED_TRACE(testing::Message() << k.triggerType << "/" << k.actionKind);
    Bytes const bytes = wholeRecord("Event::EventConfig", [&](auto const& out) {
      eventConfigValues(out, k.triggerType, k.actionKind);
    });
    // Made by the type object from an input of its own, which counts nothing.
    auto const in = makePtr<In>();
    in->receive(bytes);
    ASSERT_TRUE(in->nextRecord());
    ASSERT_EQ(in->nextPayloadSection(), Section::type);
    ASSERT_EQ(in->nextTypeId().fullName, String8("Event::EventConfig"));
    ASSERT_EQ(in->nextPayloadSection(), Section::construction);
    auto const made =
        Qor::ptrCast<EventConfig>(EventConfig::_fwkType()->newEntity(in, linked, 1, nullptr));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->triggerType(), TriggerType(k.triggerType));
    EXPECT_EQ(made->actionKind(), ActionKind(k.actionKind));
    EXPECT_EQ(made->vrfName(), String8("v"));

    // On a link it is counted, the link stays open, and what follows arrives.
    Link link(Link::Side::initiator, "peer");
    link.receive(bytes);
    Bytes const next = handMade([](Peer& peer) {
      peer.whole("Event::Trigger", [](auto const& out) { out << Qor::String8("t"); }, {9, 0});
    });
    link.receive(next);
    auto const copy = Qor::ptrCast<EventConfig>(link.received("n"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->triggerType(), TriggerType(k.triggerType));
    EXPECT_EQ(copy->actionKind(), ActionKind(k.actionKind));
    EXPECT_EQ(link.demuxer()->unknownEnums(), k.unknown);
    EXPECT_TRUE(link.received("t"));
  }
}

TEST(WholeEntity, AnIdThatNoEndHandsOutIsBadInput) {
  // Ids that an end hands out are odd and above 1; 9 is one of the peer's.
  for (std::uint32_t const id : {0u, 1u, 2u, 6u, 9u}) {
    SCOPED_TRACE(id);
    Link link(Link::Side::initiator, "peer");
    Bytes const bytes =
        wholeRecord("Event::Trigger", [](auto const& out) { out << Qor::String8("t"); }, {id, 0});
    if (id == 9) {
      link.receive(bytes);
      EXPECT_TRUE(link.received("t"));
      continue;
    }
    EXPECT_THROW(link.receive(bytes), Qor::BadInputException);
    EXPECT_FALSE(link.received("t"));
    EXPECT_EQ(link.demuxer()->adapterCount(), 0u);
  }
}

TEST(WholeEntity, APlugInsCounterStatusMustBeACounterPluginStatus) {
  enum class Ref { none, counterStatus, config, unknown };
  struct Case {
    char const* name;
    Ref ref;
  };
  Case const cases[] = {
      {"no reference", Ref::none},
      {"a counter status", Ref::counterStatus},
      {"a config", Ref::config},
      {"an id that names nothing here", Ref::unknown},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.name);
    End end;
    auto const status = makePtr<CounterPluginStatus>("snmp");
    auto const config = makePtr<Config>("config");
    Qor::EntityId const statusId = end.adapterIs(status)->entityId();
    Qor::EntityId const configId = end.adapterIs(config)->entityId();
    std::uint64_t reference = 0;
    if (k.ref == Ref::counterStatus) reference = statusId.u64();
    if (k.ref == Ref::config) reference = configId.u64();
    if (k.ref == Ref::unknown) reference = 99;

    end.in->receive(wholeRecord("Event::EventMgrPlugin", [&](auto const& out) {
      out << Qor::String8("plug") << static_cast<unsigned long long>(reference);
    }));
    ASSERT_TRUE(end.in->nextRecord());
    if (k.ref == Ref::config) {
      try {
        end.demuxer->dispatch();
        ADD_FAILURE() << "no exception";
      } catch (Qor::AttrLogEntityException const& failure) {
        EXPECT_STREQ(failure.what(), "Entity is the wrong type");
      }
      EXPECT_FALSE(end.demuxer->received("plug"));
      EXPECT_FALSE(end.demuxer->adapter(peerId));
      EXPECT_EQ(end.demuxer->adapterCount(), 2u);
      continue;
    }
    end.demuxer->dispatch();
    auto const plugin = Qor::ptrCast<EventMgrPlugin>(end.demuxer->received("plug"));
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->counterStatus(), k.ref == Ref::counterStatus ? status : nullptr);
    EXPECT_TRUE(end.demuxer->adapter(peerId));
  }
}

// ---------------------------------------------------------------- the plug-in's record begun again

TEST(WholeEntity, APlugInsCounterStatusTravelsWholeFirst) {
  auto const status = makePtr<CounterPluginStatus>("snmp");
  auto const plugin = makePtr<EventMgrPlugin>("plug", status);
  Link source(Link::Side::initiator, "sink");
  Link sink(Link::Side::acceptor, "source");
  source.publish(plugin);

  // The plug-in's record was begun, dropped for the counter status's, and
  // begun again.
  Qor::Entity::AdapterPtr const statusSa =
      status->qorNboAttrLogSa(Qor::Entity::OutPtr(source.out()));
  Qor::Entity::AdapterPtr const pluginSa =
      plugin->qorNboAttrLogSa(Qor::Entity::OutPtr(source.out()));
  ASSERT_TRUE(statusSa);
  ASSERT_TRUE(pluginSa);
  EXPECT_EQ(source.out()->recordCount(), 2u);
  Ptr<In> const in = readerOf(source.out());
  ASSERT_TRUE(in->nextRecord());
  Rebuilt const first = rebuild(in);
  EXPECT_EQ(first.type, "Event::CounterPluginStatus");
  EXPECT_EQ(first.id, statusSa->entityId());
  ASSERT_TRUE(in->nextRecord());
  EXPECT_EQ(in->nextPayloadSection(), Section::type);
  EXPECT_EQ(in->nextTypeId().fullName, String8("Event::EventMgrPlugin"));
  EXPECT_EQ(in->nextPayloadSection(), Section::construction);
  EXPECT_EQ(in->nextString(), String8("plug"));
  EXPECT_EQ(in->nextU64(), statusSa->entityId().u64());
  EXPECT_EQ(in->nextPayloadSection(), Section::identity);
  EXPECT_EQ(in->nextEntityId(), pluginSa->entityId());
  EXPECT_FALSE(in->nextRecord());

  // At the other end the plug-in refers to the counter status it received.
  pump(source, sink);
  auto const copy = Qor::ptrCast<EventMgrPlugin>(sink.received("plug"));
  ASSERT_TRUE(copy);
  ASSERT_TRUE(sink.received("snmp"));
  EXPECT_EQ(copy->counterStatus(), sink.received("snmp"));
}

// A counter status whose adapters are never found, so that each time the
// plug-in's record asks for its id it is sent whole again.
class ElusiveStatus : public CounterPluginStatus {
 public:
  using CounterPluginStatus::CounterPluginStatus;
  using CounterPluginStatus::qorNboAttrLogSa;
  AdapterPtr qorNboAttrLogSa(OutPtr const&) override { return nullptr; }
};

TEST(WholeEntity, APlugInsRecordIsBegunAgainOnlySoOften) {
  End end;
  auto const status = makePtr<ElusiveStatus>("snmp");
  auto const plugin = makePtr<EventMgrPlugin>("plug", status);
  Qor::Entity::AdapterPtr const sa = end.adapterIs(plugin);
  EXPECT_THROW(sa->doSerializeOrphan(), Qor::AttrLogRecordException);

  // One counter-status record for the first try and each time the
  // plug-in's record was begun again, and never the plug-in's.
  EXPECT_EQ(end.out->recordCount(), std::uint64_t(Qor::recordRetries + 1));
  Ptr<In> const in = readerOf(end.out);
  int records = 0;
  while (in->nextRecord()) {
    ++records;
    EXPECT_EQ(rebuild(in).type, "Event::CounterPluginStatus");
  }
  EXPECT_EQ(records, Qor::recordRetries + 1);
  EXPECT_FALSE(end.out->recordOpen());
  EXPECT_FALSE(sa->flowOut());
}

TEST(WholeEntity, AnotherFailureOfAPlugInsRecordPassesOn) {
  // A counter status whose owner travels on the link has no id of its own
  // until the owner announces it.
  End end;
  auto const owner = makePtr<Status>("status");
  auto const member = owner->counterPluginIs("snmp");
  end.adapterIs(owner);
  auto const plugin = makePtr<EventMgrPlugin>("plug", member);
  Qor::Entity::AdapterPtr const sa = end.adapterIs(plugin);
  std::uint64_t const records = end.out->recordCount();
  EXPECT_THROW(sa->doSerializeOrphan(), Qor::EntityIdUnavailableException);
  EXPECT_EQ(end.out->recordCount(), records);
  EXPECT_FALSE(member->qorNboAttrLogSa(Qor::Entity::OutPtr(end.out)));
  EXPECT_FALSE(sa->flowOut());
}

}  // namespace
}  // namespace streamtest
