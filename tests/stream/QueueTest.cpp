// The counter-name queue on a link: element records written at once or owed
// as a full synchronisation, long values in chunks, the bounds, the walk
// that pauses and resumes, and the copy that applies all of it.
#include <algorithm>
#include <functional>
#include <optional>
#include <random>

#include "Records.h"

namespace streamtest {
namespace {

using Event::CounterSource;
using Event::U32;
using Adapter = CounterSource::QorNboAttrLogSa;

constexpr Qor::AttributeId queueId = CounterSource::counterNamesId;
constexpr std::size_t ample = Qor::NboAttrLog::ampleSpace;

// What the records take on the output, frame included.
constexpr std::size_t isNondestructingSize = 29;
constexpr std::size_t boundsSize = 36;
constexpr std::size_t markerSize = 40;
constexpr std::size_t elementSize(std::size_t length) { return 36 + length; }
// What the writer reckons with: an element's record and a deletion's.
constexpr std::size_t estimate(std::size_t length) { return length + 0x25; }
constexpr std::size_t deletionEstimate = 0x21;
// A chunk record is at most 0x7fdf bytes; its frame, the index and the
// piece's header take 36 of them.
constexpr std::size_t chunkSize = 0x7fdf - 36;

std::string chunk(U32 index, std::size_t length, bool more) {
  return "#" + std::to_string(index) + " <" + std::to_string(length) + ">" + (more ? "+" : "");
}

std::string describeQueue(In& in, MsgHeader const& header) {
  switch (header.attributeId) {
    case std::int32_t(queueId): {
      std::string const index = std::to_string(in.nextU32());
      return "#" + index + " " + pieceText(in);
    }
    case -std::int32_t(queueId):
      return "-#" + std::to_string(in.nextU32());
    case std::int32_t(CounterSource::counterNamesMetadataId): {
      std::string const first = std::to_string(in.nextU32());
      return "bounds " + first + "," + std::to_string(in.nextU32());
    }
    case std::int32_t(Qor::AttrId::isNondestructing):
      return "isNondestructing " + std::to_string(in.nextbool());
    default:
      return commonText(in, header);
  }
}

// The elements of a queue; a long value shows its length and a hash.
std::string held(CounterSource const& source) {
  std::string text;
  for (auto const* record : source.counterNames()) {
    std::string_view const value = record->value().view();
    text += std::to_string(record->qor_index()) + "=" + valueText(value);
    if (value.size() > 16) text += std::to_string(std::hash<std::string_view>()(value) % 9973);
    text += " ";
  }
  return text;
}

// A source and its copy, each at one end of a pair of links.
struct Ends {
  explicit Ends(std::vector<std::string> const& values) {
    for (std::string const& value : values) source->counterNamesEnq(value);
  }

  // The copy follows the source, whose flow-out owes its whole state.
  void connect() {
    b.follow(copy);
    a.publish(source);
    EXPECT_EQ(tap.take(), Texts{"whole Event::CounterSource ifTable =3"});
    sa = adapterOf(*source, a);
  }
  // The first resumption after connect(), with room for `queueBytes` of
  // queue records after those of isNondestructing and the bounds; what it
  // wrote stays on the output, which then has no room.
  void firstResume(std::size_t queueBytes) {
    leaveFree(ample + isNondestructingSize + boundsSize + queueBytes);
    a.output();
  }
  void leaveFree(std::size_t free) { streamtest::leaveFree(*a.out(), free); }
  Qor::Ptr<Adapter::FlowOut> flowOut() const { return sa->flowOut(); }
  bool owesQueue() const {
    Qor::Ptr<Adapter::FlowOut> const f = flowOut();
    return f && f->qorDirtyBitSet0().test(Adapter::bitOf(queueId));
  }
  EntityId id() const { return sa->entityId(); }

  Qor::Ptr<CounterSource> source = Qor::makePtr<CounterSource>("ifTable");
  Qor::Ptr<CounterSource> copy = Qor::makePtr<CounterSource>("ifTable");
  Link a{Link::Side::initiator, "copy"};
  Link b{Link::Side::acceptor, "source"};
  TextTap tap{a, &b, describeQueue};
  Qor::Ptr<Adapter> sa;
};

TEST(QueueStream, AFullSynchronisationFramesTheElementsAndCutsLongValuesIntoChunks) {
  Ends e({"inOctets", std::string(100000, 'x'), ""});
  e.connect();
  std::size_t const last = 100000 - 3 * chunkSize;
  EXPECT_EQ(e.tap.drain(),
            (Texts{"isNondestructing 0", "bounds 0,3", "begin 259", "#0 'inOctets'",
                   chunk(1, chunkSize, true), chunk(1, chunkSize, true), chunk(1, chunkSize, true),
                   chunk(1, last, false), "#2 ''", "end 259"}));
  EXPECT_EQ(held(*e.copy), held(*e.source));
  EXPECT_EQ(e.copy->counterNames().size(), 3u);  // the empty value is an element too
}

TEST(QueueStream, AnElementChangeIsWrittenAtOnceOrOwed) {
  constexpr std::size_t asIs = 0;
  std::string const atLimit(0x8000 - 0x25, 'v');  // its record is reckoned at 0x8000
  std::string const overLimit(atLimit.size() + 1, 'v');
  std::string const longValue(100000, 'v');
  std::size_t const rest = longValue.size() - chunkSize;
  Texts const wholeQueue{"begin 259", "#0 'a'", "#1 'v'", "end 259"};
  auto const set = [](std::string value) {
    return [value](Ends& e) { e.source->counterNamesIs(1, value); };
  };
  auto const erase = [](Ends& e) { e.source->counterNamesDel(0); };
  struct Case {
    char const* name;
    bool immediate;  // the adapter has a flow-out, which owes nothing yet
    std::function<void(Ends&)> change;
    std::size_t free;
    Texts now;
    bool owes;
    std::optional<U32> savedKey;
    Texts later;
  };
  Case const cases[] = {
      {"with room", true, set("v"), ample + estimate(1), {"#1 'v'"}, false, {}, {}},
      {"a byte short of room", true, set("v"), ample + estimate(1) - 1, {}, true, {}, wholeQueue},
      {"the largest written at once",
       true,
       set(atLimit),
       ample + 0x8000,
       {chunk(1, chunkSize, true), chunk(1, atLimit.size() - chunkSize, false)},
       false,
       {},
       {}},
      {"too large to write at once",
       true,
       set(overLimit),
       asIs,
       {},
       true,
       {},
       {"begin 259", "#0 'a'", chunk(1, chunkSize, true),
        chunk(1, overLimit.size() - chunkSize, false), "end 259"}},
      {"a deletion with room", true, erase, ample + deletionEstimate, {"-#0"}, false, {}, {}},
      {"a deletion without room",
       true,
       erase,
       ample + deletionEstimate - 1,
       {},
       true,
       {},
       {"begin 259", "end 259"}},
      {"an index that no element holds",
       true,
       [](Ends& e) { e.sa->onCounterNames(7); },
       asIs,
       {"-#7"},
       false,
       {},
       {}},
      {"scheduled, with room", false, set("v"), ample, {"#1 'v'"}, false, {}, {}},
      {"scheduled, an empty value", false, set(""), ample, {"#1 ''"}, false, {}, {}},
      // Deferred without a flow-out: the flow-out made for it sends that
      // value alone, not the whole queue.
      {"scheduled, without room", false, set("v"), ample - 1, {}, true, 1, {"#1 'v'"}},
      {"scheduled, a long value",
       false,
       set(longValue),
       asIs,
       {chunk(1, chunkSize, true)},
       true,
       1,
       {chunk(1, chunkSize, true), chunk(1, chunkSize, true),
        chunk(1, rest - 2 * chunkSize, false)}},
      {"scheduled, a deletion with room",
       false,
       erase,
       ample + deletionEstimate,
       {"-#0"},
       false,
       {},
       {}},
      {"scheduled, a deletion without room",
       false,
       erase,
       ample + deletionEstimate - 1,
       {},
       true,
       {},
       {"begin 259", "end 259"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Ends e({"a"});
    e.connect();
    e.tap.drain();
    ASSERT_FALSE(e.flowOut());  // nothing more owed: no flow-out
    if (c.immediate)
      e.a.demuxer()->createFlowOut(e.sa, Qor::ConnectDesc{}, false, Qor::AttrId::owesNothing);
    if (c.free != asIs) e.leaveFree(c.free);
    c.change(e);
    EXPECT_EQ(e.tap.take(), c.now);
    EXPECT_EQ(e.owesQueue(), c.owes);
    EXPECT_EQ(e.flowOut() ? e.flowOut()->valueIterKey() : std::optional<std::uint32_t>(),
              c.savedKey);
    if (!c.immediate && !c.owes) {
      EXPECT_FALSE(e.flowOut());
    }
    EXPECT_EQ(e.tap.drain(), c.later);
    EXPECT_EQ(held(*e.copy), held(*e.source));
  }
}

TEST(QueueStream, TheBoundsTravelWithTheNextIndexPastTheLastElement) {
  struct Case {
    CounterSource::CounterNamesMetadata set;
    CounterSource::CounterNamesMetadata sent;
    char const* text;
  };
  Case const cases[] = {
      {{0, 2}, {0, 5}, "bounds 0,5"},  // the next index lies at or below the last element's
      {{1, 9}, {1, 9}, "bounds 1,9"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    Ends e({"a", "b", "c", "d", "e"});
    e.connect();
    e.tap.drain();
    e.source->counterNamesMetadataIs(c.set);
    EXPECT_EQ(e.tap.take(), Texts{c.text});
    EXPECT_EQ(e.copy->counterNamesMetadata(), c.sent);
  }
}

TEST(QueueStream, APausedSynchronisationResumesAtTheElementOrAfterIt) {
  struct Case {
    char const* name;
    std::function<void(Ends&)> pause;
    Texts then;
  };
  Case const cases[] = {
      // The walk finds the output counted full after an element: that
      // element may not have gone out, so it is written again.
      {"the output counted full",
       [](Ends& e) {
         Qor::StreamAdapter::HandlingScheduledFlowOutAnchor const inFlowOut(*e.sa);
         e.flowOut()->attrIdIs(queueId);
         e.flowOut()->qorDataBitsIs(e.flowOut()->qorDataBits() | Qor::DataBit::outputFull);
         EXPECT_FALSE(e.sa->qorHandleCounterNamesSerializeColl());
       },
       {"#0 'a'", "#1 'b'", "#2 'c'", "end 259"}},
      {"no room after an element",
       [](Ends& e) {
         e.leaveFree(ample + markerSize + elementSize(1) - 1);
         EXPECT_EQ(e.sa->handleAttrFlowOut(queueId), queueId);
       },
       {"#1 'b'", "#2 'c'", "end 259"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Ends e({"a", "b", "c"});
    e.connect();
    c.pause(e);
    EXPECT_EQ(e.tap.take(), (Texts{"begin 259", "#0 'a'"}));
    EXPECT_EQ(e.sa->handleAttrFlowOut(queueId), 0u);
    EXPECT_EQ(e.tap.take(), c.then);
    EXPECT_EQ(held(*e.copy), held(*e.source));
  }
}

TEST(QueueStream, ABookmarkPastTheLastElementSendsTheEndMarkerAtOnce) {
  Ends e({"a", "b", "c", "d"});
  e.connect();
  e.firstResume(markerSize + elementSize(1) - 1);
  EXPECT_EQ(e.tap.take(), (Texts{"isNondestructing 0", "bounds 0,4", "begin 259", "#0 'a'"}));
  for (U32 index : {1u, 2u, 3u}) e.source->counterNamesDel(index);
  EXPECT_EQ(e.tap.take(), (Texts{"-#1", "-#2", "-#3"}));
  EXPECT_EQ(e.tap.drain(), Texts{"end 259"});
  EXPECT_EQ(held(*e.copy), "0='a' ");
}

// The front moves past the bookmark across the wrap while the walk waits:
// it goes on at the first element, as the elements after the bookmark are
// all still owed.
TEST(QueueStream, ABookmarkThatTheFrontPassedAcrossTheWrapGoesOnAtTheFirstElement) {
  constexpr U32 top = 0xffffffffu;
  Ends e({});
  e.source->counterNamesMetadataIs({top - 1, top - 1});
  for (char const* value : {"a", "b", "c", "d"}) e.source->counterNamesEnq(value);
  e.connect();
  e.firstResume(markerSize + elementSize(1) - 1);
  EXPECT_EQ(e.tap.take(),
            (Texts{"isNondestructing 0", "bounds 4294967294,2", "begin 259", "#4294967294 'a'"}));
  e.source->counterNamesDeq();
  e.source->counterNamesDeq();
  EXPECT_EQ(e.tap.take(), (Texts{"-#4294967294", "-#4294967295"}));
  EXPECT_EQ(e.tap.drain(), (Texts{"#0 'c'", "#1 'd'", "end 259"}));
  EXPECT_EQ(held(*e.copy), "0='c' 1='d' ");
}

TEST(QueueStream, AChangeOwedWhileASynchronisationStandsAtItsBookmarkBringsAnotherOne) {
  Ends e({"a", "b", "c"});
  e.connect();
  e.firstResume(markerSize + elementSize(1) - 1);
  // No room now: the change is owed, and lies behind the bookmark, which the
  // resumed walk never reaches again.
  e.source->counterNamesIs(0, "A");
  EXPECT_TRUE(e.owesQueue());
  EXPECT_EQ(e.tap.take(), (Texts{"isNondestructing 0", "bounds 0,3", "begin 259", "#0 'a'"}));
  EXPECT_EQ(e.tap.drain(), (Texts{"#1 'b'", "#2 'c'", "end 259", "begin 259", "#0 'A'", "#1 'b'",
                                  "#2 'c'", "end 259"}));
  EXPECT_EQ(held(*e.copy), "0='A' 1='b' 2='c' ");
}

TEST(QueueStream, DeletingTheElementWhoseValueIsHalfSentAbortsItAndOwesTheQueue) {
  struct Case {
    char const* name;
    std::vector<std::string> values;
    char const* bounds;
    Texts then;
  };
  std::string const big(40000, 'x');
  Case const cases[] = {
      {"with elements after it",
       {"a", big, "c"},
       "bounds 0,3",
       {"abort 259", "#2 'c'", "end 259", "begin 259", "#0 'a'", "#2 'c'", "end 259"}},
      {"the last element",
       {"a", big},
       "bounds 0,2",
       {"abort 259", "begin 259", "#0 'a'", "end 259"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Ends e(c.values);
    e.connect();
    e.firstResume(markerSize + elementSize(1) + 100);
    EXPECT_EQ(e.tap.take(), (Texts{"isNondestructing 0", c.bounds, "begin 259", "#0 'a'",
                                   chunk(1, chunkSize, true)}));
    ASSERT_EQ(e.flowOut()->valueIterKey(), 1u);
    e.source->counterNamesDel(1);
    EXPECT_EQ(e.tap.take(), Texts{});
    // Never an empty value in the deleted one's place.
    EXPECT_EQ(e.tap.drain(), c.then);
    EXPECT_EQ(held(*e.copy), held(*e.source));
  }
}

TEST(QueueStream, AChangedHalfSentValueStartsAgainFromItsFirstByte) {
  Ends e({"a", std::string(40000, 'x'), "c"});
  e.connect();
  e.firstResume(markerSize + elementSize(1) + 100);
  EXPECT_EQ(e.tap.take(), (Texts{"isNondestructing 0", "bounds 0,3", "begin 259", "#0 'a'",
                                 chunk(1, chunkSize, true)}));
  e.source->counterNamesIs(1, std::string(40000, 'y'));
  EXPECT_EQ(e.tap.take(), Texts{});
  EXPECT_EQ(e.tap.drain(), (Texts{"abort 259", chunk(1, chunkSize, true),
                                  chunk(1, 40000 - chunkSize, false), "#2 'c'", "end 259"}));
  EXPECT_EQ(held(*e.copy), held(*e.source));
}

// A value cut off at the end of the queue leaves only the end marker owed.
// Once it is finished, a later synchronisation on the same flow-out that
// cuts a value off before its end goes on past that value.
TEST(QueueStream, ALaterSynchronisationGoesOnAfterACutOffValue) {
  std::string const big(40000, 'x');
  std::size_t const rest = big.size() - chunkSize;
  Ends e({"a", big});
  e.connect();
  e.firstResume(markerSize + elementSize(1) + 100);
  EXPECT_EQ(e.flowOut()->outstandingKeys(), 1u);
  // The bounds wait (no room): the flow-out still owes them when the value
  // is done, so it stays, and the next synchronisation runs on it.
  e.source->counterNamesMetadataIs(e.source->counterNamesMetadata());
  EXPECT_EQ(e.tap.take(), (Texts{"isNondestructing 0", "bounds 0,2", "begin 259", "#0 'a'",
                                 chunk(1, chunkSize, true)}));
  // The rest of the value and the end marker, which leave no room.
  e.leaveFree(ample + 100);
  e.a.output();
  EXPECT_EQ(e.flowOut()->outstandingKeys(), 0u);
  // Changes owed while there is no room.
  e.source->counterNamesIs(0, std::string(40000, 'z'));
  e.source->counterNamesIs(2, "c");
  ASSERT_TRUE(e.owesQueue());
  EXPECT_EQ(e.tap.take(), (Texts{chunk(1, rest, false), "end 259"}));
  e.leaveFree(ample + boundsSize + markerSize + 100);
  EXPECT_EQ(e.tap.resume(), (Texts{"bounds 0,3", "begin 259", chunk(0, chunkSize, true)}));
  EXPECT_EQ(e.tap.drain(), (Texts{chunk(0, rest, false), chunk(1, chunkSize, true),
                                  chunk(1, rest, false), "#2 'c'", "end 259"}));
  EXPECT_EQ(held(*e.copy), held(*e.source));
}

// ---------------------------------------------------------------- the copy

// Records for the copy, written by hand under the source's id.
struct Feed {
  EntityId id;
  Bytes operator()(std::function<void(Feed const&, Peer&)> const& write) const {
    return handMade([&](Peer& out) { write(*this, out); });
  }
  void begin(Peer& out) const { out.marker(id, queueId, AttrTransactionType::begin); }
  void abort(Peer& out) const { out.marker(id, queueId, AttrTransactionType::abort); }
  void end(Peer& out) const { out.marker(id, queueId, AttrTransactionType::end); }
  void element(Peer& out, U32 index, std::string_view piece, bool more = false) const {
    out.record(id, queueId, [&](Ptr<Out> const& o) {
      o->u32Is(index);
      writePiece(*o, piece, more);
    });
  }
};

// A copy that holds 0=a 1=b 2=c, and a feed for it.
struct Copy : Ends {
  Copy() : Ends({"a", "b", "c"}) {
    connect();
    tap.drain();
    feed.id = id();
  }
  Feed feed;
};

TEST(QueueStream, AReceivedSynchronisationKeepsExactlyTheElementsItCarries) {
  struct Case {
    char const* name;
    std::function<void(Feed const&, Peer&)> records;
    char const* held;
  };
  Case const cases[] = {
      {"some elements, one of them new",
       [](Feed const& f, Peer& out) {
         f.begin(out);
         f.element(out, 1, "B");
         f.element(out, 7, "new");
         f.end(out);
       },
       "1='B' 7='new' "},
      {"no element",
       [](Feed const& f, Peer& out) {
         f.begin(out);
         f.end(out);
       },
       ""},
      {"a value in two pieces",
       [](Feed const& f, Peer& out) {
         f.begin(out);
         f.element(out, 2, "x", true);
         f.element(out, 2, "y");
         f.end(out);
       },
       "2='xy' "},
      // The partial value goes; the marks stay, and the end deletes by them.
      {"an abort while a value is half received",
       [](Feed const& f, Peer& out) {
         f.begin(out);
         f.element(out, 0, "A");
         f.element(out, 1, "B", true);
         f.abort(out);
         f.element(out, 1, "C");
         f.end(out);
       },
       "0='A' 1='C' "},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Copy e;
    e.b.receive(e.feed(c.records));
    EXPECT_EQ(held(*e.copy), c.held);
  }
}

TEST(QueueStream, ACompleteValueForAnotherIndexLeavesAHalfReceivedOneAlone) {
  Copy e;
  e.b.receive(e.feed([](Feed const& f, Peer& out) {
    f.element(out, 1, "ab", true);
    f.element(out, 2, "z");
    f.element(out, 1, "cd");
  }));
  EXPECT_EQ(held(*e.copy), "0='a' 1='abcd' 2='z' ");
}

TEST(QueueStream, TheFirstPieceForAnotherIndexWhileOneIsHalfReceivedIsRefused) {
  Copy e;
  Bytes const bytes = e.feed([](Feed const& f, Peer& out) {
    f.element(out, 1, "ab", true);
    f.element(out, 2, "yz", true);
  });
  EXPECT_THROW(e.b.receive(bytes), Qor::BadInputException);
  EXPECT_EQ(held(*e.copy), "0='a' 1='b' 2='c' ");
}

// ---------------------------------------------------------------- end to end

// Random edits, with the copy's link fed a few bytes at a time or not at
// all, on outputs of the least capacity: the copy ends equal.
// Queues whose indices run across the wrap reach a copy in the source's
// order, with its bounds, whatever the copy held before and whatever was
// written at once while the first synchronisation was still owed; the link
// then carries later appends, and so does a new link.
TEST(QueueStream, AQueueAcrossTheWrapReachesTheCopyInItsOrder) {
  constexpr U32 top = 0xffffffffu;
  struct Side {
    U32 start;
    std::vector<std::string> values;
  };
  struct Case {
    char const* name;
    Side source, copy;
    bool enqueueOwed;  // one append written while the synchronisation is owed
  };
  Case const cases[] = {
      {"an append at 0 before the synchronisation", {top - 1, {"a", "b"}}, {0, {}}, true},
      {"a copy holding a record at the top", {0, {"a", "b"}}, {top, {"old"}}, true},
      {"a copy holding the low part", {top - 1, {"a", "b", "c", "d"}}, {0, {"x", "y"}}, false},
      {"a copy holding records past the wrap", {top - 3, {"a", "b", "c"}}, {2, {"x", "y"}}, true},
  };
  for (Case const& c : cases) try {
      SCOPED_TRACE(c.name);
      Ends e({});
      for (auto [entity, side] : {std::pair{e.source, c.source}, std::pair{e.copy, c.copy}}) {
        entity->counterNamesMetadataIs({side.start, side.start});
        for (std::string const& value : side.values) entity->counterNamesEnq(value);
      }
      e.connect();
      if (c.enqueueOwed) e.source->counterNamesEnq("owed");
      e.tap.drain();
      EXPECT_EQ(held(*e.copy), held(*e.source));
      EXPECT_EQ(e.copy->counterNamesMetadata(), e.source->counterNamesMetadata());
      for (char const* value : {"later", "last"}) e.source->counterNamesEnq(value);
      e.tap.drain();
      EXPECT_EQ(held(*e.copy), held(*e.source));
      EXPECT_FALSE(e.b.closed());

      Link a(Link::Side::initiator, "copy");
      Link b(Link::Side::acceptor, "source");
      b.follow(e.copy);
      a.publish(e.source);
      e.source->counterNamesEnq("again");
      pump(a, b);
      EXPECT_EQ(held(*e.copy), held(*e.source));
      EXPECT_EQ(e.copy->counterNamesMetadata(), e.source->counterNamesMetadata());
    } catch (std::exception const& failure) {
      ADD_FAILURE() << c.name << ": " << failure.what();
    }
}

// A copy whose own elements spread round the ring holds the index just
// past the source's front behind its own first element; the synchronisation
// that deletes the copy's own elements leaves the source's order, and the
// appends that follow go on after the last element.
TEST(QueueStream, ACopySpreadRoundTheRingEndsInTheSourcesOrder) {
  constexpr U32 top = 0xffffffffu;
  Ends e({});
  e.source->counterNamesMetadataIs({top - 1, top - 1});
  for (char const* value : {"a", "b", "c", "d", "e", "f", "g", "h"})
    e.source->counterNamesEnq(value);
  e.copy->counterNamesMetadataIs({5, 5});
  e.copy->counterNamesEnq("own");
  // Each index halfway from the last one to the top goes after it.
  for (U32 step = 0x80000000u; step > 1; step /= 2) e.copy->counterNamesIs(0u - step, "far");
  ASSERT_EQ(e.copy->counterNames().first()->qor_index(), 5u);
  ASSERT_EQ(e.copy->counterNames().last()->qor_index(), top - 1);
  e.connect();
  e.tap.drain();
  EXPECT_EQ(held(*e.copy), held(*e.source));
  EXPECT_EQ(e.copy->counterNamesMetadata(), e.source->counterNamesMetadata());
  e.source->counterNamesEnq("later");
  e.tap.drain();
  EXPECT_EQ(held(*e.copy), held(*e.source));
  EXPECT_FALSE(e.b.closed());
}

// A later full synchronisation on the same link, owed because a change
// found no room, carries no bounds: a copy that spread its own elements
// round the ring meanwhile still ends in the source's order, with the front
// taken from the synchronisation's first element, and goes on taking
// appends.
TEST(QueueStream, ALaterSynchronisationOnALinkEndsInTheSourcesOrder) {
  constexpr U32 top = 0xffffffffu;
  Ends e({});
  e.source->counterNamesMetadataIs({top - 1, top - 1});
  for (char const* value : {"a", "b", "c", "d"}) e.source->counterNamesEnq(value);
  e.connect();
  e.tap.drain();
  ASSERT_EQ(held(*e.copy), held(*e.source));
  e.copy->counterNamesDelAll();
  e.copy->counterNamesMetadataIs({5, 5});
  e.copy->counterNamesEnq("own");
  for (U32 step = 0x80000000u; step > 1; step /= 2) e.copy->counterNamesIs(0u - step, "far");
  // The copy may only read: it keeps its changes, and the link says so.
  EXPECT_THROW(e.b.output(), Qor::ReadOnlyException);
  ASSERT_EQ(e.copy->counterNames().first()->qor_index(), 5u);
  ASSERT_EQ(e.copy->counterNames().last()->qor_index(), top - 1);
  e.leaveFree(0);
  for (char const* value : {"e", "f", "g", "h"}) e.source->counterNamesEnq(value);
  ASSERT_TRUE(e.owesQueue());
  Texts const resync = e.tap.drain();
  EXPECT_NE(std::find(resync.begin(), resync.end(), "begin 259"), resync.end());
  for (std::string const& text : resync) EXPECT_NE(text.rfind("bounds", 0), 0u) << text;
  EXPECT_EQ(held(*e.copy), held(*e.source));
  e.source->counterNamesEnq("later");
  e.tap.drain();
  EXPECT_EQ(held(*e.copy), held(*e.source));
  EXPECT_FALSE(e.b.closed());
}

// A copy holding one element at the top index follows a source holding 0 and
// 1, over outputs of the least capacity or plenty, fed whole or a byte at a
// time, with the source's front changed or not while its synchronisation is
// owed, on one link and then on a second.
TEST(QueueStream, ACopyHoldingTheTopIndexFollowsASourceAtZeroOnEveryLink) {
  constexpr U32 top = 0xffffffffu;
  struct Transport {
    std::size_t capacity;  // 0: the link's own
    std::size_t chunk;
  };
  for (Transport const t : {Transport{0, std::size_t(-1)}, Transport{100, 1}, Transport{300, 7}})
    for (int owed = 0; owed < 3; ++owed) try {
        SCOPED_TRACE("capacity " + std::to_string(t.capacity) + ", chunk " +
                     std::to_string(t.chunk) + ", change " + std::to_string(owed));
        auto const source = Qor::makePtr<CounterSource>("ifTable");
        auto const copy = Qor::makePtr<CounterSource>("ifTable");
        for (char const* value : {"a", "b"}) source->counterNamesEnq(value);
        copy->counterNamesMetadataIs({top, top});
        copy->counterNamesEnq("old");
        for (int link = 0; link < 2; ++link) {
          std::optional<Link> a, b;
          if (t.capacity) {
            a.emplace(Link::Side::initiator, "copy", t.capacity);
            b.emplace(Link::Side::acceptor, "source", t.capacity);
          } else {
            a.emplace(Link::Side::initiator, "copy");
            b.emplace(Link::Side::acceptor, "source");
          }
          b->follow(copy);
          a->publish(source);
          if (owed == 1) source->counterNamesEnq("owed");
          if (owed == 2) {
            source->counterNamesDeq();
            source->counterNamesEnq("owed");
          }
          pump(*a, *b, t.chunk);
          EXPECT_EQ(held(*copy), held(*source));
          EXPECT_EQ(copy->counterNamesMetadata(), source->counterNamesMetadata());
          source->counterNamesEnq("later");
          pump(*a, *b, t.chunk);
          EXPECT_EQ(held(*copy), held(*source));
          EXPECT_FALSE(b->closed());
        }
      } catch (std::exception const& failure) {
        ADD_FAILURE() << failure.what();
      }
}

TEST(QueueStream, RandomEditsAndStallsConverge) {
  for (unsigned seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto const pick = [&](std::size_t n) { return std::size_t(random() % n); };
    auto const value = [&] {
      std::size_t const length = pick(10) == 0 ? 20000 + pick(60000) : pick(12);
      return std::string(length, char('a' + pick(26)));
    };
    auto const source = Qor::makePtr<CounterSource>("ifTable");
    auto const copy = Qor::makePtr<CounterSource>("ifTable");
    for (std::size_t i = pick(6); i > 0; --i) source->counterNamesEnq(value());
    Link a(Link::Side::initiator, "copy", 64 * 1024);
    Link b(Link::Side::acceptor, "source", 64 * 1024);
    b.follow(copy);
    a.publish(source);
    auto const someIndex = [&]() -> U32 {
      auto const& queue = source->counterNames();
      if (queue.empty() || pick(5) == 0) return queue.nextIndex() + U32(pick(3));
      U32 index = queue.first()->qor_index();
      for (std::size_t steps = pick(queue.size()); steps > 0; --steps)
        index = CounterSource::CounterNamesQueue::next(queue.find(index))->qor_index();
      return index;
    };
    for (int step = 0; step < 200; ++step) {
      switch (pick(9)) {
        case 0:
          source->counterNamesEnq(value());
          break;
        case 1:
        case 2:
          source->counterNamesIs(someIndex(), value());
          break;
        case 3:
          source->counterNamesDel(someIndex());
          break;
        case 4:
          source->counterNamesDeq();
          break;
        case 5:
          source->counterNamesMetadataIs(source->counterNamesMetadata());
          break;
        default: {
          // A few bytes, or none: a stall.
          auto const bytes = a.output();
          std::size_t const n =
              bytes.empty() ? 0 : pick(std::min<std::size_t>(bytes.size(), 40000));
          Bytes const part(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
          a.outputSent(n);
          b.receive(part);
        }
      }
      while (source->counterNames().size() > 12) source->counterNamesDeq();
    }
    source->counterNamesMetadataIs(source->counterNamesMetadata());
    pump(a, b, 1000);
    ASSERT_EQ(held(*copy), held(*source));
    EXPECT_EQ(copy->counterNamesMetadata(), source->counterNamesMetadata());
  }
}

}  // namespace
}  // namespace streamtest
