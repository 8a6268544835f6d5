// What the output lets reach the peer, and how it answers for its room.
#include "Support.h"

namespace attrlogtest {
namespace {

using Qor::String8;
namespace Wire = Qor::NboAttrLog::Wire;

// Raises RangeException, or fails the test.
void refused(std::function<void()> const& action) { EXPECT_THROW(action(), Qor::RangeException); }

// Ways to leave a record without token 3 behind it. Each uses entity id 9, which must not turn up
// when the bytes are read back.
struct UnfinishedCase {
  char const* what;
  std::function<void(Qor::Ptr<Out> const&)> leave;  // begins a record and leaves it unfinished
};

TEST(AttrLogOutput, UnfinishedRecordNeverReachesTheBytes) {
  UnfinishedCase const cases[] = {
      {"aborted",
       [](auto const& out) {
         out->nextHeaderIs({{9, 0}, 258, 1, 0, 0, 0});
         out << Token::payloadBegins << 1u;
         out->abortRecord();
       }},
      {"followed by another header",
       [](auto const& out) {
         out->nextHeaderIs({{9, 0}, 258, 1, 0, 0, 0});
         out << Token::payloadBegins << 1u;
         // A new header drops the record still open, and the one it begins is left open in turn.
         out->nextHeaderIs({{9, 0}, 258, 1, 0, 0, 0});
       }},
      {"only begun",
       [](auto const& out) {
         out->nextHeaderIs({{9, 0}, 258, 1, 0, 0, 0});
         out << Token::payloadBegins << 1u;
       }},
      {"a value before token 1",
       [](auto const& out) {
         out->nextHeaderIs({{9, 0}, 258, 1, 0, 0, 0});
         // The refused write drops the record as well, so no abortRecord() is needed after it.
         refused([&] { out << 1u; });
       }},
      {"a value over the record's limit",
       [](auto const& out) {
         out->recordSizeLimitIs(64);
         out->nextHeaderIs({{9, 0}, 258, 1, 0, 0, 0});
         out << Token::payloadBegins;
         // 28 + 4 + 40 = 72 bytes, over the limit of 64.
         refused([&] { out << String8(std::string(40, 'x')); });
       }},
  };
  for (auto const& c : cases) {
    auto const out = Qor::makePtr<Out>();
    // A finished record goes first, to show that dropping a later one takes nothing of it along.
    record(out, {{3, 0}, 6, 0, 1, 0, 0}, [](auto const& o) { o << true; });
    Bytes const before = copy(out->bytes());
    c.leave(out);
    EXPECT_EQ(copy(out->bytes()), before) << c.what;
    // A record finished afterwards follows the first directly.
    out->recordSizeLimitIs(Qor::NboAttrLog::maxRecordSize);
    // Its header also clears away whatever a case left open, so no case has to tidy up.
    record(out, {{5, 0}, 6, 0, 1, 0, 0}, [](auto const& o) { o << false; });
    auto const in = Qor::makePtr<In>();
    in->receive(out->bytes());
    ASSERT_TRUE(in->nextRecord()) << c.what;
    EXPECT_EQ(in->header().entityId.first, 3u) << c.what;
    ASSERT_TRUE(in->nextRecord()) << c.what;
    EXPECT_EQ(in->header().entityId.first, 5u) << c.what;
    EXPECT_FALSE(in->nextRecord()) << c.what;
  }
}

TEST(AttrLogOutput, MisuseIsRefused) {
  auto const out = Qor::makePtr<Out>();
  String8 const text("abc");
  auto it = text.begin();
  refused([&] { out << 1u; });                 // no record
  refused([&] { out << it; });                 // no record
  refused([&] { out << Token::recordEnds; });  // no record
  refused([&] { out << Token::payloadBegins; });
  refused([&] { out->consumed(out->bytes().size() + 1); });
  // This and the next are one step outside the range on either side; the upper bound itself is
  // accepted.
  refused([&] { out->recordSizeLimitIs(Out::minRecordSizeLimit - 1); });
  refused([&] { out->recordSizeLimitIs(Qor::NboAttrLog::maxRecordSize + 1); });
  out->nextHeaderIs({});
  // The misuse costs the open record: none is open afterwards, and its header never shows in the
  // bytes.
  refused([&] { out->currentPayloadSectionIs(Out::PayloadSection::type); });  // before token 1
  EXPECT_FALSE(out->recordOpen());
  EXPECT_EQ(copy(out->bytes()), opening);
  // A refused write leaves the iterator in place, so the caller can offer the same piece again.
  EXPECT_EQ(it.position(), 0u);
}

TEST(AttrLogOutput, RecordLimitCountsTheWholeRecord) {
  std::size_t const limit = 100;
  // 100 - 28 - 4 = 68 letters fit.
  std::size_t const fits = limit - Wire::frameSize - 4;  // a whole string's length word
  for (std::size_t size : {fits, fits + 1}) {
    auto const out = Qor::makePtr<Out>();
    out->recordSizeLimitIs(limit);
    out->nextHeaderIs({});
    out << Token::payloadBegins;
    if (size == fits) {
      out << String8(std::string(size, 'x')) << Token::recordEnds;
      EXPECT_EQ(out->bytes().size(), opening.size() + limit);
    } else {
      // 69 letters would make 101 bytes with token 3. The refusal comes at the string, not at the
      // token, so the room for token 3 is counted from the start.
      refused([&] { out << String8(std::string(size, 'x')); });
      EXPECT_EQ(copy(out->bytes()), opening);
    }
  }
}

TEST(AttrLogOutput, RecordOverTheMostIsRefusedAndDropped) {
  auto const out = Qor::makePtr<Out>(Out::defaultCapacity);
  // One letter more than a record of the most size can hold.
  String8 const big(std::string(Qor::NboAttrLog::maxRecordSize - Wire::frameSize - 4 + 1, 'x'));
  out->nextHeaderIs({});
  out << Token::payloadBegins;
  refused([&] { out << big; });
  EXPECT_FALSE(out->recordOpen());
  EXPECT_EQ(copy(out->bytes()), opening);
  // The dropped record gives back all its room; just the opening still counts.
  EXPECT_EQ(out->freeBytes(), Out::defaultCapacity - opening.size());
}

TEST(AttrLogOutput, RecordBegunIsTakenWholePastTheCapacity) {
  std::size_t const capacity = 64 * 1024;
  auto const out = Qor::makePtr<Out>(capacity);
  // The capacity doesn't bound a record already begun; the record size limit does. A caller
  // therefore has to ask for room before beginning one.
  record(out, {}, [&](auto const& o) { o << String8(std::string(2 * capacity, 'x')); });
  EXPECT_EQ(out->bytes().size(), opening.size() + Wire::frameSize + 4 + 2 * capacity);
  // 131112 bytes are held against a capacity of 65536, and the free count stops at 0 instead of
  // going below it.
  EXPECT_EQ(out->freeBytes(), 0u);
  EXPECT_FALSE(out->hasSufficientBuffer());
  out->consumed(out->bytes().size());
  EXPECT_EQ(out->freeBytes(), capacity);
}

TEST(AttrLogOutput, SufficientBufferWhileAmpleSpaceIsFree) {
  EXPECT_EQ(Qor::NboAttrLog::ampleSpace, 49152u);
  std::size_t const capacity = 64 * 1024;
  // A string record that leaves exactly the ample space free.
  std::size_t const exact =
      capacity - opening.size() - Qor::NboAttrLog::ampleSpace - Wire::frameSize - 4;
  struct Case {
    std::size_t size;
    bool sufficient;
  } const cases[] = {{exact - 1, true}, {exact, true}, {exact + 1, false}};
  // `exact` is 65536 - 8 - 49152 - 28 - 4 = 16344 letters. They leave 49152 bytes free, which
  // still suffices; one letter more leaves 49151, which doesn't.
  for (auto const& c : cases) {
    auto const out = Qor::makePtr<Out>(capacity);
    EXPECT_TRUE(out->hasSufficientBuffer());
    record(out, {}, [&](auto const& o) { o << String8(std::string(c.size, 'x')); });
    EXPECT_EQ(out->hasSufficientBuffer(), c.sufficient) << c.size;
    // Sending just the opening frees 8 bytes, enough to bring 49151 back over the mark.
    out->consumed(opening.size());
    EXPECT_TRUE(out->hasSufficientBuffer()) << c.size;
  }
  // An open record holds its room as well; it lacks token 3 still.
  auto const out = Qor::makePtr<Out>(capacity);
  out->nextHeaderIs({});
  // Without token 3 the record is a byte short of its full frame, so it takes two letters over
  // `exact`, not one, to leave 49151 free.
  out << Token::payloadBegins << String8(std::string(exact + 2, 'x'));
  EXPECT_FALSE(out->hasSufficientBuffer());
  out->abortRecord();
  EXPECT_TRUE(out->hasSufficientBuffer());
}

TEST(AttrLogOutput, BytesAreSentInAnyCounts) {
  auto const out = Qor::makePtr<Out>();
  Bytes expected = copy(out->bytes());
  for (unsigned i = 0; i < 200; ++i) {
    record(out, {{2 * i + 1, 0}, 259, 0, 4, 0, 0}, [&](auto const& o) { o << i; });
  }
  expected = copy(out->bytes());
  Bytes sent;
  // The step runs 1, 4, 13, 40, 24, 73 and so on, staying within 1 to 97. It is never 0, so the
  // loop ends, and it cuts the records of 32 bytes at changing places.
  for (std::size_t step = 1; !out->bytes().empty(); step = step * 3 % 97 + 1) {
    std::size_t const count = std::min(step, out->bytes().size());
    // Copied before consumed() gives these bytes up.
    Bytes const part = copy(out->bytes().first(count));
    sent.insert(sent.end(), part.begin(), part.end());
    out->consumed(count);
  }
  EXPECT_EQ(sent, expected);
  auto const in = Qor::makePtr<In>();
  in->receive(sent);
  for (unsigned i = 0; i < 200; ++i) {
    ASSERT_TRUE(in->nextRecord());
    EXPECT_EQ(in->nextU32(), i);
  }
}

}  // namespace
}  // namespace attrlogtest
