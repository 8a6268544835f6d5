// The resumable output of the scalar classes: what a flow-out owes goes
// out when the output is resumed, aborts first, stopping where the output
// fills, and a long text goes on from where it was cut.
#include "Records.h"

#include <map>

namespace streamtest {
namespace {

using namespace Event;
using Type = AttrTransactionType;

// Calls an adapter's handleAttrFlowOut() with a start id and a known amount of room, then compares
// the id it returns, the records written and the dirty bits left. The first tests work on one end,
// whose flow-out is set up by doThis(), by owingNothing() or by a setter. The later ones join two
// links through Handlers and compare the copy with its source. A Tap follows one stream from its
// first byte, so the same tap must see that stream's bytes in order, from the opening on.
constexpr std::size_t ample = 0;  // leave the whole capacity free
// Room for a record of isNondestructing (29 bytes), and then no more.
constexpr std::size_t roomForOne = Qor::NboAttrLog::ampleSpace + 8;

void leave(LinkEnd& end, std::size_t free) {
  // Zero stands for an emptied output here, not for zero bytes free. Both branches take what was
  // written before, the stream's opening included, so a later written() tells only what the step
  // under test wrote.
  if (free == ample)
    end.tap.take(end.out());
  else
    end.leaveFree(free);
}

// An immediate-mode adapter: one with a flow-out that owes nothing yet.
template <class C>
typename C::QorNboAttrLogSa::FlowOut& owingNothing(LinkEnd& end, Qor::Entity::QorNboAttrLogSa& sa) {
  // The flow-out has to exist before the test marks anything dirty or pending. Starting it at
  // owesNothing keeps the class's whole state out of the expected records, which starting from
  // zero would bring in.
  end.link.demuxer()->createFlowOut(Ptr<Qor::StreamAdapter>(&sa), {}, false, AttrId::owesNothing);
  return *adapterOf<C>(Qor::ValidPtr<Qor::Entity::QorNboAttrLogSa>(&sa))->flowOut();
}

TEST(ResumeTest, AResumedTriggerWritesWhatIsDirtyUntilTheOutputFills) {
  struct Resume {
    char const* what;
    AttributeId aid;
    std::size_t free;
    AttributeId next;
    std::vector<std::string> written;
    std::uint32_t dirty;
    bool full;
  };
  // Bit 0x1 stands for attribute 6 and bit 0x2 for genId, 258. With roomForOne, the 29-byte record
  // of 6 leaves ampleSpace - 21 bytes, so the call stops, returns 258 and keeps 0x2. A start at
  // 258 never turns back: it returns 0 with 0x1 still owed. Only a stop at one of the class's own
  // ids reports the output as full; a start at 3 without room returns 6 and doesn't.
  Resume const cases[] = {
      {"both dirty, room for both", 6, ample, 0, {"6 00", "258 00000009"}, 0, false},
      {"from an id of the layer", 0, ample, 0, {"6 00", "258 00000009"}, 0, false},
      {"room for one: the next id comes back", 6, roomForOne, 258, {"6 00"}, 0x2, false},
      {"full at once: the same id comes back", 6, 1000, 6, {}, 0x3, true},
      {"an id of the layer without room", 3, 1000, 6, {}, 0x3, false},
      {"from genId", 258, ample, 0, {"258 00000009"}, 0x1, false},
      {"an id the class doesn't have", 259, ample, 0, {}, 0x3, false},
      {"an id between the layer's and the class's", 100, ample, 0, {}, 0x3, false},
  };
  for (Resume const& c : cases) {
    SCOPED_TRACE(c.what);
    LinkEnd end;
    auto trigger = makePtr<Trigger>("t");
    trigger->genIdIs(9);
    auto sa = end.adapterIs(*trigger);
    sa->doThis();  // owes its whole state
    Trigger::QorNboAttrLogSa::FlowOut& flowOut = *adapterOf<Trigger>(sa)->flowOut();
    ASSERT_EQ(flowOut.qorDirtyBitSet0().bits, 0x3u);
    // The room is set after doThis(), because anything written later would change the number of
    // free bytes that the case depends on.
    leave(end, c.free);
    EXPECT_EQ(sa->handleAttrFlowOut(c.aid), c.next);
    EXPECT_EQ(end.written(), c.written);
    EXPECT_EQ(flowOut.qorDirtyBitSet0().bits, c.dirty);
    EXPECT_EQ(flowOut.outputFull(), c.full);
    // The flag marks a resumable pass in progress, so it must be down again however the pass
    // ended: finished, out of room, or started at an id that the class doesn't have.
    EXPECT_FALSE(sa->flag(Flag::inFlowOut));
  }
}

TEST(ResumeTest, AFlowOutFromZeroOwesTheWholeStateAndGoesWhenPaid) {
  {
    SCOPED_TRACE("EventStatus");
    LinkEnd end;
    auto status = makePtr<EventStatus>("s", "h");
    // The numbers differ from one another, so that a value sent under a neighbour's id shows.
    // Times and delays travel as big-endian doubles: 2 reads 4000000000000000 and 7 reads
    // 401C000000000000.
    status->notificationCountIs(1);
    status->lastNotificationTimeIs(2);
    status->asynchronousIs(true);
    status->delayIs(3);
    status->actionCountIs(4);
    status->lastActionTimeIs(5);
    status->detectionCountIs(6);
    status->lastDetectionTimeIs(7);
    status->reactingIs(true);
    status->pastTimeoutIs(true);
    auto sa = end.adapterIs(*status);
    sa->doThis();
    // The adapter isn't scheduled while its flow-out still owes state. Once output() has paid
    // everything, the flow-out goes away and the flag comes up, as the checks after the records
    // show.
    EXPECT_FALSE(sa->flag(Flag::scheduled));
    end.link.output();
    EXPECT_EQ(end.written(), (std::vector<std::string>{
                                 "6 00", "259 00000001", "260 4000000000000000", "261 01",
                                 "262 4008000000000000", "263 00000004", "264 4014000000000000",
                                 "265 00000006", "266 401C000000000000", "267 01", "268 01"}));
    EXPECT_FALSE(sa->flowOut());
    EXPECT_TRUE(sa->flag(Flag::scheduled));
  }
  {
    // Its settings travel in the records that make it.
    SCOPED_TRACE("EventConfig");
    LinkEnd end;
    test::Settings settings;
    settings.command = "ls";
    settings.delay = 5;
    auto config = test::makeEventConfig("c", "h", settings);
    auto sa = end.adapterIs(*config);
    sa->doThis();
    end.link.output();
    EXPECT_EQ(end.written(), std::vector<std::string>{"6 00"});
    EXPECT_FALSE(sa->flowOut());
  }
}

TEST(ResumeTest, PendingAbortsGoOutBeforeAnythingElse) {
  for (bool const delayDirty : {false, true}) {
    SCOPED_TRACE(delayDirty ? "with a dirty setting" : "with nothing dirty");
    LinkEnd end;
    test::Settings settings;
    settings.delay = 0.5;
    auto config = test::makeEventConfig("c", "h", settings);
    auto sa = end.adapterIs(*config);
    auto& flowOut = owingNothing<EventConfig>(end, *sa);
    // The aborts are added in descending order and expected in ascending order, so the order of
    // the calls doesn't decide the order on the wire.
    flowOut.pendingAbortIs(265, true);
    flowOut.pendingAbortIs(263, true);
    // Only the bit is set; the delay itself stays at 0.5, which travels as 3FE0000000000000. The
    // same call must write it after both aborts.
    flowOut.qorIsDelayDirtyIs(delayDirty);
    end.tap.take(end.out());
    EXPECT_EQ(sa->handleAttrFlowOut(0), 0u);
    // In hex 263 is 107, so the first marker's payload starts with 00000107, followed by the type
    // word and a zero word.
    std::vector<std::string> expected{markerOf(263, Type::abort), markerOf(265, Type::abort)};
    if (delayDirty) expected.push_back("266 3FE0000000000000");
    EXPECT_EQ(end.written(), expected);
    EXPECT_TRUE(flowOut.pendingAborts().empty());
    EXPECT_EQ(flowOut.qorDirtyBitSet0().bits, 0u);
  }
}

TEST(ResumeTest, AResumedTextStopsWhereTheOutputFills) {
  struct TextStep {
    char const* what;
    AttributeId from;
    std::uint32_t dirty;
    std::size_t free;
    AttributeId next;
    std::vector<std::string> written;
    std::uint32_t dirtyAfter;
  };
  std::uint32_t const intfName = 0x20, countersCondition = 0x4000;
  // A text's payload is its length and its bytes: 00000003 and 657431 for "et1". When that record
  // uses up the room while countersCondition is owed, the call returns 264, the id after the text
  // just written, not 272, the next one owed. Starting at 6 with 1000 bytes gives 259, since 6
  // itself owes nothing and is passed over.
  TextStep const cases[] = {
      {"a text written, nothing more owed", 6, intfName, roomForOne, 0, {"263 00000003657431"}, 0},
      {"a text written, another owed",
       6,
       intfName | countersCondition,
       roomForOne,
       264,
       {"263 00000003657431"},
       countersCondition},
      {"no room for a piece", 263, intfName, 1000, 263, {}, intfName},
      {"no room after a setting", 6, intfName, 1000, 259, {}, intfName},
      {"both written",
       6,
       intfName | countersCondition,
       ample,
       0,
       {"263 00000003657431", "272 00000002783E"},
       0},
      {"from the text itself", 263, intfName, ample, 0, {"263 00000003657431"}, 0},
      {"from the key, which never travels as a change", 258, intfName, ample, 0, {}, intfName},
  };
  for (TextStep const& c : cases) {
    SCOPED_TRACE(c.what);
    LinkEnd end;
    test::Settings settings;
    settings.intfName = "et1";
    settings.countersCondition = "x>";
    auto config = test::makeEventConfig("c", "h", settings);
    auto sa = end.adapterIs(*config);
    auto& flowOut = owingNothing<EventConfig>(end, *sa);
    // The bits are set directly, without going through the setters, so exactly the chosen texts
    // are owed and their values stay as the settings made them.
    flowOut.qorDirtyBitSet0().bits = c.dirty;
    leave(end, c.free);
    EXPECT_EQ(sa->handleAttrFlowOut(c.from), c.next);
    EXPECT_EQ(end.written(), c.written);
    EXPECT_EQ(flowOut.qorDirtyBitSet0().bits, c.dirtyAfter);
  }
}

// Resumed again and again, a long text goes out in pieces that follow one
// another, each in a record no larger than the output's largest, and before
// any other text.
TEST(ResumeTest, ALongTextGoesOnFromWhereItWasCut) {
  std::string text(300000, ' ');
  // A full piece, 32736 bytes, is not a multiple of the 23-letter pattern, so two neighbouring
  // pieces that change places don't compare equal.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 23);
  for (bool const withFlowOut : {true, false}) {
    SCOPED_TRACE(withFlowOut ? "changed with a flow-out"
                             : "its first piece written at once, an earlier text changed after");
    LinkEnd end;
    auto config = test::makeEventConfig("c", "h");
    auto sa = end.adapterIs(*config);
    if (withFlowOut) owingNothing<EventConfig>(end, *sa);
    end.tap.take(end.out());
    // The long text has the higher id but is changed first. Without a flow-out its first piece
    // goes out at once and the rest makes the flow-out, so the change of intfName that follows has
    // to wait.
    config->logRegexIs(text);
    config->intfNameIs("et1");
    // With a flow-out, a text changed outside the resumable output waits.
    std::vector<Record> records = end.tap.take(end.out());
    EXPECT_EQ(records.size(), withFlowOut ? 0u : 1u);
    ASSERT_TRUE(sa->flowOut());
    // Bit 0x8000 is logRegex, 273, and bit 0x20 is intfName, 263. A text that is partly sent keeps
    // its bit until its last piece is out.
    EXPECT_EQ(dirtyOf<EventConfig>(sa->flowOut().ptr()), 0x8020u);

    // Resumed where the layer resumes it: a flow-out made for a cut text
    // stands at that text.
    AttributeId next = sa->flowOut()->resumeId();
    EXPECT_EQ(next, withFlowOut ? 0u : 273u);
    int calls = 0;
    do {
      // The limit turns a flow-out that makes no progress into a failure instead of an endless
      // loop.
      ASSERT_LT(++calls, 100);
      next = sa->handleAttrFlowOut(next);
      // Emptying the output after each call gives the next one the full capacity. Without a
      // flow-out at first, the calls go on from 273 until the text ends and 0 comes back; intfName
      // is still owed then, so one more pass from 0 writes it.
      std::vector<Record> const more = end.tap.take(end.out());
      records.insert(records.end(), more.begin(), more.end());
      EXPECT_TRUE(next == 0 || next == 273u) << next;
      // A pass that ends with something still owed is followed by one from 0.
    } while (next != 0 || sa->flowOut()->hasDirtyAttributes());
    EXPECT_GT(calls, 1);

    std::map<AttributeId, std::string> received;
    std::vector<AttributeId> order;
    for (Record const& r : records) {
      // A record takes 28 bytes beside its payload, and the payload starts with the piece's 4-byte
      // length word. That word is skipped when the pieces are joined below.
      ASSERT_LE(r.payload.size() + 28, end.out().maxMessageSize());
      received[r.aid()].append(reinterpret_cast<char const*>(r.payload.data()) + 4,
                               r.payload.size() - 4);
      // Consecutive records of one attribute count once, so an attribute listed twice would mean
      // that another text had cut into its pieces.
      if (order.empty() || order.back() != r.aid()) order.push_back(r.aid());
    }
    EXPECT_TRUE(received[273] == text) << received[273].size() << " bytes received";
    EXPECT_TRUE(received[263] == "et1") << received[263].size() << " bytes received";
    // Untouched, the texts go in their order; one half sent is finished first.
    EXPECT_EQ(order, (withFlowOut ? std::vector<AttributeId>{263, 273}
                                  : std::vector<AttributeId>{273, 263}));
    EXPECT_EQ(dirtyOf<EventConfig>(sa->flowOut().ptr()), 0u);
    EXPECT_FALSE(sa->flowOut()->valueIter());
  }
}

TEST(ResumeTest, FreeResyncStateDropsOnlyACutText) {
  struct Free {
    char const* what;
    std::function<Ptr<Qor::Entity>()> make;
    AttributeId at;
    bool dropped;
  };
  auto const config = [] { return test::makeEventConfig("c", "h"); };
  // The ids 263 and 278 are the first and last texts of EventConfig's chain, so the cases cover
  // both ends of the range. The others stand at attributes that are not texts.
  Free const cases[] = {
      {"EventConfig at intfName", config, 263, true},
      {"EventConfig at vrfName", config, 278, true},
      {"EventConfig at delay", config, 266, false},
      {"EventConfig at isNondestructing", config, 6, false},
      {"Trigger", [] { return makePtr<Trigger>("t"); }, 258, false},
      {"EventStatus", [] { return makePtr<EventStatus>("s", "h"); }, 263, false},
      {"EventMgrPlugin", [] { return makePtr<EventMgrPlugin>("p", nullptr); }, 6, false},
  };
  for (Free const& c : cases) {
    SCOPED_TRACE(c.what);
    LinkEnd end;
    Ptr<Qor::Entity> const entity = c.make();
    auto sa = end.adapterIs(*entity);
    sa->doThis();
    Ptr<FlowOutBase> const flowOut = sa->flowOut();
    Qor::String8 const text("half sent");
    flowOut->attrIdIs(c.at);
    // The iterator is planted by hand four bytes into the text, also for attributes that hold no
    // text, to show that those leave it alone. Dirty bits and position must come through unchanged
    // in both situations.
    flowOut->valueIterIs(text.begin() += 4);
    flowOut->pendingAbortIs(c.at, true);
    bool const dirty = flowOut->hasDirtyAttributes();
    sa->freeResyncState(flowOut);
    EXPECT_EQ(!flowOut->valueIter(), c.dropped);
    EXPECT_EQ(flowOut->hasDirtyAttributes(), dirty);
    EXPECT_EQ(flowOut->attrId(), c.at);
  }
}

TEST(ResumeTest, TheResumableOutputFlagComesBackAlsoWhenAWriterThrows) {
  for (bool const before : {false, true}) {
    LinkEnd end;
    auto trigger = makePtr<Trigger>("t");
    auto sa = end.adapterIs(*trigger, Flag::readOnlyProxy);
    sa->doThis();
    end.tap.take(end.out());
    // Trying both values tells restoring the flag apart from merely clearing it: a flag that was
    // up before the call must still be up after the exception.
    sa->flagIs(Flag::inFlowOut, before);
    EXPECT_THROW(sa->handleAttrFlowOut(6), Qor::ReadOnlyException);
    EXPECT_EQ(sa->flag(Flag::inFlowOut), before);
  }
}

// Moves bytes between two links like pump(), and gives the records that `a`
// sent, which the tap saw.
std::vector<Record> pumpSeen(Link& a, Link& b, Tap& seen, std::size_t chunk) {
  std::vector<Record> sent;
  pump(a, b, chunk, [&](Link const& from, std::span<std::byte const> bytes) {
    // The callback sees both directions, but the tap's reader can follow only one stream. Bytes
    // from `b` would break its record boundaries.
    if (&from == &a)
      for (Record& r : seen.see(bytes)) sent.push_back(std::move(r));
  });
  return sent;
}

// The handlers of a source travel to their copies, each text whole whatever
// its length, and each change is applied there once.
struct Handlers {
  Ptr<Config> config = makePtr<Config>("config");
  Ptr<Config> copy = makePtr<Config>("config");
  Link source{Link::Side::initiator, "copy"};
  Link sink{Link::Side::acceptor, "source"};
  Tap seen;
  test::Log log;
  Ptr<test::EventConfigRecorder> recorder;

  // The recorder comes last for two reasons: the copy's handler exists only after the first pump,
  // and the log must not hold the callbacks of that first transfer. The pump goes through `seen`,
  // so that the tap has read the opening before a test uses it.
  Handlers(test::Settings const& settings, std::size_t chunk) {
    test::eventIs(*config, "h", settings);
    sink.follow(copy, Access::readWrite);
    source.publish(config);
    pumpSeen(source, sink, seen, chunk);
    recorder = test::listen<test::EventConfigRecorder>(member(*copy), log);
  }
  static EventConfig* member(Config const& c) { return c.event("h").ptr(); }
};

Qor::String8 textAt(EventConfig const& c, AttributeId aid) {
  // An id without a case falls through to vrfName, here as in textIs and callback below. A new
  // text attribute needs a case in all three; otherwise its test would quietly write and check
  // vrfName.
  switch (aid) {
    case 263:
      return c.intfName();
    case 265:
      return c.command();
    case 272:
      return c.countersCondition();
    default:
      return c.vrfName();
  }
}

TEST(ResumeTest, ACopyReceivesEveryTextWhole) {
  struct Texts {
    char const* what;
    std::vector<std::pair<AttributeId, std::size_t>> sizes;  // text attribute, length
    std::size_t chunk;                                       // bytes moved at a time
  };
  // A piece of 32736 bytes with its length word and frame makes 32736 + 4 + 28 = 32768 bytes. One
  // byte more needs a second record. Chunks of 999 bytes make records reach the sink in parts.
  Texts const cases[] = {
      {"an empty text", {{263, 0}}, 64 * 1024},
      {"one byte", {{263, 1}}, 64 * 1024},
      {"a full piece", {{263, 32736}}, 64 * 1024},
      {"a byte more than a piece", {{263, 32737}}, 64 * 1024},
      {"several pieces, moved in small chunks", {{263, 100000}}, 999},
      {"the second text of the chain", {{265, 100000}}, 64 * 1024},
      {"the last text of the chain", {{278, 100000}}, 64 * 1024},
      {"three texts at once", {{278, 70000}, {265, 100000}, {263, 50000}}, 64 * 1024},
      {"several MiB", {{272, 5 << 20}}, 1 << 20},
  };
  auto const textIs = [](EventConfig& c, AttributeId aid, Qor::String8 value) {
    switch (aid) {
      case 263:
        return c.intfNameIs(value);
      case 265:
        return c.commandIs(value);
      case 272:
        return c.countersConditionIs(value);
      default:
        return c.vrfNameIs(value);
    }
  };
  auto const callback = [](AttributeId aid) {
    return aid == 263   ? "onIntfName"
           : aid == 265 ? "onCommand"
           : aid == 272 ? "onCountersCondition"
                        : "onVrfName";
  };
  for (Texts const& c : cases) {
    SCOPED_TRACE(c.what);
    test::Settings seeded;
    // The texts start out as "seed" so that setting an empty one is a real change, with a record
    // and a callback to check.
    seeded.intfName = seeded.command = seeded.countersCondition = seeded.vrfName = "seed";
    Handlers h(seeded, c.chunk);
    EventConfig& source = *Handlers::member(*h.config);
    EventConfig& copy = *Handlers::member(*h.copy);
    ASSERT_EQ(copy.intfName(), "seed");

    for (auto [aid, size] : c.sizes) {
      std::string text(size, ' ');
      // The id shifts the pattern, so texts of different attributes can't be taken for one
      // another: 263 starts with D, 265 with F and 278 with S.
      for (std::size_t i = 0; i < size; ++i) text[i] = char('A' + (i * 7 + aid) % 26);
      textIs(source, aid, Qor::String8(text));
    }
    std::vector<Record> sent;
    EXPECT_NO_THROW(sent = pumpSeen(h.source, h.sink, h.seen, c.chunk));
    for (Record const& r : sent)
      EXPECT_LE(r.payload.size() + 28, h.source.out()->maxMessageSize()) << r.aid();
    for (auto [aid, size] : c.sizes) {
      Qor::String8 const got = textAt(copy, aid);
      EXPECT_TRUE(got.view() == textAt(source, aid).view())
          << aid << ": " << got.size() << " bytes of " << size;
      // However many pieces a text took, the copy reports it once. The size check that follows
      // rules out callbacks for anything else.
      EXPECT_EQ(std::count(h.log.begin(), h.log.end(), callback(aid)), 1) << aid;
    }
    EXPECT_EQ(h.log.size(), c.sizes.size());
    EXPECT_FALSE(h.source.closed());
    EXPECT_FALSE(h.sink.closed());
  }
}

// A text changed while its old value is half sent: the copy drops the half
// and gets the new value whole, never a mix of the two.
TEST(ResumeTest, ANewValueOfAHalfSentTextAbortsTheHalf) {
  Handlers h(test::Settings{}, 1 << 20);
  EventConfig& source = *Handlers::member(*h.config);
  EventConfig& copy = *Handlers::member(*h.copy);

  source.intfNameIs(std::string(400000, 'o'));
  // Some of the old value reaches the copy.
  std::span<std::byte const> const bytes = h.source.output();
  // The bytes are copied before outputSent() releases them, since they are still needed for the
  // tap and the sink.
  Bytes const part(bytes.begin(), bytes.end());
  h.source.outputSent(part.size());
  // The tap has to read this part too, or pumpSeen() below would go on in the middle of the
  // stream.
  std::vector<Record> const sent = h.seen.see(part);
  ASSERT_GE(sent.size(), 2u);
  EntityId const id = sent.back().header.entityId;
  h.sink.receive(part);
  // The half received waits in a flow-in under the handler's id, and the copy's own value doesn't
  // show it.
  ASSERT_TRUE(h.sink.demuxer()->flowIn(id));
  EXPECT_EQ(copy.intfName(), "");

  source.intfNameIs("et1,et2");
  std::vector<Record> const rest = pumpSeen(h.source, h.sink, h.seen, 1 << 20);
  ASSERT_FALSE(rest.empty());
  // The abort must come before the new value's piece, or the sink would append that piece to the
  // old half.
  EXPECT_EQ(rest.front().summary(), markerOf(263, Type::abort));
  EXPECT_EQ(rest.back().summary(), "263 00000007" + hexOf(hex("6574312C657432")));
  EXPECT_EQ(copy.intfName(), "et1,et2");
  // One callback, for the new value: neither the half received nor its abort is reported as a
  // change.
  EXPECT_EQ(h.log, test::Log{"onIntfName"});
  EXPECT_FALSE(h.sink.demuxer()->flowIn(id));
}

}  // namespace
}  // namespace streamtest
