// The owning collections as their owners' adapters apply them: member
// records make, update and delete members and bind their child adapters to
// the peer's ids; transaction markers and sync modes remove what a full
// synchronisation did not confirm; and a peer that may only read changes
// nothing, neither with records nor with markers.
#include "Records.h"

namespace streamtest {
namespace {

using namespace Event;
using OutPtr = Qor::Entity::OutPtr;

// Ids that the peer (an initiator) hands out.
constexpr EntityId peerId(std::uint32_t n) { return EntityId{4 * n + 3, 0}; }

Texts keysOfConfig(Config const& config) { return keysOf(config.event()); }

// The id under which a member's adapter is bound on the end's link; 0 when
// it has none.
std::uint64_t boundId(BareEnd const& end, Qor::Entity* member) {
  if (!member) return 0;
  auto const adapter = member->qorNboAttrLogSa(OutPtr(end.out));
  if (!adapter || end.demuxer->adapter(adapter->entityId()) != adapter) return 0;
  return adapter->entityId().u64();
}

// ---------------------------------------------------------------- member records

// A new member is made from the record and its child adapter bound to the
// record's id, whatever the owner's flags, and nothing goes back.
TEST(CollectionInput, ACreationRecordMakesTheMemberAndBindsItsChild) {
  struct Case {
    char const* what;
    Flag::Word flags;
  };
  Case const cases[] = {
      {"a writable owner", linked},
      {"a silenced owner", linked | Flag::silenced},
      {"an owner not enabled", Flag::weak},
      {"a read-only proxy", linked | Flag::readOnlyProxy},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    BareEnd end(Out::defaultCapacity, Demuxer::Side::acceptor);
    auto config = Qor::makePtr<Config>("config");
    auto const entry = Qor::makePtr<Qor::MsgChannel::Constrainer::QorEntry>();
    auto sa = end.attach(config, c.flags, entry.ptr());
    Handler const handler = Handler::unusual("k");
    Peer peer;
    peer.configMember(sa->entityId(), handler, peerId(40));
    end.receive(peer.bytes());

    auto const member = config->event("k");
    ASSERT_TRUE(member);
    EXPECT_EQ(Handler::of(*member), handler);
    EXPECT_EQ(boundId(end, member.ptr()), peerId(40).u64());
    auto const child = member->qorNboAttrLogSa(OutPtr(end.out));
    EXPECT_FALSE(child->flag(Flag::memberMark));
    EXPECT_FALSE(sa->flag(Flag::applying));
    EXPECT_EQ(entry->mode(), 1u);
    EXPECT_EQ(end.tap.texts(), Texts{});
  }
}

// A member that exists is updated and bound to the record's id; one bound
// under another id on this link is made again, so that nothing that knew the
// old one takes the new one for it.
TEST(CollectionInput, AnExistingMemberIsUpdatedOrMadeAgain) {
  enum class Bound { no, sameId, otherId };
  struct Case {
    char const* what;
    Bound bound;
    bool madeAgain;
  };
  Case const cases[] = {
      {"made here, unbound", Bound::no, false},
      {"bound under the record's id", Bound::sameId, false},
      {"bound under another id", Bound::otherId, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    BareEnd end(Out::defaultCapacity, Demuxer::Side::acceptor);
    auto config = Qor::makePtr<Config>("config");
    Handler old{"k"};
    old.command = "old";
    if (c.bound == Bound::no) old.into(*config);
    auto sa = end.attach(config);
    Peer peer;
    if (c.bound != Bound::no) peer.configMember(sa->entityId(), old, peerId(40));
    end.receive(peer.bytes());
    Ptr<EventConfig> before = config->event("k");
    ASSERT_TRUE(before);

    Handler fresh{"k"};
    fresh.command = "new";
    fresh.delay = 99;
    EntityId const id = c.bound == Bound::otherId ? peerId(41) : peerId(40);
    peer.configMember(sa->entityId(), fresh, id);
    end.receive(peer.bytes());

    auto const member = config->event("k");
    ASSERT_TRUE(member);
    EXPECT_EQ(member != before, c.madeAgain);
    EXPECT_EQ(Handler::of(*member), fresh);
    EXPECT_EQ(boundId(end, member.ptr()), id.u64());
    if (c.madeAgain) {
      EXPECT_FALSE(before->parent()) << "the old member left the collection";
    }
    EXPECT_FALSE(sa->flag(Flag::applying));
    EXPECT_EQ(end.tap.texts(), Texts{}) << "neither the owner nor the member writes back";
  }
}

TEST(CollectionInput, AnUnknownEnumeratorIsCountedAndKept) {
  BareEnd end(Out::defaultCapacity, Demuxer::Side::acceptor);
  auto config = Qor::makePtr<Config>("config");
  auto sa = end.attach(config);
  Handler handler{"k"};
  handler.triggerType = 9;
  handler.actionKind = 5;
  Peer peer;
  peer.configMember(sa->entityId(), handler, peerId(40));
  end.receive(peer.bytes());
  EXPECT_EQ(end.demuxer->unknownEnums(), 2u);
  ASSERT_TRUE(config->event("k"));
  EXPECT_EQ(Handler::of(*config->event("k")), handler);
}

// Every owner makes and deletes its members from their records.
TEST(CollectionInput, EveryOwnerAppliesItsMemberRecords) {
  enum Owner { config, status, sources };
  struct Case {
    Owner owner;
    std::int32_t aid;  // negative: a deletion
    char const* key;
  };
  Case const cases[] = {
      {config, -258, "k"},        {status, 258, "e2"},    {status, 259, "snmp2"},
      {status, -258, "e"},        {status, -259, "snmp"}, {sources, 258, "ipTable"},
      {sources, -258, "ifTable"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.owner) + " " + std::to_string(c.aid) + " " + c.key);
    BareEnd end(Out::defaultCapacity, Demuxer::Side::acceptor);
    auto const configEntity = Qor::makePtr<Config>("config");
    Handler{"k"}.into(*configEntity);
    auto const statusEntity = Qor::makePtr<Status>("status");
    statusEntity->eventIs("e");
    statusEntity->counterPluginIs("snmp");
    auto const sourcesEntity = Qor::makePtr<CounterPluginStatus>("sources");
    sourcesEntity->counterSourcesIs("ifTable");
    EntityId const ownerId = c.owner == config   ? end.attach(configEntity)->entityId()
                             : c.owner == status ? end.attach(statusEntity)->entityId()
                                                 : end.attach(sourcesEntity)->entityId();
    auto const find = [&]() -> Ptr<Qor::Entity> {
      String8 const key(c.key);
      switch (c.owner) {
        case config:
          return configEntity->event(key);
        case status:
          if (std::abs(c.aid) == 258) return statusEntity->event(key);
          return statusEntity->counterPlugin(Name(key));
        case sources:
          return sourcesEntity->counterSources(Name(key));
      }
      return nullptr;
    };
    bool const deletion = c.aid < 0;
    ASSERT_EQ(bool(find()), deletion);
    Peer peer;
    if (deletion)
      peer.deletion(ownerId, AttributeId(-c.aid), c.key);
    else
      peer.member(ownerId, AttributeId(c.aid), c.key, peerId(40));
    end.receive(peer.bytes());
    EXPECT_EQ(bool(find()), !deletion);
    if (!deletion) {
      EXPECT_EQ(boundId(end, find().ptr()), peerId(40).u64());
    }
    EXPECT_EQ(end.tap.texts(), Texts{});
  }
}

// Given an input of its own, the owner answers a member record with its own
// state of that member and changes nothing.
TEST(CollectionInput, AnExplicitInputIsAnsweredWithTheOwnersOwnState) {
  struct Case {
    char const* what;
    bool creation;
    bool present;
    Texts answer;
  };
  Case const cases[] = {
      {"a creation of a member it has", true, true, {"+k"}},
      {"a creation of a member it lacks", true, false, {"-k"}},
      {"a deletion of a member it has", false, true, {"+k"}},
      {"a deletion of a member it lacks", false, false, {"-k"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    BareEnd end(Out::defaultCapacity, Demuxer::Side::acceptor);
    auto config = Qor::makePtr<Config>("config");
    Handler mine{"k"};
    mine.command = "mine";
    if (c.present) mine.into(*config);
    auto const entry = Qor::makePtr<Qor::MsgChannel::Constrainer::QorEntry>();
    auto sa = end.attach(config, linked, entry.ptr());
    Handler theirs{"k"};
    theirs.command = "theirs";
    Peer peer;
    if (c.creation)
      peer.configMember(sa->entityId(), theirs, peerId(40));
    else
      peer.deletion(sa->entityId(), 258, "k");
    auto const given = Qor::makePtr<In>();
    given->receive(peer.bytes());
    ASSERT_TRUE(given->nextRecord());

    sa->handleAttrDeserialization(AttributeId(given->header().attributeId), 0,
                                  std::uint32_t(given->payloadSize()), given);
    std::vector<Handler> answered;
    auto const records = end.tap.take([&](MsgHeader const& h, In& in) {
      if (h.creation == Qor::memberCreationWord) answered.push_back(Handler::read(in));
    });
    EXPECT_EQ(textsOf(records, sa->entityId()), c.answer);
    for (Handler const& h : answered) EXPECT_EQ(h, mine);
    ASSERT_EQ(keysOfConfig(*config), c.present ? Texts{"k"} : Texts{});
    if (c.present) {
      EXPECT_EQ(Handler::of(*config->event("k")), mine);
    }
    EXPECT_EQ(entry->mode(), 0u);
  }
}

// ---------------------------------------------------------------- full synchronisations

// Members a and b are bound on the link; c was made here and never was.
// "+a" applies a's creation record.
TEST(CollectionInput, ATransactionDeletesWhatItDidNotConfirm) {
  struct Case {
    Texts steps;
    Texts left;
    Texts marked;
    bool flowInOpen;
  };
  Case const cases[] = {
      {{"begin 258", "+a", "end 258"}, {"a"}, {}, false},
      {{"begin 258"}, {"a", "b", "c"}, {"a", "b"}, true},
      {{"begin 258", "abort 258"}, {"a", "b", "c"}, {"a", "b"}, false},
      {{"begin 258", "abort 258", "+a", "end 258"}, {"a"}, {}, false},
      {{"end 258"}, {"a", "b"}, {}, false},
      {{"begin 259", "end 259"}, {"a", "b", "c"}, {}, false},
  };
  for (Case const& c : cases) {
    std::string trace;
    for (auto const& step : c.steps) trace += step + "; ";
    SCOPED_TRACE(trace);
    BareEnd end(Out::defaultCapacity, Demuxer::Side::acceptor);
    auto config = Qor::makePtr<Config>("config");
    Handler{"c"}.into(*config);
    auto sa = end.attach(config);
    // The same config passed on over another link.
    BareEnd onward;
    auto const onwardSa = onward.attach(config);
    Peer peer;
    peer.configMember(sa->entityId(), Handler{"a"}, peerId(40));
    peer.configMember(sa->entityId(), Handler{"b"}, peerId(41));
    end.receive(peer.bytes());
    Texts announced = onward.tap.texts(onwardSa->entityId());
    std::sort(announced.begin(), announced.end());
    ASSERT_EQ(announced, (Texts{"+a", "+b"})) << "members made from records are passed on";

    for (auto const& step : c.steps) {
      if (step == "+a") {
        peer.configMember(sa->entityId(), Handler{"a"}, peerId(40));
      } else {
        std::string const kind = step.substr(0, step.find(' '));
        auto const type = kind == "begin"   ? AttrTransactionType::begin
                          : kind == "abort" ? AttrTransactionType::abort
                                            : AttrTransactionType::end;
        peer.marker(sa->entityId(), AttributeId(std::stoul(step.substr(kind.size() + 1))), type);
      }
      end.receive(peer.bytes());
    }

    Texts left = keysOfConfig(*config);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    Texts marked;
    for (auto const& key : left) {
      auto const child = config->event(String8(key))->qorNboAttrLogSa(OutPtr(end.out));
      if (child && child->flag(Flag::memberMark)) marked.push_back(key);
    }
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(bool(end.demuxer->flowIn(sa->entityId())), c.flowInOpen);
    EXPECT_FALSE(sa->flag(Flag::applying));
    EXPECT_EQ(end.tap.texts(), Texts{}) << "what a synchronisation deletes isn't written back";
    Texts deleted;
    for (char const* key : {"a", "b", "c"})
      if (std::find(left.begin(), left.end(), key) == left.end())
        deleted.push_back(std::string("-") + key);
    Texts passedOn = onward.tap.texts(onwardSa->entityId());
    std::sort(passedOn.begin(), passedOn.end());
    EXPECT_EQ(passedOn, deleted) << "but it is passed on";
  }
}

// While a record is applied, sync mode 2 opens a synchronisation of every
// owning collection and another mode closes it; otherwise the mode is only
// recorded.
TEST(CollectionInput, ASyncModeOpensAndClosesEveryCollectionWhileARecordIsApplied) {
  struct Case {
    char const* what;
    Texts steps;  // "sync n": a received sync-mode record; "call n": syncModeIs(n)
    std::uint32_t level;
    Texts left;  // event members, then counterPlugin members, sorted each
    Texts marked;
  };
  Case const cases[] = {
      {"received 2, e1 confirmed, received 3", {"sync 2", "+e1", "sync 3"}, 0, {"e1"}, {}},
      {"received 2", {"sync 2"}, 0, {"e1", "e2", "cp1", "cp2"}, {"e1", "cp1"}},
      {"received 3 alone", {"sync 3"}, 0, {"e1", "cp1"}, {}},
      {"called while nothing is applied", {"call 2", "call 3"}, 0, {"e1", "e2", "cp1", "cp2"}, {}},
      {"received at a level above 1", {"sync 2", "sync 3"}, 2, {"e1", "e2", "cp1", "cp2"}, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    BareEnd end(Out::defaultCapacity, Demuxer::Side::acceptor);
    auto status = Qor::makePtr<Status>("status");
    status->eventIs("e2");
    status->counterPluginIs("cp2");
    auto sa = end.attach(status);
    Peer peer;
    peer.member(sa->entityId(), 258, "e1", peerId(40));
    peer.member(sa->entityId(), 259, "cp1", peerId(41));
    end.receive(peer.bytes());
    end.demuxer->levelIs(c.level);

    SyncMode last = SyncMode::none;
    for (auto const& step : c.steps) {
      if (step == "+e1") {
        peer.member(sa->entityId(), 258, "e1", peerId(40));
        end.receive(peer.bytes());
        continue;
      }
      last = Qor::StreamAdapter::SyncModeInstance(std::stoul(step.substr(5)));
      if (step.starts_with("call")) {
        sa->syncModeIs(last);
        continue;
      }
      peer.syncMode(sa->entityId(), last);
      end.receive(peer.bytes());
    }

    Texts events = keysOf(status->event());
    Texts plugins = keysOf(status->counterPlugin());
    std::sort(events.begin(), events.end());
    std::sort(plugins.begin(), plugins.end());
    Texts left = events;
    left.insert(left.end(), plugins.begin(), plugins.end());
    EXPECT_EQ(left, c.left);
    Texts marked;
    for (auto const& key : events)
      if (auto const child = status->event(String8(key))->qorNboAttrLogSa(OutPtr(end.out));
          child && child->flag(Flag::memberMark))
        marked.push_back(key);
    for (auto const& key : plugins)
      if (auto const child = status->counterPlugin(Name(key))->qorNboAttrLogSa(OutPtr(end.out));
          child && child->flag(Flag::memberMark))
        marked.push_back(key);
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(sa->syncMode(), last);
    EXPECT_FALSE(end.demuxer->flowIn(sa->entityId())) << "a sync mode opens no flow-in";
    EXPECT_FALSE(sa->flag(Flag::applying | Flag::applyingSyncMode));
    EXPECT_EQ(end.tap.texts(), Texts{});
  }
}

// ---------------------------------------------------------------- a peer that may only read

// Whatever the follower of a root published read-only sends, records or
// transaction markers, the publisher refuses at the first and changes
// nothing. A follower that may write can empty the collection with two
// markers; that is what the refusal guards.
TEST(CollectionInput, APeerThatMayOnlyReadChangesNothing) {
  struct Case {
    char const* what;
    bool status;  // the root is a Status, else a Config
    Link::Access peerAccess;
    std::function<void(Qor::Entity& copy, Link& follower)> send;
    bool refused;
  };
  auto const adapterOf = [](Qor::Entity& entity, Link& link) {
    auto const adapter = entity.qorNboAttrLogSa(OutPtr(link.out()));
    if (!adapter) throw std::logic_error("no adapter on the follower's link");
    return adapter;
  };
  auto const markers = [adapterOf](Qor::Entity& entity, Link& link) {
    auto const adapter = adapterOf(entity, link);
    adapter->sendTransactionMarker(258, AttrTransactionType::begin, 0);
    adapter->sendTransactionMarker(258, AttrTransactionType::end, 0);
  };
  // Records that no writer of the follower makes, written on its output.
  auto const raw = [adapterOf](Qor::Entity& entity, Link& link, AttributeId aid,
                               std::vector<unsigned int> const& values) {
    auto const& out = link.out();
    out->nextHeaderIs({adapterOf(entity, link)->entityId(), std::int32_t(aid), 1, 0, 0, 0});
    out << Token::payloadBegins;
    for (unsigned int value : values) out << value;
    out << Token::recordEnds;
  };
  auto const configOf = [](Qor::Entity& copy) -> Config& { return static_cast<Config&>(copy); };
  auto const statusOf = [](Qor::Entity& copy) -> Status& { return static_cast<Status&>(copy); };
  Case const cases[] = {
      {"markers of the collection", false, Link::Access::readOnly,
       [&](Qor::Entity& copy, Link& link) { markers(copy, link); }, true},
      {"a member's deletion", false, Link::Access::readOnly,
       [&](Qor::Entity& copy, Link&) { configOf(copy).eventDel("h1"); }, true},
      {"a member's creation", false, Link::Access::readOnly,
       [&](Qor::Entity& copy, Link&) { Handler{"new"}.into(configOf(copy)); }, true},
      {"a change of a member", false, Link::Access::readOnly,
       [&](Qor::Entity& copy, Link&) { configOf(copy).event("h1")->commandIs("changed"); }, true},
      {"markers of a member's collection", true, Link::Access::readOnly,
       [&](Qor::Entity& copy, Link& link) { markers(*statusOf(copy).counterPlugin("snmp"), link); },
       true},
      {"sync modes of the root", true, Link::Access::readOnly,
       [&](Qor::Entity& copy, Link& link) {
         raw(copy, link, Qor::AttrId::syncMode, {unsigned(SyncMode::syncing)});
         raw(copy, link, Qor::AttrId::syncMode, {unsigned(SyncMode::done)});
       },
       true},
      {"a release of the root", false, Link::Access::readOnly,
       [&](Qor::Entity& copy, Link& link) { raw(copy, link, Qor::AttrId::release, {}); }, true},
      {"markers from a follower that may write", false, Link::Access::readWrite,
       [&](Qor::Entity& copy, Link& link) { markers(copy, link); }, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Ptr<Qor::Entity> root;
    Ptr<Qor::Entity> copy;
    if (c.status) {
      auto const status = Qor::makePtr<Status>("status");
      status->eventIs("e1");
      status->counterPluginIs("snmp")->counterSourcesIs("ifTable");
      root = status;
      copy = Qor::makePtr<Status>("status");
    } else {
      auto const config = Qor::makePtr<Config>("config");
      Handler{"h1"}.into(*config);
      Handler{"h2"}.into(*config);
      root = config;
      copy = Qor::makePtr<Config>("config");
    }
    auto const dumpOf = [](Qor::Entity const& e) {
      if (auto const* s = dynamic_cast<Status const*>(&e)) return dump(*s);
      return dump(static_cast<Config const&>(e));
    };
    Link publisher(Link::Side::initiator, "follower");
    Link follower(Link::Side::acceptor, "publisher");
    follower.follow(copy, Link::Access::readWrite);
    publisher.publish(root, c.peerAccess);
    pump(publisher, follower);
    std::string const before = dumpOf(*root);
    ASSERT_EQ(dumpOf(*copy), before);

    c.send(*copy, follower);
    auto const bytes = follower.output();
    Bytes const sent(bytes.begin(), bytes.end());
    follower.outputSent(sent.size());
    ASSERT_FALSE(sent.empty());
    std::string refusal;
    try {
      publisher.receive(sent);
    } catch (Qor::InternalException const& e) {
      refusal = e.what();
    }
    if (c.refused) {
      EXPECT_EQ(refusal.rfind("write-update from readonly proxy: ", 0), 0u) << refusal;
      EXPECT_TRUE(publisher.closed());
      EXPECT_EQ(dumpOf(*root), before);
    } else {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(dumpOf(*root), "config0{}")
          << "the begin marked every member, the end deleted them";
    }
  }
}

}  // namespace
}  // namespace streamtest
