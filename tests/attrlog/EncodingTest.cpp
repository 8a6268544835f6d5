// The byte format, pinned by literal bytes, and every value kind read back.
#include "Support.h"

#include <cmath>
#include <limits>

namespace attrlogtest {
namespace {

using Qor::EntityId;
using Qor::String8;
using Section = Out::PayloadSection;
namespace Wire = Qor::NboAttrLog::Wire;

// The record size that leaves room for `bytes` of a string in one piece.
constexpr std::size_t pieceRecord(std::size_t bytes) {
  // With a frame of 28 bytes and a piece header of 4, pieceRecord(2) is 34.
  return Wire::frameSize + Wire::pieceHeaderSize + bytes;
}

TEST(AttrLogEncoding, StreamOpensWithMagicAndVersion) {
  auto const out = Qor::makePtr<Out>();
  EXPECT_EQ(copy(out->bytes()), opening);
}

TEST(AttrLogEncoding, WholeRecordIsLengthHeaderTokensAndPayload) {
  auto const out = Qor::makePtr<Out>();
  // The length 0x19 is 25: a header of 22 bytes (8 + 4 + 1 + 4 + 4 + 1), two tokens and one byte
  // of payload. The value size 9 goes out as given; it isn't worked out from the payload.
  record(out, {{5, 7}, -258, 1, 9, 151, 0}, [](auto const& o) { o << true; });
  EXPECT_EQ(drain(out), opening + hex("00000019"              // the bytes after the length
                                      "00000005 00000007"     // entity id, first word then second
                                      "FFFFFEFE"              // attribute id -258
                                      "01 00000009 00000097"  // flag, value size, creation 151
                                      "00"                    // trailing byte
                                      "01"                    // token 1
                                      "01"                    // the payload: true
                                      "03"));                 // token 3
}

struct ValueCase {
  char const* what;
  std::function<void(Qor::Ptr<Out> const&)> write;
  char const* payload;
};

TEST(AttrLogEncoding, EachValueKindHasItsBytes) {
  String8 const text("xyz");
  ValueCase const cases[] = {
      {"bool false", [](auto const& o) { o << false; }, "00"},
      {"bool true", [](auto const& o) { o << true; }, "01"},
      {"U16", [](auto const& o) { o << static_cast<unsigned short>(0x0102); }, "0102"},
      {"U32", [](auto const& o) { o << 0x01020304u; }, "01020304"},
      {"int", [](auto const& o) { o << -2; }, "FFFFFFFE"},
      {"double", [](auto const& o) { o << 1.0; }, "3FF0000000000000"},
      {"U64", [](auto const& o) { o << 0x0102030405060708ull; }, "0102030405060708"},
      {"whole string", [](auto const& o) { o << String8("ab"); }, "00000002 6162"},
      {"empty string", [](auto const& o) { o << String8(); }, "00000000"},
      {"entity id",
       [](auto const& o) {
         o << EntityId{3, 0x10};
       },
       "00000003 00000010"},
      {"type id", [](auto const& o) { o << Qor::TypeId{"E::T"}; }, "00000004 453A3A54"},
      {"payload section", [](auto const& o) { o->currentPayloadSectionIs(Section::construction); },
       "E3"},
      {"last piece",
       [&](auto const& o) {
         // Writing moves the iterator on, so it needs a named one. All three letters fit in this
         // record, so the top bit of the length word stays clear.
         auto it = text.begin();
         o << it;
       },
       "00000003 78797A"},
      {"piece with more to come",
       [&](auto const& o) {
         // Set while the record is already open, and it still binds: 34 bytes leave room for two
         // of the three letters. The top bit in 80000002 says that more follows, the rest is the
         // count 2.
         o->recordSizeLimitIs(pieceRecord(2));
         auto it = text.begin();
         o << it;
       },
       "80000002 7879"},
  };
  for (auto const& c : cases) {
    // A fresh output for each case, so that the limit one case sets doesn't reach the next and the
    // opening stands before each record.
    auto const out = Qor::makePtr<Out>();
    record(out, {}, c.write);
    Bytes const payload = hex(c.payload);
    Bytes const bytes = drain(out);
    // The 28 are the length word (4), the header (22) and the two tokens. It must hold before the
    // fixed index and the count back from the end below are of use. Byte 11 is the low byte of the
    // length, which is enough while lengths stay under 256.
    ASSERT_EQ(bytes.size(), opening.size() + 28 + payload.size()) << c.what;
    // The length counts the header (22), both tokens and the payload.
    EXPECT_EQ(std::to_integer<std::size_t>(bytes[11]), 24 + payload.size()) << c.what;
    // Token 3 is the last byte, so the payload ends one before the end.
    EXPECT_EQ(Bytes(bytes.end() - 1 - std::ptrdiff_t(payload.size()), bytes.end() - 1), payload)
        << c.what;
  }
}

TEST(AttrLogEncoding, PieceWriterAdvancesPastWhatItWrote) {
  String8 const text("abcdefghij");
  auto const out = Qor::makePtr<Out>();
  out->recordSizeLimitIs(pieceRecord(4));
  auto it = text.begin();
  std::string sent;
  int records = 0;
  // Each pass sends one record, and drain() empties the output, so that the bytes looked at hold
  // the newest record last.
  do {
    record(out, {}, [&](auto const& o) { o << it; });
    ++records;
    Bytes const bytes = drain(out);
    // The letters new in this record are the position less those already gathered: 4 - 0, then 8 -
    // 4, then 10 - 8. The start is worked out once, before the loop adds to `sent`.
    for (auto b = bytes.end() - 1 - std::ptrdiff_t(it.position() - sent.size());
         b != bytes.end() - 1; ++b)
      sent.push_back(char(std::to_integer<int>(*b)));
  } while (it.position() != text.size());
  EXPECT_EQ(sent, "abcdefghij");
  EXPECT_EQ(records, 3);  // four bytes a record
}

TEST(AttrLogEncoding, EveryValueKindComesBack) {
  double const seconds = 1234.5678;
  unsigned long long const reference = 0xFEDCBA9876543210ull;
  String8 const piece("piece");
  auto const out = Qor::makePtr<Out>();
  // The top bit of the id's first word and a negative attribute id would show a sign lost or
  // spread on the way.
  MsgHeader const header{{0x80000001u, 2}, -259, 1, 0, 151, 0};
  record(out, header, [&](auto const& o) {
    // Numbers and bools travel without a mark of their kind, so the reads below must ask for the
    // same kinds in the same order.
    o << true << false << static_cast<unsigned short>(0xBEEF) << 0xDEADBEEFu
      << std::numeric_limits<int>::min() << seconds << reference << String8("whole")
      << EntityId{9, 0xFFFFFFFFu} << Qor::TypeId{"Event::Trigger"};
    o->currentPayloadSectionIs(Section::identity);
    auto it = piece.begin();
    o << it;
  });
  auto const in = Qor::makePtr<In>();
  in->receive(out->bytes());
  ASSERT_TRUE(in->nextRecord());
  EXPECT_EQ(in->header(), header);
  EXPECT_TRUE(in->nextbool());
  EXPECT_FALSE(in->nextbool());
  EXPECT_EQ(in->nextU16(), 0xBEEF);
  EXPECT_EQ(in->nextU32(), 0xDEADBEEFu);
  EXPECT_EQ(in->nextint(), std::numeric_limits<int>::min());
  EXPECT_EQ(in->nextSeconds(), seconds);
  EXPECT_EQ(in->nextU64(), reference);
  EXPECT_EQ(in->nextString(), String8("whole"));
  // Peeking leaves the position alone, so the read after it gives the same id.
  EXPECT_EQ(in->peekEntityId(), (EntityId{9, 0xFFFFFFFFu}));
  EXPECT_EQ(in->nextEntityId(), (EntityId{9, 0xFFFFFFFFu}));
  EXPECT_EQ(in->nextTypeId().fullName, String8("Event::Trigger"));
  EXPECT_EQ(in->nextPayloadSection(), Section::identity);
  Qor::String8::Iterator gathered;
  in >> gathered;
  // Once the last piece is in, the iterator stands at the start of the gathered string, ready to
  // be read from.
  EXPECT_EQ(gathered.position(), 0u);
  EXPECT_EQ(String8(gathered), piece);
  // Token 3 isn't counted in what remains.
  EXPECT_EQ(in->remaining(), 0u);
  EXPECT_FALSE(in->nextRecord());
}

// The second word is the high half, so u64() written as a U64 would put the second word first, the
// reverse of how an id is written to a record.
TEST(AttrLogEncoding, EntityIdTravelsAsOneNumberFirstWordLow) {
  EntityId const id{0x89ABCDEFu, 0x01234567u};
  EXPECT_EQ(id.u64(), 0x0123456789ABCDEFull);
  EXPECT_EQ(EntityId::fromU64(id.u64()), id);
}

}  // namespace
}  // namespace attrlogtest
