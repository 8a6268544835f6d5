// The writers of fixed-size attributes: when a change goes out at once,
// when it waits as a dirty bit, and what the record carries.
#include "Records.h"

namespace streamtest {
namespace {

using namespace Event;

// Bit 0 stands for attribute 6 and bit 1 for 259, so 263 is bit 5, which is 0x20.
constexpr std::uint32_t actionCountBit = 0x20;  // EventStatus actionCount, 263

// What one change of EventStatus::actionCount does in a given state.
struct Decision {
  // Names the case in the trace of a failed expectation.
  char const* what;
  // Flags given when the adapter is made, in contrast to during, which is set after all the setup
  // is done.
  Flag::Word madeWith = 0;
  // A flow-out made beforehand is what puts the adapter in immediate mode; without one it is in
  // scheduled mode.
  bool immediate = false;     // the adapter has a flow-out, which owes nothing
  bool room = true;           // the output has room for another record
  Flag::Word during = 0;      // set just before the change
  Flag::Word cleared = 0;     // cleared just before the change
  bool pendingAbort = false;  // an abort of the attribute waits in the flow-out
  bool inputHandles = false;  // the entity's flow-in stands at the attribute
  // Expected:
  bool written = false;
  // -1 keeps "no flow-out was made" apart from 0, a flow-out that exists and owes nothing.
  int dirty = -1;  // the flow-out's dirty word after; -1: no flow-out
  bool full = false;
  bool applyingAfter = false;
};

// Designated initialisers have to follow the order of the members; those left out keep the
// defaults above, which describe a scheduled adapter with room whose change is silent.
Decision const decisions[] = {
    {.what = "scheduled with room writes at once", .written = true},
    {.what = "scheduled waits under 0x8000000 though there is room",
     .madeWith = Flag::deferScheduled,
     .dirty = actionCountBit},
    {.what = "scheduled without room waits", .room = false, .dirty = actionCountBit},
    {.what = "scheduled inside the resumable output writes without room",
     .room = false,
     .during = Flag::inFlowOut,
     .written = true},
    {.what = "immediate with room writes and clears the bit",
     .immediate = true,
     .written = true,
     .dirty = 0},
    {.what = "immediate without room marks the bit",
     .immediate = true,
     .room = false,
     .dirty = actionCountBit,
     .full = true},
    {.what = "immediate waits under 0x8000000 though there is room",
     .madeWith = Flag::deferScheduled,
     .immediate = true,
     .dirty = actionCountBit,
     .full = true},
    {.what = "immediate under 0x8000000 writes inside the resumable output",
     .madeWith = Flag::deferScheduled,
     .immediate = true,
     .during = Flag::inFlowOut,
     .written = true,
     .dirty = 0},
    {.what = "immediate waits while an abort of the attribute is pending",
     .immediate = true,
     .pendingAbort = true,
     .dirty = actionCountBit,
     .full = true},
    {.what = "a change made by an applied record is not written back", .during = Flag::applying},
    {.what = "a change made by an applied record is not marked either",
     .immediate = true,
     .room = false,
     .during = Flag::applying,
     .dirty = 0},
    {.what = "a sync mode being applied silences and keeps 0x10",
     .during = Flag::applyingSyncMode | Flag::applying,
     .applyingAfter = true},
    {.what = "a member mark silences", .during = Flag::memberMark},
    {.what = "0x100 silences", .room = false, .during = Flag::silenced},
    {.what = "a disabled adapter writes and marks nothing",
     .immediate = true,
     .room = false,
     .cleared = Flag::enabled,
     .dirty = 0},
    {.what = "the input handling the attribute silences", .inputHandles = true},
};

TEST(ScalarWriterTest, DecidesBetweenWritingNowAndOwingTheChange) {
  for (Decision const& c : decisions) {
    SCOPED_TRACE(c.what);
    LinkEnd end;
    auto status = makePtr<EventStatus>("s", "h");
    auto sa = end.adapterIs(*status, c.madeWith);
    // Starting at owesNothing gives a flow-out with an empty dirty word, so a bit seen later comes
    // from the change or from the line that sets it below.
    if (c.immediate)
      end.link.demuxer()->createFlowOut(Ptr<Qor::StreamAdapter>(sa.ptr()), {}, false,
                                        AttrId::owesNothing);
    if (c.pendingAbort) sa->flowOut()->pendingAbortIs(263, true);
    // Set in advance where a write is expected, so that a dirty word of 0 afterwards proves that
    // writing cleared the bit and not that it was never set.
    if (c.immediate && c.written)
      adapterOf<EventStatus>(sa)->flowOut()->qorIsActionCountDirtyIs(true);
    // Puts the flow-in at 263, the attribute about to change, as if the peer's input for it were
    // being handled.
    if (c.inputHandles) end.link.demuxer()->flowInIs(sa->entityId())->aidIs(263);
    // Taking the output leaves it empty and so with room. The other branch leaves 1000 bytes,
    // which the writers count as no room although one small record would still fit; that is how
    // the resumable output can write there.
    if (c.room)
      end.tap.take(end.out());
    else
      end.leaveFree(1000);

    // Set as late as possible, so that the flags act on the change alone and not on the setup
    // before it.
    sa->flagIs(c.during, true);
    sa->flagIs(c.cleared, false);
    status->actionCountIs(5);
    // Has to be read before the next line, which clears the flags in during and may clear applying
    // with them.
    EXPECT_EQ(sa->flag(Flag::applying), c.applyingAfter);
    sa->flagIs(c.during, false);
    sa->flagIs(c.cleared, true);

    EXPECT_EQ(end.written(),
              c.written ? std::vector<std::string>{"263 00000005"} : std::vector<std::string>{});
    FlowOutBase* const flowOut = sa->flowOut().ptr();
    // The unsigned word is turned into an int so that it can share a type with -1; the EventStatus
    // bits end at 0x400, so it fits.
    EXPECT_EQ(flowOut ? int(dirtyOf<EventStatus>(flowOut)) : -1, c.dirty);
    if (flowOut) {
      EXPECT_EQ(flowOut->outputFull(), c.full);
      // A flow-out made for the change stands at its attribute.
      if (!c.immediate) {
        // The position tells the resumable output where to go on. A flow-out made beforehand was
        // not placed by this change, so its position is not checked.
        EXPECT_EQ(flowOut->attrId(), 263u);
      }
    }
    // The layer keeps scheduled mode exactly while there is no flow-out.
    EXPECT_EQ(sa->flag(Flag::scheduled), !flowOut);
  }
}

// Three changes tell the flags apart: the first is silent and leaves applying set, the second is
// silent and uses it up, and the third is written.
TEST(ScalarWriterTest, AppliedFlagIsUsedUpByOneChangeUnlessASyncModeIsApplied) {
  LinkEnd end;
  auto status = makePtr<EventStatus>("s", "h");
  auto sa = end.adapterIs(*status);
  end.tap.take(end.out());

  sa->flagIs(Flag::applyingSyncMode | Flag::applying, true);
  status->actionCountIs(1);
  EXPECT_TRUE(sa->flag(Flag::applying));
  // With the sync mode over, applying is still set from before, so the next change is still taken
  // for the peer's and not sent.
  sa->flagIs(Flag::applyingSyncMode, false);
  status->actionCountIs(2);
  EXPECT_FALSE(sa->flag(Flag::applying));
  EXPECT_TRUE(end.written().empty());

  // No flag is left, so this change counts as a local one and goes out with its value 3.
  status->actionCountIs(3);
  EXPECT_EQ(end.written(), std::vector<std::string>{"263 00000003"});
}

// Two changes while the output is full leave one dirty bit; what goes out
// later is the value of that moment.
TEST(ScalarWriterTest, AWaitingChangeGoesOutWithTheValueCurrentThen) {
  for (bool const immediate : {false, true}) {
    SCOPED_TRACE(immediate ? "immediate" : "scheduled");
    LinkEnd end;
    auto status = makePtr<EventStatus>("s", "h");
    auto sa = end.adapterIs(*status);
    if (immediate)
      end.link.demuxer()->createFlowOut(Ptr<Qor::StreamAdapter>(sa.ptr()), {}, false,
                                        AttrId::owesNothing);
    // From here on the writers find no room, so both modes have to owe their changes.
    end.leaveFree(1000);
    status->actionCountIs(1);
    status->actionCountIs(2);
    ASSERT_TRUE(sa->flowOut());
    // The bit records that 263 has changed, not how often or to what, so two changes look like
    // one.
    EXPECT_EQ(dirtyOf<EventStatus>(sa->flowOut().ptr()), actionCountBit);
    EXPECT_TRUE(end.written().empty());

    // A third change while the bit is already set; no record carries 1 or 2, because the value is
    // read when the record is written.
    status->actionCountIs(7);
    // Pays what the flow-out owes; with nothing left to owe, the flow-out goes away.
    end.link.output();
    EXPECT_EQ(end.written(), std::vector<std::string>{"263 00000007"});
    // Owing nothing more, the adapter is back in scheduled mode.
    EXPECT_FALSE(sa->flowOut());
    EXPECT_TRUE(sa->flag(Flag::scheduled));
  }
}

// What one call of a text's writer does in a given state: "ls" goes out as
// one record, or its position waits in the flow-out.
struct TextDecision {
  char const* what;
  bool immediate = false;
  bool room = true;
  // Set around the direct call of the writer, after the flow-out and the output have been
  // prepared.
  Flag::Word during = 0;
  // Expected:
  bool result = true;  // nothing of the value is left to write
  bool written = false;
  int dirty = -1;      // the flow-out's dirty word after; -1: no flow-out
  // Separate from dirty because the two can differ: inside the resumable output the saved position
  // alone records the debt, and the bit stays clear.
  bool saved = false;  // a position at the value's start waits in the flow-out
  bool applyingAfter = false;
};

// With attribute 6 at bit 0 and 259 at bit 1, 265 is bit 7, which is 0x80.
constexpr std::uint32_t commandBit = 0x80;  // EventConfig command, 265

// Texts differ from the fixed-size attributes in one point: in immediate mode they are not written
// outside the resumable output even when there is room. An applied record's change counts as done,
// while the same change under a sync mode returns false and stays owed.
TextDecision const textDecisions[] = {
    {.what = "scheduled with room writes at once", .written = true},
    {.what = "scheduled without room saves the start",
     .room = false,
     .result = false,
     .dirty = commandBit,
     .saved = true},
    {.what = "immediate outside the resumable output waits though there is room",
     .immediate = true,
     .result = false,
     .dirty = commandBit},
    {.what = "immediate inside the resumable output writes",
     .immediate = true,
     .during = Flag::inFlowOut,
     .written = true,
     .dirty = 0},
    {.what = "immediate inside the resumable output without room saves the start",
     .immediate = true,
     .room = false,
     .during = Flag::inFlowOut,
     .result = false,
     .dirty = 0,
     .saved = true},
    {.what = "an applied record's change is done", .room = false, .during = Flag::applying},
    {.what = "a sync mode being applied leaves it owed",
     .room = false,
     .during = Flag::applyingSyncMode | Flag::applying,
     .result = false,
     .applyingAfter = true},
    {.what = "a member mark makes it done",
     .immediate = true,
     .during = Flag::memberMark,
     .dirty = 0},
};

TEST(ScalarWriterTest, ATextWriterWritesOneRecordOrSavesWhereItStands) {
  for (TextDecision const& c : textDecisions) {
    SCOPED_TRACE(c.what);
    LinkEnd end;
    test::Settings settings;
    // Given before the adapter exists, so that no change notification runs the writer and the call
    // below is the first.
    settings.command = "ls";
    auto config = test::makeEventConfig("c", "h", settings);
    auto sa = end.adapterIs(*config);
    if (c.immediate)
      end.link.demuxer()->createFlowOut(Ptr<Qor::StreamAdapter>(sa.ptr()), {}, false,
                                        AttrId::owesNothing);
    if (c.room)
      end.tap.take(end.out());
    else
      end.leaveFree(1000);

    sa->flagIs(c.during, true);
    // Calls the writer directly to see its result, which a change made through the entity would
    // not show.
    EXPECT_EQ(adapterOf<EventConfig>(sa)->qorHandleCommandSerialize(), c.result);
    EXPECT_EQ(sa->flag(Flag::applying), c.applyingAfter);
    sa->flagIs(c.during, false);

    // The payload is the length 00000002 followed by 6C 73, the characters "ls".
    EXPECT_EQ(end.written(), c.written ? std::vector<std::string>{"265 000000026C73"}
                                       : std::vector<std::string>{});
    FlowOutBase* const flowOut = sa->flowOut().ptr();
    EXPECT_EQ(flowOut ? int(dirtyOf<EventConfig>(flowOut)) : -1, c.dirty);
    // The position is checked for absence too: a finished or silenced text must not leave one
    // behind.
    EXPECT_EQ(flowOut && flowOut->valueIter(), c.saved);
    if (c.saved) {
      // Nothing of "ls" has gone out, so the text is to be taken up again from its first
      // character.
      EXPECT_EQ(flowOut->valueIter()->position(), 0u);
    }
    // One made for the text stands at it (the resumable output stands it there itself).
    if (flowOut && !c.immediate) {
      EXPECT_EQ(flowOut->attrId(), 265u);
    }
  }
}

struct Refusal {
  char const* what;
  std::function<Ptr<Qor::Entity>()> make;
  std::function<void(Qor::Entity&)> change;
  // Its casts rely on being handed the adapter of the entity that the same case has made.
  std::function<void(Qor::StreamAdapter&)> write;  // the writer called by itself
  char const* text;
};

// The refusal is reached in two ways: by a change of the entity, whose error turns up later on the
// link, and by calling the writer, which throws straight to its caller.
TEST(ScalarWriterTest, AReadOnlyProxyRefusesNamingTheAttribute) {
  Refusal const cases[] = {
      {"Trigger genId", [] { return makePtr<Trigger>("t"); },
       [](Qor::Entity& e) { static_cast<Trigger&>(e).genIdIs(4); },
       [](Qor::StreamAdapter& sa) { static_cast<Trigger::QorNboAttrLogSa&>(sa).onGenId(); },
       "read-only proxy: /t refuses a change of genId"},
      {"EventStatus delay", [] { return makePtr<EventStatus>("s", "h"); },
       [](Qor::Entity& e) { static_cast<EventStatus&>(e).delayIs(1.5); },
       [](Qor::StreamAdapter& sa) { static_cast<EventStatus::QorNboAttrLogSa&>(sa).onDelay(); },
       "read-only proxy: /s refuses a change of delay"},
      {"EventConfig thresholdCount", [] { return test::makeEventConfig("c", "h"); },
       [](Qor::Entity& e) { static_cast<EventConfig&>(e).thresholdCountIs(3); },
       [](Qor::StreamAdapter& sa) {
         static_cast<EventConfig::QorNboAttrLogSa&>(sa).onThresholdCount();
       },
       "read-only proxy: /c refuses a change of thresholdCount"},
      {"EventConfig command, a text", [] { return test::makeEventConfig("c", "h"); },
       [](Qor::Entity& e) { static_cast<EventConfig&>(e).commandIs("ls"); },
       [](Qor::StreamAdapter& sa) { static_cast<EventConfig::QorNboAttrLogSa&>(sa).onCommand(); },
       "read-only proxy: /c refuses a change of command"},
      {"Config isNondestructing", [] { return makePtr<Config>("config"); },
       [](Qor::Entity& e) { e.isNondestructingIs(true); },
       [](Qor::StreamAdapter& sa) {
         static_cast<Config::QorNboAttrLogSa&>(sa).onIsNondestructing();
       },
       "read-only proxy: /config refuses a change of isNondestructing"},
  };
  for (Refusal const& c : cases) {
    SCOPED_TRACE(c.what);
    LinkEnd end;
    Ptr<Qor::Entity> const entity = c.make();
    auto sa = end.adapterIs(*entity, Flag::readOnlyProxy);
    end.tap.take(end.out());

    // A change refused in the notification loop is raised by the link's
    // next call, which names its peer and stays open.
    c.change(*entity);
    try {
      // Raises the stored error. Reaching the line after it means that the change was not refused,
      // hence the explicit failure.
      end.link.output();
      ADD_FAILURE() << "no read-only error";
    } catch (Qor::ReadOnlyException const& e) {
      // The link appends its peer's name, which here is also "peer", so the word stands twice.
      EXPECT_EQ(std::string(e.what()), std::string(c.text) + "; on the link to peer peer");
    }
    EXPECT_FALSE(end.link.closed());
    // The error is raised once; a second call finds none waiting.
    EXPECT_NO_THROW(end.link.output());

    try {
      // Without the notification loop in between, the message is the bare text with no link named.
      c.write(*sa);
      ADD_FAILURE() << "no read-only error";
    } catch (Qor::ReadOnlyException const& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    // A refused change is neither written nor owed: there is no record and no flow-out that could
    // send it later.
    EXPECT_TRUE(end.written().empty());
    EXPECT_FALSE(sa->flowOut());
    entity->isNondestructingIs(false);  // so that it goes with its last reference
  }
}

struct Encoding {
  char const* what;
  std::function<Ptr<Qor::Entity>()> make;
  std::function<void(Qor::Entity&)> change;
  // In these cases 1 goes with a valueSize of 0, for enumerations and doubles; U32 and bool values
  // have 0 here and their size in bytes there.
  std::uint8_t variableLength;
  std::uint32_t valueSize;
  char const* summary;
};

TEST(ScalarWriterTest, AChangeRecordCarriesTheValueInItsType) {
  auto const trigger = [] { return makePtr<Trigger>("t"); };
  auto const config = [] { return test::makeEventConfig("c", "h"); };
  auto const status = [] { return makePtr<EventStatus>("s", "h"); };
  auto const plugin = [] { return makePtr<EventMgrPlugin>("p", nullptr); };
  // Values are chosen so that the byte order and the encoding can be read off: 0x01020304 has four
  // different bytes, and 2.5 is 4004000000000000, a factor of 2 times 1.25.
  Encoding const cases[] = {
      {"a U32", trigger, [](Qor::Entity& e) { static_cast<Trigger&>(e).genIdIs(0x01020304); }, 0, 4,
       "258 01020304"},
      {"an enumeration as an int", config,
       [](Qor::Entity& e) { static_cast<EventConfig&>(e).triggerTypeIs(TriggerType::onLogging); },
       1, 0, "259 00000006"},
      {"a bool", config, [](Qor::Entity& e) { static_cast<EventConfig&>(e).operstatusIs(true); }, 0,
       1, "260 01"},
      {"Seconds as a double", config,
       [](Qor::Entity& e) { static_cast<EventConfig&>(e).delayIs(2.5); }, 1, 0,
       "266 4004000000000000"},
      {"the last of EventConfig", config,
       [](Qor::Entity& e) { static_cast<EventConfig&>(e).pollIntervalIs(-1); }, 1, 0,
       "271 BFF0000000000000"},
      {"a U32 of EventStatus", status,
       [](Qor::Entity& e) { static_cast<EventStatus&>(e).detectionCountIs(0xFFFFFFFF); }, 0, 4,
       "265 FFFFFFFF"},
      {"the last of EventStatus", status,
       [](Qor::Entity& e) { static_cast<EventStatus&>(e).pastTimeoutIs(true); }, 0, 1, "268 01"},
      {"isNondestructing", plugin, [](Qor::Entity& e) { e.isNondestructingIs(true); }, 0, 1,
       "6 01"},
      {"isNondestructing of an owner", [] { return makePtr<Status>("status"); },
       [](Qor::Entity& e) { e.isNondestructingIs(true); }, 0, 1, "6 01"},
  };
  for (Encoding const& c : cases) {
    SCOPED_TRACE(c.what);
    LinkEnd end;
    Ptr<Qor::Entity> const entity = c.make();
    auto sa = end.adapterIs(*entity);
    end.tap.take(end.out());
    c.change(*entity);
    // Takes whole records instead of using written(), because the header fields are checked as
    // well.
    std::vector<Record> const records = end.tap.take(end.out());
    // Has to stop the test on failure, since the lines below read records[0].
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].summary(), c.summary);
    EXPECT_EQ(records[0].header.entityId, sa->entityId());
    EXPECT_EQ(records[0].header.variableLength, c.variableLength);
    EXPECT_EQ(records[0].header.valueSize, c.valueSize);
    // A change concerns an entity that the peer already has, so the record isn't marked as
    // creating one.
    EXPECT_EQ(records[0].header.creation, 0u);
    entity->isNondestructingIs(false);  // so that it goes with its last reference
  }
}

TEST(ScalarWriterTest, DoNotificationCallsTheWriterOfTheId) {
  struct Dispatch {
    char const* what;
    std::function<Ptr<Qor::Entity>()> make;
    std::vector<AttributeId> ids;
    std::vector<AttributeId> written;
  };
  std::vector<AttributeId> configIds, statusIds;
  // Up to 278, the vrfName, so the range covers the texts of EventConfig as well as its fixed-size
  // settings.
  for (AttributeId id = 259; id <= 278; ++id) configIds.push_back(id);
  for (AttributeId id = 259; id <= 268; ++id) statusIds.push_back(id);
  // Ids without a writer, such as 259 for Trigger or 269 for EventStatus, must be passed over
  // silently. EventConfig writes for 6 but for none of its settings.
  Dispatch const cases[] = {
      {"Trigger", [] { return makePtr<Trigger>("t"); }, {6, 258, 259, 0}, {6, 258}},
      {"EventStatus", [] { return makePtr<EventStatus>("s", "h"); }, statusIds, statusIds},
      {"EventStatus ids that name nothing",
       [] { return makePtr<EventStatus>("s", "h"); },
       {258, 269, 135, 0xffffffff},
       {}},
      // Its settings travel whole, in the records that make it.
      {"EventConfig settings", [] { return test::makeEventConfig("c", "h"); }, configIds, {}},
      {"EventConfig isNondestructing", [] { return test::makeEventConfig("c", "h"); }, {6}, {6}},
      {"EventMgrPlugin", [] { return makePtr<EventMgrPlugin>("p", nullptr); }, {6, 258}, {6}},
  };
  for (Dispatch const& c : cases) {
    SCOPED_TRACE(c.what);
    LinkEnd end;
    Ptr<Qor::Entity> const entity = c.make();
    auto sa = end.adapterIs(*entity);
    end.tap.take(end.out());
    // No value has changed here; the writer sends the current one just because its id was named,
    // so the records come in the order of the ids.
    for (AttributeId const id : c.ids) sa->doNotification(id, nullptr);
    std::vector<AttributeId> written;
    for (Record const& r : end.tap.take(end.out())) written.push_back(r.aid());
    EXPECT_EQ(written, c.written);
  }
}

TEST(ScalarWriterTest, AFlowOutOwesTheAttributesFromItsStartId) {
  struct Start {
    char const* what;
    std::function<Ptr<Qor::Entity>()> make;
    // Attributes with a lower id are taken as already sent, so the flow-out starts out owing those
    // from here on.
    AttributeId startId;
    std::uint32_t dirty;
    // The dirty word belongs to the flow-out of a particular class, so each case brings the reader
    // that fits its entity.
    std::function<std::uint32_t(FlowOutBase*)> word;
  };
  auto const trigger = [] { return makePtr<Trigger>("t"); };
  auto const config = [] { return test::makeEventConfig("c", "h"); };
  auto const status = [] { return makePtr<EventStatus>("s", "h"); };
  auto const plugin = [] { return makePtr<EventMgrPlugin>("p", nullptr); };
  // EventStatus has eleven bits, 0x7ff. Starting at 263 leaves out 6 and 259 to 262, the low five
  // bits 0x1f, which gives 0x7e0. The id 0x80000000 counts as past the last attribute and owes
  // nothing. EventConfig owes just bit 0, since its settings aren't sent singly.
  Start const cases[] = {
      {"EventStatus from 0", status, 0, 0x7ff, dirtyOf<EventStatus>},
      {"EventStatus from 6", status, 6, 0x7ff, dirtyOf<EventStatus>},
      {"EventStatus from 7", status, 7, 0x7fe, dirtyOf<EventStatus>},
      {"EventStatus from 263", status, 263, 0x7e0, dirtyOf<EventStatus>},
      {"EventStatus from 268", status, 268, 0x400, dirtyOf<EventStatus>},
      {"EventStatus from 269", status, 269, 0, dirtyOf<EventStatus>},
      {"EventStatus owing nothing", status, AttrId::owesNothing, 0, dirtyOf<EventStatus>},
      {"EventStatus from a negative id", status, 0x80000000, 0, dirtyOf<EventStatus>},
      {"EventConfig from 0", config, 0, 0x1, dirtyOf<EventConfig>},
      {"EventConfig from 6", config, 6, 0x1, dirtyOf<EventConfig>},
      {"EventConfig from 259", config, 259, 0, dirtyOf<EventConfig>},
      {"EventConfig owing nothing", config, AttrId::owesNothing, 0, dirtyOf<EventConfig>},
      {"Trigger from 0", trigger, 0, 0x3, dirtyOf<Trigger>},
      {"Trigger from 258", trigger, 258, 0x2, dirtyOf<Trigger>},
      {"Trigger from 259", trigger, 259, 0, dirtyOf<Trigger>},
      {"EventMgrPlugin from 6", plugin, 6, 0x1, dirtyOf<EventMgrPlugin>},
      {"EventMgrPlugin from 7", plugin, 7, 0, dirtyOf<EventMgrPlugin>},
  };
  for (Start const& c : cases) {
    SCOPED_TRACE(c.what);
    LinkEnd end;
    Ptr<Qor::Entity> const entity = c.make();
    auto sa = end.adapterIs(*entity);
    // Made on the adapter directly, so that the dirty word is seen as it starts, before any output
    // has paid part of it.
    Ptr<FlowOutBase> const flowOut = sa->flowOutIs(end.link.out(), {}, false, c.startId);
    EXPECT_EQ(c.word(flowOut.ptr()), c.dirty);
    // The general question has to agree with the class's own word, since it is asked without
    // knowing the class.
    EXPECT_EQ(flowOut->hasDirtyAttributes(), c.dirty != 0);
    EXPECT_EQ(flowOut->adapter(), sa.ptr());
  }
}

}  // namespace
}  // namespace streamtest
