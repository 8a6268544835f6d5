// The owning collections as their owners' adapters write them: one member at
// a time, or whole between transaction markers, cut off and resumed at a
// bookmark, with the keys still owed in the flow-out; and the members'
// child adapters, which the owner makes, announces and lets go.
#include "Records.h"

#include <optional>

namespace streamtest {
namespace {

using namespace Event;
namespace DataBit = Qor::DataBit;
using ConfigSa = Config::QorNboAttrLogSa;
using StatusSa = Status::QorNboAttrLogSa;
using SourcesSa = CounterPluginStatus::QorNboAttrLogSa;
using OutPtr = Qor::Entity::OutPtr;

constexpr std::uint32_t eventSynced = ConfigSa::bitOf(Config::eventId);
constexpr std::uint32_t statusEventSynced = StatusSa::bitOf(Status::eventId);
constexpr std::uint32_t counterPluginSynced = StatusSa::bitOf(Status::counterPluginId);
constexpr std::uint32_t sourcesSynced = SourcesSa::bitOf(CounterPluginStatus::counterSourcesId);

// A member whose record is this large leaves room on an output of
// roomForOneBig; a second one does not.
constexpr std::size_t bigValue = 10000;
constexpr std::size_t roomForOneBig = Qor::NboAttrLog::ampleSpace + 15000;

Ptr<Config> configWith(Texts const& keys, std::size_t commandSize = 3) {
  auto config = Qor::makePtr<Config>("config");
  for (auto const& key : keys)
    Handler{key, 1, true, false, true, "et1", 1, std::string(commandSize, 'x')}.into(*config);
  return config;
}

bool isDirty(Ptr<ConfigSa::FlowOut> const& flowOut, std::string const& key) {
  return flowOut && flowOut->qorIsEventDirty_[String8(key)] != nullptr;
}

// "+*" stands for the announcement of every member, in collection order.
template <class Map>
Texts expand(Texts const& texts, Map const& members) {
  Texts out;
  for (auto const& text : texts) {
    if (text != "+*") {
      out.push_back(text);
      continue;
    }
    for (auto const& key : keysOf(members)) out.push_back("+" + key);
  }
  return out;
}

// ---------------------------------------------------------------- a full synchronisation

TEST(CollectionOutput, AFullSynchronisationAnnouncesEveryMemberInOrderBetweenMarkers) {
  BareEnd end;
  auto config = configWith({"a", "b", "c"});
  auto sa = end.attach(config);
  sa->doThis();
  Ptr<ConfigSa::FlowOut> const flowOut = sa->flowOut();
  end.demuxer->resumeFlowOuts();

  std::vector<TextRecord> const records = end.tap.take();
  EXPECT_EQ(textsOf(records, sa->entityId()),
            expand({"@6", "begin 258", "+*", "end 258"}, config->event()));
  for (TextRecord const& r : records) {
    if (r.entity != sa->entityId().u64() || r.text[0] != '+') continue;
    SCOPED_TRACE(r.text);
    auto const child = config->event(String8(r.text.substr(1)))->qorNboAttrLogSa(OutPtr(end.out));
    ASSERT_TRUE(child);
    EXPECT_EQ(r.child, child->entityId().u64());
    EXPECT_EQ(end.demuxer->adapter(child->entityId()), child);
    // A member announced while its owner owes its state owes its own.
    EXPECT_EQ(textsOf(records, child->entityId()), Texts{"@6"});
  }
  EXPECT_TRUE(flowOut->qorDirtyBitSet0().test(eventSynced));
  EXPECT_FALSE(sa->flowOut()) << "a synchronised owner owes nothing";
  EXPECT_TRUE(sa->flag(Flag::scheduled));

  // From then on each change goes out by itself.
  Handler{"d"}.into(*config);
  config->eventDel("a");
  EXPECT_EQ(end.tap.texts(sa->entityId()), (Texts{"+d", "-a"}));
}

TEST(CollectionOutput, AnOwnerOfTwoCollectionsSynchronisesThemInIdOrder) {
  BareEnd end;
  auto status = Qor::makePtr<Status>("status");
  status->eventIs("e1");
  status->eventIs("e2");
  auto cp = status->counterPluginIs("snmp");
  cp->counterSourcesIs("ifTable");
  auto sa = end.attach(status);
  sa->doThis();
  end.demuxer->resumeFlowOuts();

  std::vector<TextRecord> const records = end.tap.take();
  Texts expected = expand({"@6", "begin 258", "+*", "end 258"}, status->event());
  for (auto const& text : {"begin 259", "+snmp", "end 259"}) expected.push_back(text);
  EXPECT_EQ(textsOf(records, sa->entityId()), expected);
  // The plug-in's status, announced inside its owner's output, synchronises
  // its own collection in turn.
  auto const child = cp->qorNboAttrLogSa(OutPtr(end.out));
  ASSERT_TRUE(child);
  EXPECT_EQ(textsOf(records, child->entityId()), (Texts{"@6", "begin 258", "+ifTable", "end 258"}));
}

// ---------------------------------------------------------------- one member

// The per-member writer, on a member "k": what it writes now, whether it
// remembers the key, and what the owner writes once the output has room and
// the layer resumes it.
TEST(CollectionOutput, TheMemberWriterWritesNowOrRemembersTheKey) {
  struct Case {
    char const* what;
    Flag::Word flags;
    bool flowOut;  // immediate mode: a flow-out that owes nothing but "k"
    bool room;
    bool present;
    bool applying;
    char const* now;  // "" when nothing
    bool dirty;
    char const* later;
  };
  Flag::Word const waits = linked | Flag::deferScheduled;
  Case const cases[] = {
      {"scheduled, room", linked, false, true, true, false, "+k", false, ""},
      {"scheduled, room, deletion", linked, false, true, false, false, "-k", false, ""},
      {"scheduled, no room", linked, false, false, true, false, "", true, "+k"},
      {"scheduled, no room, deletion", linked, false, false, false, false, "", true, "-k"},
      {"scheduled, room, deferScheduled", waits, false, true, true, false, "", true, "+k"},
      {"immediate, room", linked, true, true, true, false, "+k", false, ""},
      {"immediate, no room", linked, true, false, true, false, "", true, "+k"},
      {"immediate, no room, deletion", linked, true, false, false, false, "", true, "-k"},
      {"applying a deletion", linked, false, true, false, true, "", false, ""},
      {"silenced", linked | Flag::silenced, false, true, true, false, "", false, ""},
      {"not enabled", Flag::weak, false, true, true, false, "", false, ""},
  };
  auto const texts = [](char const* text) { return *text ? Texts{text} : Texts{}; };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    BareEnd end;
    auto config = configWith(c.present ? Texts{"k"} : Texts{});
    auto sa = end.attach(config, c.flags);
    if (c.flowOut) {
      end.demuxer->createFlowOut(sa, {}, false, AttrId::owesNothing);
      sa->flowOut()->qorIsEventDirtyIs("k", true);
    }
    if (!c.room) end.fill();
    if (c.applying) sa->flagIs(Flag::applying, true);

    sa->onEvent("k");
    EXPECT_EQ(end.tap.texts(sa->entityId()), texts(c.now));
    EXPECT_EQ(isDirty(sa->flowOut(), "k"), c.dirty);
    EXPECT_FALSE(sa->flag(Flag::applying));
    if (c.dirty && !c.flowOut) {
      // The deferral's flow-out owes only what is marked.
      ASSERT_TRUE(sa->flowOut());
      EXPECT_EQ(sa->flowOut()->startId(), AttrId::owesNothing);
      EXPECT_EQ(sa->flowOut()->attrId(), Config::eventId);
    }

    end.demuxer->resumeFlowOuts();
    EXPECT_EQ(end.tap.texts(sa->entityId()), texts(c.later)) << "no marker, nothing twice";
    EXPECT_FALSE(sa->flowOut());
  }
}

// A deferred member goes out as it is when the output has room again.
TEST(CollectionOutput, ADeferredMemberGoesOutInItsLatestState) {
  BareEnd end;
  auto config = configWith({});
  auto sa = end.attach(config);
  end.fill();
  Handler{"k", 1}.into(*config);
  config->eventDel("k");
  Handler{"k", 2}.into(*config);
  end.tap.take();
  end.demuxer->resumeFlowOuts();
  std::vector<Handler> sent;
  auto const records = end.tap.take([&](MsgHeader const& h, In& in) {
    if (h.entityId == sa->entityId() && h.creation == Qor::memberCreationWord)
      sent.push_back(Handler::read(in));
  });
  EXPECT_EQ(textsOf(records, sa->entityId()), Texts{"+k"});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].triggerType, 2u);
}

// A member is announced to the child adapter that owes its state whenever
// the owner owes one: with a flow-out, or in sync mode 2.
TEST(CollectionOutput, AnAnnouncedChildOwesItsStateWhileItsOwnerDoes) {
  struct Case {
    char const* what;
    bool ownerFlowOut;
    SyncMode mode;
    bool childOwes;
  };
  Case const cases[] = {
      {"scheduled owner", false, SyncMode::none, false},
      {"owner in sync mode 2", false, SyncMode::syncing, true},
      {"owner with a flow-out", true, SyncMode::none, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    BareEnd end;
    auto config = configWith({});
    auto sa = end.attach(config);
    sa->syncModeIs(c.mode);
    if (c.ownerFlowOut) end.demuxer->createFlowOut(sa, {}, false, AttrId::owesNothing);
    auto member = Handler{"k"}.into(*config);
    EXPECT_EQ(end.tap.texts(sa->entityId()), Texts{"+k"});
    auto const child = member->qorNboAttrLogSa(OutPtr(end.out));
    ASSERT_TRUE(child);
    ASSERT_EQ(bool(child->flowOut()), c.childOwes);
    if (c.childOwes) {
      EXPECT_EQ(child->flowOut()->startId(), 0u);
    }
  }
}

// ---------------------------------------------------------------- walks cut short

TEST(CollectionOutput, AWalkCutShortByTheOutputResumesAtItsBookmark) {
  BareEnd end(roomForOneBig);
  auto config = configWith({"k1", "k2", "k3", "k4"}, bigValue);
  Texts const keys = keysOf(config->event());
  auto sa = end.attach(config);
  sa->doThis();
  Ptr<ConfigSa::FlowOut> const flowOut = sa->flowOut();
  for (auto const& key : keys) flowOut->qorIsEventDirtyIs(key, true);

  end.demuxer->resumeFlowOuts();
  // The second member left too little room; the walk goes on at the third.
  EXPECT_EQ(flowOut->bookmark(), Qor::NboAttrLog::FlowOut::Bookmark(String8(keys[2])));
  EXPECT_FALSE(isDirty(flowOut, keys[0]));
  EXPECT_FALSE(isDirty(flowOut, keys[1])) << "a member that went out whole owes nothing";
  EXPECT_TRUE(isDirty(flowOut, keys[2]));
  EXPECT_FALSE(flowOut->outputFull()) << "a record that filled the output was written";
  EXPECT_FALSE(flowOut->qorDirtyBitSet0().test(eventSynced));
  EXPECT_EQ(sa->flowOut(), flowOut);

  // The member at the bookmark goes before the walk resumes.
  config->eventDel(String8(keys[2]));
  EXPECT_EQ(end.tap.texts(sa->entityId()),
            (Texts{"@6", "begin 258", "+" + keys[0], "+" + keys[1]}));
  end.demuxer->resumeFlowOuts();
  EXPECT_EQ(end.tap.texts(sa->entityId()), (Texts{"+" + keys[3], "end 258", "-" + keys[2]}));
  EXPECT_TRUE(flowOut->qorDirtyBitSet0().test(eventSynced));
  EXPECT_FALSE(sa->flowOut());
}

// Members that come and go while a synchronisation is cut short reach the
// copy, whether they fall behind its bookmark or ahead of it.
TEST(CollectionOutput, ACopyConvergesWhenMembersChangeWhileItsSynchronisationIsCut) {
  auto config = configWith({"k1", "k2", "k3", "k4", "k5", "k6"}, bigValue);
  auto copy = Qor::makePtr<Config>("config");
  Link publisher(Link::Side::initiator, "follower", 64 * 1024);
  Link follower(Link::Side::acceptor, "publisher");
  follower.follow(copy);
  publisher.publish(config);
  ASSERT_FALSE(publisher.output().empty());
  auto const sa = config->qorNboAttrLogSa(OutPtr(publisher.out()));
  ASSERT_TRUE(sa->flowOut() && sa->flowOut()->hasBookmark()) << "the walk was cut short";

  Texts const keys = keysOf(config->event());
  config->eventDel(String8(keys[0]));
  config->eventDel(String8(keys[4]));
  for (char const* key : {"n1", "n2", "n3", "n4", "n5", "n6"}) Handler{key}.into(*config);
  config->event(String8(keys[1]))->commandIs("changed");
  pump(publisher, follower);
  EXPECT_EQ(dump(*copy), dump(*config));
}

TEST(CollectionOutput, AWalkThatFillsTheOutputAtItsLastMemberEndsInThatCall) {
  for (bool owesMore : {false, true}) {
    SCOPED_TRACE(owesMore ? "a deleted member is still owed" : "nothing else owed");
    BareEnd end(roomForOneBig);
    auto config = configWith({"k1", "k2"}, bigValue);
    auto sa = end.attach(config);
    sa->doThis();
    Ptr<ConfigSa::FlowOut> const flowOut = sa->flowOut();
    if (owesMore) flowOut->qorIsEventDirtyIs("gone", true);

    end.demuxer->resumeFlowOuts();
    EXPECT_EQ(end.tap.texts(sa->entityId()),
              expand({"@6", "begin 258", "+*", "end 258"}, config->event()));
    EXPECT_TRUE(flowOut->qorDirtyBitSet0().test(eventSynced));
    EXPECT_EQ(bool(sa->flowOut()), owesMore);
    end.demuxer->resumeFlowOuts();
    EXPECT_EQ(end.tap.texts(sa->entityId()), owesMore ? Texts{"-gone"} : Texts{});
    EXPECT_FALSE(sa->flowOut());
  }
}

// The initial output walks without standing the flow-out at the collection:
// it sends no end marker, and the resumable output starts the
// synchronisation again, unless the walk stopped at a bookmark.
TEST(CollectionOutput, TheInitialOutputWalksWithoutEndingTheSynchronisation) {
  struct Case {
    char const* what;
    Flag::Word flags;
    bool flowOut;
    Texts initial;
    Texts resumed;
  };
  Case const cases[] = {
      {"with a flow-out", linked, true, {"begin 258", "+*"}, {"@6", "begin 258", "+*", "end 258"}},
      {"without a flow-out", linked, false, {"+*"}, {}},
      {"members wait under deferScheduled",
       linked | Flag::deferScheduled,
       true,
       {"begin 258"},
       {"@6", "+*", "end 258"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    BareEnd end;
    auto config = configWith({"a", "b"});
    auto sa = end.attach(config, c.flags);
    if (c.flowOut) sa->doThis();
    sa->qorInstantiateSerialize();
    EXPECT_EQ(end.tap.texts(sa->entityId()), expand(c.initial, config->event()));
    if (c.flowOut) {
      EXPECT_FALSE(sa->flowOut()->qorDirtyBitSet0().test(eventSynced));
    }
    if (c.flags & Flag::deferScheduled) {
      // The first member was refused: it is the bookmark and stays owed.
      std::string const first = keysOf(config->event())[0];
      EXPECT_EQ(sa->flowOut()->bookmark(), Qor::NboAttrLog::FlowOut::Bookmark(String8(first)));
      EXPECT_TRUE(isDirty(sa->flowOut(), first));
      EXPECT_TRUE(sa->flowOut()->outputFull());
    }
    end.demuxer->resumeFlowOuts();
    EXPECT_EQ(end.tap.texts(sa->entityId()), expand(c.resumed, config->event()));
  }
}

// The whole-collection writer called with the flow-out standing as given.
TEST(CollectionOutput, TheWholeCollectionWriterFinishesAsTheFlowOutStands) {
  struct Case {
    char const* what;
    Texts members;
    Texts dirty;
    std::optional<AttributeId> startId;  // none: no flow-out
    AttributeId attrId;
    std::uint8_t dataBits;
    Texts written;
    bool synced;
  };
  std::uint8_t const endOwed = DataBit::queueEndOwed;
  // "elsewhere": the flow-out stands at another attribute.
  Case const cases[] = {
      {"empty", {}, {}, 0, 258, 0, {"begin 258", "end 258"}, true},
      {"empty, one owed", {}, {"gone"}, 0, 258, 0, {"begin 258", "end 258", "-gone"}, true},
      {"end owed", {"a", "b"}, {"a"}, 0, 258, endOwed, {"end 258", "+a"}, true},
      {"end owed, elsewhere", {"a"}, {"a"}, 0, 6, endOwed, {}, false},
      {"walk elsewhere", {"a"}, {}, 0, 6, 0, {"begin 258", "+a"}, false},
      {"synced", {"a", "b"}, {"b"}, AttrId::owesNothing, 258, 0, {"+b"}, true},
      {"no flow-out", {"a", "b"}, {}, std::nullopt, 0, 0, {"+*"}, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    BareEnd end;
    auto config = configWith(c.members);
    auto sa = end.attach(config);
    if (c.startId) {
      end.demuxer->createFlowOut(sa, {}, false, *c.startId);
      sa->flowOut()->attrIdIs(c.attrId);
      sa->flowOut()->qorDataBitsIs(c.dataBits);
      for (auto const& key : c.dirty) sa->flowOut()->qorIsEventDirtyIs(key, true);
    }
    EXPECT_TRUE(sa->qorHandleEventSerializeColl());
    EXPECT_EQ(end.tap.texts(sa->entityId()), expand(c.written, config->event()));
    if (!c.startId) continue;
    EXPECT_EQ(sa->flowOut()->qorDirtyBitSet0().test(eventSynced), c.synced);
    if (c.attrId == 258) {
      EXPECT_EQ(sa->flowOut()->qorIsEventDirty_.size(), 0u) << "every dirty key went out";
    }
  }
}

TEST(CollectionOutput, TheDirtyPassStopsWhenTheOutputIsFull) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "the first key's member fills the output" : "both fit");
    BareEnd end(roomForOneBig);
    // The first key in the map's order (which is the collection's) names a
    // member; the second one's member is gone.
    auto config = configWith({"p", "q"}, big ? 2 * bigValue : 3);
    Texts const order = keysOf(config->event());
    config->eventDel(String8(order[1]));
    auto sa = end.attach(config);
    end.demuxer->createFlowOut(sa, {}, false, AttrId::owesNothing);
    sa->flowOut()->attrIdIs(258);
    sa->flowOut()->qorIsEventDirtyIs("p", true);
    sa->flowOut()->qorIsEventDirtyIs("q", true);
    ASSERT_EQ(keysOf(sa->flowOut()->qorIsEventDirty_), order);

    EXPECT_EQ(sa->qorHandleEventSerializeColl(), !big);
    if (big) {
      EXPECT_EQ(end.tap.texts(sa->entityId()), Texts{"+" + order[0]});
      EXPECT_EQ(keysOf(sa->flowOut()->qorIsEventDirty_), Texts{order[1]});
      EXPECT_TRUE(sa->qorHandleEventSerializeColl());
      EXPECT_EQ(end.tap.texts(sa->entityId()), Texts{"-" + order[1]});
    } else {
      EXPECT_EQ(end.tap.texts(sa->entityId()), (Texts{"+" + order[0], "-" + order[1]}));
    }
    EXPECT_EQ(sa->flowOut()->qorIsEventDirty_.size(), 0u);
  }
}

// Status goes on from its first collection to its second while the output
// has room; when it has none, it says where to resume by what is owed.
TEST(CollectionOutput, StatusResumesAtItsSecondCollectionOnlyWhenThatIsOwed) {
  struct Case {
    AttributeId startId;
    AttributeId resumeAt;
  };
  for (Case const c : {Case{259, 259}, Case{260, 0}}) {
    SCOPED_TRACE(c.startId);
    BareEnd end(roomForOneBig);
    auto status = Qor::makePtr<Status>("status");
    std::string const key(2 * bigValue, 'e');
    status->eventIs(key);
    auto sa = end.attach(status);
    end.demuxer->createFlowOut(sa, {}, false, c.startId);
    sa->flowOut()->qorIsEventDirtyIs(key, true);

    EXPECT_EQ(sa->handleAttrFlowOut(258), c.resumeAt);
    EXPECT_EQ(end.tap.texts(sa->entityId()), Texts{"+" + key});
  }
}

// ---------------------------------------------------------------- flow-outs

TEST(CollectionOutput, AFlowOutOwesWhatItsStartIdLeavesAhead) {
  struct Case {
    char const* owner;
    AttributeId startId;
    bool nondestructing;
    std::vector<bool> synced;  // per collection, in id order
    bool owes;
  };
  Case const cases[] = {
      {"config", 0, true, {false}, true},
      {"config", 6, true, {false}, true},
      {"config", 7, false, {false}, true},
      {"config", 258, false, {false}, true},
      {"config", 259, false, {true}, false},
      {"config", AttrId::owesNothing, false, {true}, false},
      {"config", AttributeId(-1), false, {true}, false},
      {"status", 0, true, {false, false}, true},
      {"status", 259, false, {true, false}, true},
      {"status", 260, false, {true, true}, false},
      {"sources", 258, false, {false}, true},
      {"sources", 259, false, {true}, false},
  };
  BareEnd end;
  auto const configEntity = Qor::makePtr<Config>("config");
  auto const statusEntity = Qor::makePtr<Status>("status");
  auto const sourcesEntity = Qor::makePtr<CounterPluginStatus>("sources");
  auto config = end.attach(configEntity);
  auto status = end.attach(statusEntity);
  auto sources = end.attach(sourcesEntity);
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.owner) + " from " + std::to_string(c.startId));
    std::string const owner = c.owner;
    Ptr<Qor::NboAttrLog::FlowOut> flowOut;
    std::vector<bool> synced;
    bool nondestructing = false;
    if (owner == "config") {
      auto const own =
          Qor::ptrCast<ConfigSa::FlowOut>(config->flowOutIs(end.out, {}, false, c.startId));
      synced = {own->qorDirtyBitSet0().test(eventSynced)};
      nondestructing = own->qorDirtyBitSet0().test(1);
      flowOut = own;
    } else if (owner == "status") {
      auto const own =
          Qor::ptrCast<StatusSa::FlowOut>(status->flowOutIs(end.out, {}, false, c.startId));
      synced = {own->qorDirtyBitSet0().test(statusEventSynced),
                own->qorDirtyBitSet0().test(counterPluginSynced)};
      nondestructing = own->qorDirtyBitSet0().test(1);
      flowOut = own;
    } else {
      auto const own =
          Qor::ptrCast<SourcesSa::FlowOut>(sources->flowOutIs(end.out, {}, false, c.startId));
      synced = {own->qorDirtyBitSet0().test(sourcesSynced)};
      nondestructing = own->qorDirtyBitSet0().test(1);
      flowOut = own;
    }
    ASSERT_TRUE(flowOut);
    EXPECT_EQ(nondestructing, c.nondestructing);
    EXPECT_EQ(synced, c.synced);
    EXPECT_EQ(flowOut->hasDirtyAttributes(), c.owes);
  }
  EXPECT_FALSE(config->flowOut()) << "made, not installed";

  // One key owed in any map makes a flow-out that owed nothing owe again.
  auto const configOut =
      Qor::ptrCast<ConfigSa::FlowOut>(config->flowOutIs(end.out, {}, false, AttrId::owesNothing));
  configOut->qorIsEventDirtyIs("k", true);
  EXPECT_TRUE(configOut->hasDirtyAttributes());
  auto const statusOut =
      Qor::ptrCast<StatusSa::FlowOut>(status->flowOutIs(end.out, {}, false, 260));
  statusOut->qorIsCounterPluginDirtyIs("cp", true);
  EXPECT_TRUE(statusOut->hasDirtyAttributes());
  auto const sourcesOut =
      Qor::ptrCast<SourcesSa::FlowOut>(sources->flowOutIs(end.out, {}, false, 259));
  sourcesOut->qorIsCounterSourcesDirtyIs("s", true);
  EXPECT_TRUE(sourcesOut->hasDirtyAttributes());
  sourcesOut->qorIsCounterSourcesDirtyDel("s");
  EXPECT_FALSE(sourcesOut->hasDirtyAttributes());
}

TEST(CollectionOutput, DroppingTheResumeStateOfACollectionStartsItsSynchronisationAgain) {
  struct Case {
    char const* owner;
    AttributeId attrId;
    bool kept;
  };
  Case const cases[] = {
      {"config", 258, false},  {"config", 6, true},    {"config", 259, true},
      {"status", 258, false},  {"status", 259, false}, {"status", 260, true},
      {"sources", 258, false},
  };
  BareEnd end;
  Ptr<Qor::Entity> const entities[] = {Qor::makePtr<Config>("config"),
                                       Qor::makePtr<Status>("status"),
                                       Qor::makePtr<CounterPluginStatus>("sources")};
  Ptr<Qor::Entity::QorNboAttrLogSa> const adapters[] = {
      entities[0]->qorNboAttrLogSaIs(linked, 1, end.out, nullptr),
      entities[1]->qorNboAttrLogSaIs(linked, 1, end.out, nullptr),
      entities[2]->qorNboAttrLogSaIs(linked, 1, end.out, nullptr)};
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.owner) + " at " + std::to_string(c.attrId));
    std::string const owner = c.owner;
    auto const& sa = adapters[owner == "config" ? 0 : owner == "status" ? 1 : 2];
    auto const flowOut = sa->flowOutIs(end.out, {}, false, 0);
    flowOut->attrIdIs(c.attrId);
    flowOut->bookmarkIs(String8("k"));
    sa->freeResyncState(flowOut);
    EXPECT_EQ(flowOut->hasBookmark(), c.kept);
  }

  // A walk whose bookmark is dropped begins again, with a new begin marker,
  // from the first member.
  BareEnd cut(roomForOneBig);
  auto config = configWith({"k1", "k2", "k3"}, bigValue);
  auto sa = cut.attach(config);
  sa->doThis();
  cut.demuxer->resumeFlowOuts();
  Ptr<ConfigSa::FlowOut> const flowOut = sa->flowOut();
  ASSERT_TRUE(flowOut->hasBookmark());
  sa->freeResyncState(flowOut);
  EXPECT_FALSE(flowOut->hasBookmark());
  EXPECT_FALSE(flowOut->qorDirtyBitSet0().test(eventSynced));
  cut.tap.take();
  cut.demuxer->resumeFlowOuts();
  Texts const keys = keysOf(config->event());
  EXPECT_EQ(cut.tap.texts(sa->entityId()), (Texts{"begin 258", "+" + keys[0], "+" + keys[1]}));
}

// ---------------------------------------------------------------- child adapters

TEST(CollectionOutput, AFoundChildUnderNoAnnouncementIsNotAnnouncedAgain) {
  BareEnd end;
  auto config = configWith({"k"});
  auto member = config->event("k");
  auto sa = end.attach(config);

  // A new child is announced whatever its flags.
  auto const child =
      sa->eventNboAttrLogAdapterIs(linked | Flag::noAnnouncement, member, 1, end.out, nullptr);
  ASSERT_TRUE(child);
  std::vector<TextRecord> const records = end.tap.take();
  ASSERT_EQ(textsOf(records), Texts{"+k"});
  EXPECT_EQ(records[0].entity, sa->entityId().u64());
  EXPECT_EQ(records[0].child, child->entityId().u64());
  EXPECT_EQ(member->qorNboAttrLogSa(OutPtr(end.out)), child);

  // Found again: its flags are merged, and under noAnnouncement nothing is
  // written.
  EXPECT_EQ(sa->eventNboAttrLogAdapterIs(linked | Flag::noAnnouncement | Flag::silenced, member, 1,
                                         end.out, nullptr),
            child);
  EXPECT_TRUE(child->flag(Flag::silenced));
  EXPECT_EQ(end.tap.texts(), Texts{});

  // Without it the member is announced again; bits outside the notification
  // mask stay the child's.
  child->flagIs(Flag::memberMark, true);
  EXPECT_EQ(sa->eventNboAttrLogAdapterIs(linked, member, 1, end.out, nullptr), child);
  EXPECT_FALSE(child->flag(Flag::noAnnouncement | Flag::silenced));
  EXPECT_TRUE(child->flag(Flag::memberMark));
  EXPECT_EQ(end.tap.texts(), Texts{"+k"});
}

// A member-creation record carries the owner's id in its header, the
// member's constructor values, and the child adapter's id last.
TEST(CollectionOutput, AnAnnouncementCarriesTheMembersValuesAndItsChildsId) {
  BareEnd end;
  auto config = Qor::makePtr<Config>("config");
  Handler const handler = Handler::unusual("h");
  auto status = Qor::makePtr<Status>("status");
  auto cp = status->counterPluginIs("snmp");
  auto const configSa = end.attach(config);
  auto const statusSa = end.attach(status);
  auto const cpSa = end.attach(cp);

  handler.into(*config);
  status->eventIs("e");
  cp->counterSourcesIs("src");
  struct Seen {
    std::uint64_t owner;
    std::int32_t aid;
    std::string values;
    std::uint64_t child;
    std::size_t left;
  };
  std::vector<Seen> seen;
  end.tap.take([&](MsgHeader const& h, In& in) {
    Seen s{h.entityId.u64(), h.attributeId, "", 0, 0};
    if (h.entityId == configSa->entityId())
      s.values = Handler::read(in) == handler ? "handler" : "other values";
    else
      s.values = in.nextString().view();
    s.child = in.nextEntityId().u64();
    s.left = in.remaining();
    seen.push_back(s);
  });
  auto const idOf = [&](auto const& member) {
    return member->qorNboAttrLogSa(OutPtr(end.out))->entityId().u64();
  };
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].owner, configSa->entityId().u64());
  EXPECT_EQ(seen[0].aid, 258);
  EXPECT_EQ(seen[0].values, "handler");
  EXPECT_EQ(seen[0].child, idOf(config->event("h")));
  EXPECT_EQ(seen[1].owner, statusSa->entityId().u64());
  EXPECT_EQ(seen[1].values, "e");
  EXPECT_EQ(seen[1].child, idOf(status->event("e")));
  EXPECT_EQ(seen[2].owner, cpSa->entityId().u64());
  EXPECT_EQ(seen[2].values, "src");
  EXPECT_EQ(seen[2].child, idOf(cp->counterSources("src")));
  for (Seen const& s : seen) EXPECT_EQ(s.left, 0u);

  // A deletion of a plug-in's status names it by its text under -259.
  status->counterPluginDel("snmp");
  std::vector<TextRecord> const deleted = end.tap.take();
  ASSERT_EQ(textsOf(deleted), Texts{"-snmp"});
  EXPECT_EQ(deleted[0].aid, -259);
  EXPECT_EQ(deleted[0].entity, statusSa->entityId().u64());
}

// A remount lets every child go, at every level under the owner; the given
// output goes only to the owner's own remount.
TEST(CollectionOutput, ARemountUnbindsEveryChildUnderTheOwner) {
  BareEnd end;
  auto status = Qor::makePtr<Status>("status");
  auto e1 = status->eventIs("e1");
  auto e2 = status->eventIs("e2");
  auto cp = status->counterPluginIs("snmp");
  auto s1 = cp->counterSourcesIs("ifTable");
  auto s2 = cp->counterSourcesIs("ipTable");
  auto unrelated = Qor::makePtr<Config>("config");
  end.attach(unrelated);
  auto sa = end.attach(status);
  sa->doThis();
  end.demuxer->resumeFlowOuts();
  end.tap.take();
  std::vector<EntityId> ids;
  for (Qor::Entity* member :
       std::initializer_list<Qor::Entity*>{e1.ptr(), e2.ptr(), cp.ptr(), s1.ptr(), s2.ptr()}) {
    auto const child = member->qorNboAttrLogSa(OutPtr(end.out));
    ASSERT_TRUE(child) << member->fullName();
    ids.push_back(child->entityId());
  }
  EXPECT_EQ(end.demuxer->adapterCount(), 7u);

  EXPECT_FALSE(sa->eventNboAttrLogAdapterDel(nullptr));
  EXPECT_FALSE(sa->eventNboAttrLogAdapterDel(Qor::makePtr<EventStatus>("loose", "loose")));
  sa->doRemountSelf(end.out);
  for (EntityId const& id : ids) EXPECT_FALSE(end.demuxer->adapter(id)) << id.u64();
  EXPECT_EQ(end.demuxer->adapter(sa->entityId()), sa);
  EXPECT_EQ(end.demuxer->adapterCount(), 2u);

  sa->doRemountSelf(nullptr);
  EXPECT_FALSE(end.demuxer->adapter(sa->entityId()));
  EXPECT_EQ(end.demuxer->adapterCount(), 1u);
  EXPECT_EQ(end.tap.texts(), Texts{}) << "nothing is said of it";
}

// The type object finds or makes the child adapter of a member of one of
// its owning collections, with the owner's flags less notPassedOnA only.
TEST(CollectionOutput, ATypeObjectMakesTheChildOfItsOwnCollectionsOnly) {
  BareEnd end;
  Flag::Word const flags = linked | Flag::notPassedOnA | Flag::notPassedOnB;
  auto config = configWith({"h", "h2"});
  auto status = Qor::makePtr<Status>("status");
  auto e = status->eventIs("e");
  auto e2 = status->eventIs("e2");
  auto cp = status->counterPluginIs("snmp");
  auto source = cp->counterSourcesIs("ifTable");
  auto source2 = cp->counterSourcesIs("ipTable");
  end.attach(config, flags);
  end.attach(status, flags);
  end.attach(cp, flags);
  Qor::QorType* const configType = Config::_fwkType();
  Qor::QorType* const statusType = Status::_fwkType();
  Qor::QorType* const cpType = CounterPluginStatus::_fwkType();
  struct Case {
    Qor::QorType* type;
    Qor::QorType* of;  // whose attribute the descriptor is
    char const* attribute;
    Ptr<Qor::Entity> member;
    Texts written;
  };
  Case const cases[] = {
      {configType, configType, "event", config->event("h"), {"+h"}},
      {statusType, statusType, "event", e, {"+e"}},
      {statusType, statusType, "counterPlugin", cp, {"+snmp"}},
      {cpType, cpType, "counterSources", source, {"+ifTable"}},
      {configType, configType, "defaultDelay", config->event("h2"), {}},
      {statusType, cpType, "counterSources", source2, {}},
      {cpType, statusType, "event", e2, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.type->name().view()) + " given " + c.attribute);
    auto const attribute = c.of->attr(c.attribute);
    ASSERT_TRUE(attribute);
    c.type->childAttrLogIs(attribute, c.member, end.out);
    EXPECT_EQ(end.tap.texts(), c.written);
    auto const child = c.member->qorNboAttrLogSa(OutPtr(end.out));
    EXPECT_EQ(bool(child), !c.written.empty());
    if (!child) continue;
    EXPECT_FALSE(child->flag(Flag::notPassedOnA));
    EXPECT_TRUE(child->flag(Flag::notPassedOnB));
  }
}

// ---------------------------------------------------------------- ids not yet given

// A plug-in refers to the status of its counters, which travels with its
// owner; until the owner has announced it the plug-in can't go out. The
// walk stops at it, and resumes with it once it can.
TEST(CollectionOutput, AMemberWhoseIdIsUnavailableStopsTheWalkAtIt) {
  BareEnd end;
  auto status = Qor::makePtr<Status>("status");
  auto cp = status->counterPluginIs("snmp");
  Texts order;
  {
    auto scratch = Qor::makePtr<Plugins>("scratch");
    for (char const* name : {"p1", "p2", "p3"})
      scratch->pluginIs(Qor::makePtr<EventMgrPlugin>(name, Ptr<CounterPluginStatus>()));
    order = keysOf(scratch->plugin());
  }
  auto plugins = Qor::makePtr<Plugins>("plugins");
  for (auto const& name : order)
    plugins->pluginIs(
        Qor::makePtr<EventMgrPlugin>(name, name == order[1] ? cp : Ptr<CounterPluginStatus>()));
  auto statusSa = end.attach(status);
  auto sa = end.attach(plugins);
  sa->doThis();
  Ptr<Plugins::QorNboAttrLogSa::FlowOut> const flowOut = sa->flowOut();

  end.demuxer->resumeFlowOuts();
  std::vector<TextRecord> records = end.tap.take();
  EXPECT_EQ(textsOf(records, sa->entityId()), (Texts{"@6", "begin 258", "@258"}));
  EXPECT_EQ(flowOut->bookmark(), Qor::NboAttrLog::FlowOut::Bookmark(String8(order[1])));
  EXPECT_TRUE(flowOut->qorIsPluginDirty_[Name(order[1])]);
  EXPECT_FALSE(plugins->plugin(order[1])->qorNboAttrLogSa(OutPtr(end.out)));
  for (TextRecord const& r : records) EXPECT_NE(r.text, "whole " + order[1]);

  statusSa->doThis();
  end.demuxer->resumeFlowOuts();
  records = end.tap.take();
  EXPECT_EQ(textsOf(records, sa->entityId()), (Texts{"@258", "@258", "end 258"}));
  EXPECT_EQ(textsOf(records, statusSa->entityId()),
            (Texts{"@6", "begin 258", "end 258", "begin 259", "+snmp", "end 259"}));
  EXPECT_FALSE(sa->flowOut());

  // Without a flow-out the member waits in one of its own, made for it.
  auto other = Qor::makePtr<Status>("other");
  auto cp2 = other->counterPluginIs("cp2");
  auto otherSa = end.attach(other, Flag::weak);  // streamed here, silent so far
  plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("p4", cp2));
  EXPECT_EQ(end.tap.texts(sa->entityId()), Texts{});
  Ptr<Plugins::QorNboAttrLogSa::FlowOut> const deferral = sa->flowOut();
  ASSERT_TRUE(deferral);
  EXPECT_EQ(deferral->startId(), AttrId::owesNothing);
  EXPECT_EQ(deferral->attrId(), Plugins::pluginId);
  EXPECT_TRUE(deferral->outputFull());
  EXPECT_TRUE(deferral->qorIsPluginDirty_[Name("p4")]);
  otherSa->notificationFlagsIs(linked);
  otherSa->doThis();
  end.demuxer->resumeFlowOuts();
  records = end.tap.take();
  EXPECT_EQ(textsOf(records, sa->entityId()), Texts{"@258"});
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](TextRecord const& r) { return r.text == "whole p4"; }),
            1);
}

}  // namespace
}  // namespace streamtest
