// The readers of the scalar classes: a record from the peer applied to the
// entity and not sent back, or answered with the entity's own value; texts
// gathered from several records; markers that drop a half-received text.
#include "Records.h"

namespace streamtest {
namespace {

using namespace Event;
using Type = AttrTransactionType;
using attrlogtest::failureOf;

// An end whose entity receives what a peer sends.
template <class C>
struct Receiving : LinkEnd {
  // Declared before sa because members are initialised in declaration order and adapterIs reads
  // the entity; made has already been moved from by then.
  Ptr<C> entity;
  Qor::ValidPtr<Qor::Entity::QorNboAttrLogSa> sa;
  Peer peer;
  // flags is the state the adapter is made with, so that a test can have it refuse the peer's
  // records; entry, when given, lets the test see the mode the message channel is put in.
  explicit Receiving(Ptr<C> made, Flag::Word flags = 0, Qor::PtrInterface* entry = nullptr)
      : entity(std::move(made)), sa(adapterIs(*entity, flags, entry)) {
    // Whatever making the adapter put in the output is taken here, so that written() later shows
    // just what the received records caused.
    tap.take(out());
  }
  EntityId id() const { return sa->entityId(); }
  // Hands over the records added since the last call. The test of a text in several records relies
  // on that: a piece delivered twice would stand twice in the text.
  void receive() { link.receive(peer.bytes()); }
  // Null unless a text is half received or a begin marker has opened a flow-in, so tests use it to
  // see whether the demuxer still holds state for the entity.
  Ptr<Qor::NboAttrLog::FlowIn> flowIn() const { return link.demuxer()->flowIn(id()); }
};

// The counters and times of EventStatus get values of their own, so that a record applied to a
// neighbouring attribute shows up in the expectations.
TEST(ScalarReaderTest, AReceivedRecordIsAppliedAndNotSentBack) {
  {
    SCOPED_TRACE("Trigger");
    Receiving<Trigger> end(makePtr<Trigger>("t"));
    // Payloads are written in hex, high byte first: 258 is genId in four bytes, so 00000007 is 7,
    // and 6 is isNondestructing in one byte.
    end.peer.record(end.id(), 258, "00000007").record(end.id(), 6, "01");
    end.receive();
    EXPECT_EQ(end.entity->genId(), 7u);
    EXPECT_TRUE(end.entity->isNondestructing());
    EXPECT_TRUE(end.written().empty());
    // The flag stands while a record is applied and mutes the writers. Left set, it would swallow
    // the next change made locally.
    EXPECT_FALSE(end.sa->flag(Flag::applying));
    end.entity->isNondestructingIs(false);  // so that it goes with its last reference
  }
  {
    SCOPED_TRACE("EventStatus");
    Receiving<EventStatus> end(makePtr<EventStatus>("s", "h"));
    EntityId const id = end.id();
    // Times travel as eight-byte IEEE 754 doubles: 4014000000000000 has exponent 0x401, a factor
    // of 4, and significand 1.25, which gives 5.0.
    end.peer.record(id, 259, "00000001")
        .record(id, 260, "4000000000000000")  // 2.0
        .record(id, 261, "01")
        .record(id, 262, "4008000000000000")  // 3.0
        .record(id, 263, "00000004")
        .record(id, 264, "4014000000000000")  // 5.0
        .record(id, 265, "00000006")
        .record(id, 266, "401C000000000000")  // 7.0
        .record(id, 267, "01")
        .record(id, 268, "01");
    end.receive();
    EventStatus const& s = *end.entity;
    EXPECT_EQ(s.notificationCount(), 1u);
    EXPECT_EQ(s.lastNotificationTime(), 2.0);
    EXPECT_TRUE(s.asynchronous());
    EXPECT_EQ(s.delay(), 3.0);
    EXPECT_EQ(s.actionCount(), 4u);
    EXPECT_EQ(s.lastActionTime(), 5.0);
    EXPECT_EQ(s.detectionCount(), 6u);
    EXPECT_EQ(s.lastDetectionTime(), 7.0);
    EXPECT_TRUE(s.reacting());
    EXPECT_TRUE(s.pastTimeout());
    EXPECT_TRUE(end.written().empty());
  }
  {
    SCOPED_TRACE("EventConfig");
    Receiving<EventConfig> end(test::makeEventConfig("c", "h"));
    EntityId const id = end.id();
    // 5 for the trigger type and 1 for the action kind both name enumerators, so the unknown count
    // below stays 0. The two texts come as single last pieces and take effect at once.
    end.peer.record(id, 259, "00000005")
        .record(id, 260, "01")
        .record(id, 261, "01")
        .record(id, 262, "01")
        .record(id, 264, "00000001")
        .record(id, 266, "3FF8000000000000")  // 1.5
        .record(id, 267, "01")
        .record(id, 268, "4024000000000000")  // 10
        .record(id, 269, "00000003")
        .record(id, 270, "3FE0000000000000")  // 0.5
        .record(id, 271, "403E000000000000")  // 30
        .piece(id, 263, "et1", false)
        .piece(id, 278, "mgmt", false);
    end.receive();
    EventConfig const& c = *end.entity;
    EXPECT_EQ(c.triggerType(), TriggerType::onCounters);
    EXPECT_TRUE(c.operstatus() && c.ip() && c.ip6());
    EXPECT_EQ(c.actionKind(), ActionKind::actionKindCli);
    EXPECT_EQ(c.delay(), 1.5);
    EXPECT_TRUE(c.asynchronous());
    EXPECT_EQ(c.timeout(), 10.0);
    EXPECT_EQ(c.thresholdCount(), 3u);
    EXPECT_EQ(c.threshold(), 0.5);
    EXPECT_EQ(c.pollInterval(), 30.0);
    EXPECT_EQ(c.intfName(), "et1");
    EXPECT_EQ(c.vrfName(), "mgmt");
    EXPECT_EQ(end.link.demuxer()->unknownEnums(), 0u);
    EXPECT_TRUE(end.written().empty());
  }
  {
    SCOPED_TRACE("records the class leaves to the layer");
    Receiving<EventMgrPlugin> end(makePtr<EventMgrPlugin>("p", nullptr));
    // counterStatus travels only in the whole entity; 144 is opened by owners only.
    end.peer.record(end.id(), 258, "0000000000000003").record(end.id(), 144, "0004");
    // Neither record may upset the link: counterStatus keeps its value and the link stays open.
    end.receive();
    EXPECT_FALSE(end.entity->counterStatus());
    EXPECT_FALSE(end.link.closed());
  }
}

TEST(ScalarReaderTest, UnknownEnumerationNumbersAreCountedAndKept) {
  Receiving<EventConfig> end(test::makeEventConfig("c", "h"));
  // Two of these three records raise the count. Each attribute ends up with the last number sent
  // for it, 7 and 2.
  end.peer.record(end.id(), 259, "00000009")
      .record(end.id(), 264, "00000002")
      .record(end.id(), 259, "00000007");
  end.receive();
  EXPECT_EQ(end.link.demuxer()->unknownEnums(), 2u);
  EXPECT_EQ(unsigned(end.entity->triggerType()), 7u);
  EXPECT_EQ(unsigned(end.entity->actionKind()), 2u);

  // Explicit input counts it too, and drops it.
  Peer peer;
  // 0000000A is 10, which raises the count from 2 to 3 while the entity keeps 7.
  peer.record(end.id(), 259, "0000000A");
  Ptr<In> const in = inputOf(peer);
  end.sa->handleAttrDeserialization(259, 0, std::uint32_t(in->payloadSize()), in);
  EXPECT_EQ(end.link.demuxer()->unknownEnums(), 3u);
  EXPECT_EQ(unsigned(end.entity->triggerType()), 7u);
}

TEST(ScalarReaderTest, AReaderAlreadyApplyingARecordRefusesAnother) {
  Receiving<Trigger> end(makePtr<Trigger>("t"));
  end.peer.record(end.id(), 258, "00000007");
  // Makes the record the link's current one without applying it, so that the adapter can be called
  // by hand once the flag is set.
  end.link.in()->receive(end.peer.bytes());
  ASSERT_TRUE(end.link.in()->nextRecord());
  // Stands for an application in progress. The second one is refused before the value reaches the
  // entity, which is why genId is still 0 at the end.
  end.sa->flagIs(Flag::applying, true);
  EXPECT_EQ(
      failureOf<std::exception>([&] { end.sa->handleAttrDeserialization(258, 0, 4, nullptr); }),
      "entity reactor is already active");
  // The flag belongs to the application in progress.
  EXPECT_TRUE(end.sa->flag(Flag::applying));
  EXPECT_EQ(end.entity->genId(), 0u);
}

TEST(ScalarReaderTest, ARecordForAnEntityThePeerMayNotWriteIsRefused) {
  auto trigger = makePtr<Trigger>("trigger");
  auto copy = makePtr<Trigger>("trigger");
  Link source(Link::Side::initiator, "the copy");
  Link sink(Link::Side::acceptor, "the source");
  // The sink asks for write access but the source publishes read-only, so the copy can send a
  // change that the source has to turn down.
  sink.follow(copy, Access::readWrite);
  source.publish(trigger, Access::readOnly);
  pump(source, sink);

  // A local change on the copy, so the sink's writer puts a genId record in its output.
  copy->genIdIs(5);
  // The span only views the link's bytes, so they are copied before outputSent tells the link that
  // it is done with them.
  std::span<std::byte const> const bytes = sink.output();
  Bytes const sent(bytes.begin(), bytes.end());
  sink.outputSent(sent.size());
  // The link adds the record it was applying.
  EXPECT_EQ(failureOf<std::exception>([&] { source.receive(sent); }),
            "write-update from readonly proxy: /trigger peerName: the copy; in a record of genId "
            "(258) for /trigger (entity id 3) from peer the copy");
  EXPECT_EQ(trigger->genId(), 0u);
  // A refused record closes the link that received it, unlike a refused local change on a
  // read-only proxy, which leaves its link open.
  EXPECT_TRUE(source.closed());

  // Read directly, the flag that the refused record set is clear again; an
  // explicit input is not checked.
  Receiving<Trigger> end(makePtr<Trigger>("t"), Flag::readOnlyRemote);
  end.peer.record(end.id(), 258, "00000007");
  // Again the record is made current without the link applying it, so the adapter's message is
  // seen without the text that the link adds.
  end.link.in()->receive(end.peer.bytes());
  ASSERT_TRUE(end.link.in()->nextRecord());
  EXPECT_EQ(
      failureOf<std::exception>([&] { end.sa->handleAttrDeserialization(258, 0, 4, nullptr); }),
      "write-update from readonly proxy: /t peerName: peer");
  // The flag has to be cleared on the way out of the exception too; otherwise the next record
  // would meet "entity reactor is already active".
  EXPECT_FALSE(end.sa->flag(Flag::applying));
  EXPECT_EQ(end.entity->genId(), 0u);
  Peer peer;
  peer.record(end.id(), 258, "00000007");
  Ptr<In> const in = inputOf(peer);
  EXPECT_NO_THROW(end.sa->handleAttrDeserialization(258, 0, 4, in));
}

// An explicit input is consumed; the adapter answers with its own value, or
// drops the value when its class sends its settings only whole.
TEST(ScalarReaderTest, AnExplicitInputIsAnsweredWithTheEntitysOwnValue) {
  struct Reply {
    char const* what;
    std::function<Ptr<Qor::Entity>()> make;
    AttributeId aid;
    std::function<void(Peer&, EntityId)> send;
    // False for the text, whose payload is left unread in the input.
    bool consumed;
    // Expected output records, each as the attribute id and the payload in hex.
    std::vector<std::string> written;
    unsigned entryMode = 0;
    // Needed where no answer is written that would show the entity's value; left empty, it is
    // skipped.
    std::function<bool(Qor::Entity&)> kept = {};
  };
  auto const trigger = [] {
    auto t = makePtr<Trigger>("t");
    // 3 differs from the 7 that the peer sends, so an answer can't be mistaken for an echo.
    t->genIdIs(3);
    return t;
  };
  auto const status = [] {
    auto s = makePtr<EventStatus>("s", "h");
    // 11 goes out as 0000000B, while the peer sends 1.
    s->actionCountIs(11);
    return s;
  };
  auto const config = [] {
    auto c = test::makeEventConfig("c", "h");
    c->delayIs(4);
    c->intfNameIs("et9");
    return c;
  };
  auto const plugin = [] { return makePtr<EventMgrPlugin>("p", nullptr); };
  auto const fixed = [](AttributeId aid, char const* payload) {
    // Captures by value because the sender it returns outlives the call; the payload pointers come
    // from string literals, which last as long as the program.
    return [=](Peer& peer, EntityId id) { peer.record(id, aid, payload); };
  };
  // The answer to a text is a four-byte length and then its characters: 00000003 and 65 74 39 for
  // "et9". The delay and operstatus cases expect no record, so their last member checks that the
  // entity kept its own value.
  Reply const cases[] = {
      {"Trigger genId", trigger, 258, fixed(258, "00000007"), true, {"258 00000003"}},
      {"EventStatus actionCount", status, 263, fixed(263, "00000001"), true, {"263 0000000B"}},
      {"EventStatus isNondestructing", status, 6, fixed(6, "01"), true, {"6 00"}},
      {"EventConfig delay",
       config,
       266,
       fixed(266, "0000000000000000"),
       true,
       {},
       0,
       [](Qor::Entity& e) { return static_cast<EventConfig&>(e).delay() == 4; }},
      {"EventConfig operstatus",
       config,
       260,
       fixed(260, "01"),
       true,
       {},
       0,
       [](Qor::Entity& e) { return !static_cast<EventConfig&>(e).operstatus(); }},
      {"EventConfig isNondestructing", config, 6, fixed(6, "01"), true, {"6 00"}},
      {"EventConfig intfName, a text",
       config,
       263,
       [](Peer& peer, EntityId id) { peer.piece(id, 263, "other", false); },
       false,
       // One piece: "et9", the last.
       {"263 00000003657439"},
       1,
       [](Qor::Entity& e) { return static_cast<EventConfig&>(e).intfName() == "et9"; }},
      {"EventMgrPlugin isNondestructing", plugin, 6, fixed(6, "01"), true, {"6 00"}},
  };
  for (Reply const& c : cases) {
    SCOPED_TRACE(c.what);
    auto entry = makePtr<Qor::MsgChannel::Constrainer::QorEntry>();
    LinkEnd end;
    Ptr<Qor::Entity> const entity = c.make();
    // Under this flag a record read from the link is refused, as in the test above; an input
    // passed in explicitly still gets its answer.
    auto sa = end.adapterIs(*entity, Flag::readOnlyRemote, entry.ptr());
    end.tap.take(end.out());
    Peer peer;
    c.send(peer, sa->entityId());
    Ptr<In> const in = inputOf(peer);
    // Taken before the call, since the reader may consume the input and remaining() is compared
    // with the full size afterwards.
    std::size_t const size = in->payloadSize();
    sa->handleAttrDeserialization(c.aid, 0, std::uint32_t(size), in);
    EXPECT_EQ(in->remaining(), c.consumed ? 0 : size);
    EXPECT_EQ(end.written(), c.written);
    // A text record puts the message channel in mode 1.
    EXPECT_EQ(entry->mode(), c.entryMode);
    EXPECT_TRUE(!c.kept || c.kept(*entity));
    EXPECT_FALSE(sa->flag(Flag::applying));
  }
}

TEST(ScalarReaderTest, ATextInSeveralRecordsIsGatheredAndAppliedOnce) {
  Receiving<EventConfig> end(test::makeEventConfig("c", "h"));
  test::Log log;
  // Held in a variable so that it goes on listening until the test ends.
  auto const recorder = test::listen<test::EventConfigRecorder>(end.entity.ptr(), log);
  EntityId const id = end.id();

  end.peer.piece(id, 273, "^link ", true);
  end.receive();
  ASSERT_TRUE(end.flowIn());
  EXPECT_EQ(end.flowIn()->aid(), 273u);
  end.peer.piece(id, 273, "(up|", true);
  end.receive();
  // After two of three pieces the entity still has its old value; the pieces so far are held in
  // the flow-in.
  EXPECT_EQ(end.entity->logRegex(), "");
  end.peer.piece(id, 273, "down)$", false);
  end.receive();
  EXPECT_EQ(end.entity->logRegex(), "^link (up|down)$");
  // Three records make one change, so a listener is told once and sees no partial text.
  EXPECT_EQ(log, test::Log{"onLogRegex"});
  EXPECT_FALSE(end.flowIn());

  // A text in one record makes no flow-in; a record without a piece is the
  // empty text.
  end.peer.piece(id, 265, "show version", false);
  end.receive();
  EXPECT_EQ(end.entity->command(), "show version");
  EXPECT_FALSE(end.flowIn());
  end.peer.record(id, 265);
  end.receive();
  EXPECT_EQ(end.entity->command(), "");
  EXPECT_TRUE(end.written().empty());
}

// Pieces of two texts are never joined into one value.
TEST(ScalarReaderTest, APieceOfAnotherTextWhileOneIsHalfReceivedIsBadInput) {
  // With false the second piece would be a whole text by itself, with true the start of one; both
  // are refused while the first text is open.
  for (bool const more : {false, true}) {
    Receiving<EventConfig> end(test::makeEventConfig("c", "h"));
    end.peer.piece(end.id(), 263, "et1,", true).piece(end.id(), 265, "reboot", more);
    EXPECT_THROW(end.receive(), Qor::BadInputException);
    EXPECT_TRUE(end.link.closed());
    // The held "et1," is not applied when the input fails, and neither is the piece that caused
    // it.
    EXPECT_EQ(end.entity->intfName(), "");
    EXPECT_EQ(end.entity->command(), "");
  }
}

// Classes without texts leave every marker to the base, which opens no
// flow-in for a begin (EventConfig's reader does, for its texts) and writes
// nothing back.
template <class C>
void markersReachTheBase(Ptr<C> made, AttributeId attribute) {
  Receiving<C> end(std::move(made));
  for (Type const type : {Type::begin, Type::end, Type::abort}) {
    end.peer.marker(end.id(), attribute, type);
    // Received one at a time, so that the flow-in is checked after each marker and not just at the
    // end.
    end.receive();
    EXPECT_FALSE(end.flowIn()) << unsigned(type);
  }
  EXPECT_TRUE(end.written().empty());
  EXPECT_FALSE(end.link.closed());
}

TEST(ScalarReaderTest, ClassesWithoutTextsLeaveMarkersToTheBase) {
  markersReachTheBase(makePtr<Trigger>("t"), 258);
  markersReachTheBase(makePtr<EventStatus>("s", "h"), 259);
  markersReachTheBase(makePtr<EventMgrPlugin>("p", nullptr), 6);
}

TEST(ScalarReaderTest, TransactionMarkersOpenAndDropAHalfReceivedText) {
  struct Markers {
    char const* what;
    std::function<void(Peer&, EntityId)> send;
    Flag::Word during;     // set while the records are applied
    AttributeId flowInAt;  // 0: no flow-in afterwards
    char const* intfName;
  };
  Markers const cases[] = {
      {"an abort drops the half; the next value stands alone",
       [](Peer& p, EntityId id) {
         // If the abort did not drop the held piece, the name would come out as "old-new".
         p.piece(id, 263, "old-", true).marker(id, 263, Type::abort).piece(id, 263, "new", false);
       },
       0, 0, "new"},
      {"an end of the text drops the half",
       [](Peer& p, EntityId id) { p.piece(id, 263, "old-", true).marker(id, 263, Type::end); }, 0,
       0, ""},
      {"an end of another text does nothing",
       [](Peer& p, EntityId id) {
         // The end names 265 and not the held 263, so "et1," stays and "et2" completes it.
         p.piece(id, 263, "et1,", true).marker(id, 265, Type::end).piece(id, 263, "et2", false);
       },
       0, 0, "et1,et2"},
      {"an abort of another text leaves the half held",
       [](Peer& p, EntityId id) { p.piece(id, 263, "et1,", true).marker(id, 278, Type::abort); }, 0,
       263, ""},
      {"a begin opens a flow-in at its attribute",
       [](Peer& p, EntityId id) { p.marker(id, 263, Type::begin); }, 0, 263, ""},
      {"a begin then the value in one piece",
       [](Peer& p, EntityId id) { p.marker(id, 263, Type::begin).piece(id, 263, "et3", false); }, 0,
       0, "et3"},
      {"a begin of a setting that is no text opens a flow-in too",
       [](Peer& p, EntityId id) { p.marker(id, 266, Type::begin); }, 0, 266, ""},
      {"an end of a setting closes nothing that isn't open",
       [](Peer& p, EntityId id) { p.marker(id, 266, Type::end); }, 0, 0, ""},
      {"a begin while a sync mode is applied opens nothing",
       [](Peer& p, EntityId id) { p.marker(id, 278, Type::begin); }, Flag::applyingSyncMode, 0, ""},
  };
  for (Markers const& c : cases) {
    SCOPED_TRACE(c.what);
    Receiving<EventConfig> end(test::makeEventConfig("c", "h"));
    c.send(end.peer, end.id());
    // The sender has only filled the peer's buffer. The records are applied in receive(), so
    // setting the flag here covers exactly that step; a word of 0 names no flag.
    end.sa->flagIs(c.during, true);
    end.receive();
    end.sa->flagIs(c.during, false);
    EXPECT_EQ(end.flowIn() ? end.flowIn()->aid() : 0u, c.flowInAt);
    EXPECT_EQ(end.entity->intfName(), c.intfName);
    EXPECT_TRUE(end.written().empty());
  }
}

TEST(ScalarReaderTest, ASyncModeRecordReachesTheAdapterWithWritersSilenced) {
  auto entry = makePtr<Qor::MsgChannel::Constrainer::QorEntry>();
  Receiving<EventStatus> end(makePtr<EventStatus>("s", "h"), 0, entry.ptr());
  // Set by hand ahead of the record; applying the sync mode clears it again, as checked below.
  end.sa->flagIs(Flag::applyingSyncMode, true);
  // 135 carries the sync mode, and 2 is syncing.
  end.peer.record(end.id(), 135, "00000002");
  end.receive();
  EXPECT_EQ(end.sa->syncMode(), Qor::SyncMode::syncing);
  EXPECT_FALSE(end.sa->flag(Flag::applyingSyncMode));
  EXPECT_EQ(entry->mode(), 3u);

  // A sync mode of 9 is out of range and throws, whereas an unknown enumeration number of
  // EventConfig is merely counted; the earlier mode stays in force.
  end.peer.record(end.id(), 135, "00000009");
  EXPECT_THROW(end.receive(), Qor::RangeException);
  EXPECT_EQ(end.sa->syncMode(), Qor::SyncMode::syncing);
}

}  // namespace
}  // namespace streamtest
