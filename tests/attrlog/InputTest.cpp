// Gathering records from bytes split anywhere, and refusing bytes that break
// the format.
#include "Support.h"

namespace attrlogtest {
namespace {

using Qor::EntityId;
using Qor::String8;

// What one record brought. The payload is a copy of its own, so that it can be compared after the
// input has moved on to other records.
struct Received {
  MsgHeader header;
  Bytes payload;
  friend bool operator==(Received const&, Received const&) = default;
};

// Every record whole in `in`, with its payload, read off it.
std::vector<Received> records(Qor::Ptr<In> const& in) {
  // A false nextRecord() means that no further record is whole yet, not that the stream has ended.
  // Calling this again after another receive() therefore gives just the records completed since.
  std::vector<Received> out;
  while (in->nextRecord()) out.push_back({in->header(), copy(in->peek(in->remaining()))});
  return out;
}

// The opening and three records of unlike payloads: a string and a number, a single byte, and
// nothing at all. That makes 8 + 50 + 29 + 28 = 115 bytes.
Bytes threeRecords() {
  auto const out = Qor::makePtr<Out>();
  record(out, {{1, 0}, 136, 1, 0, 0, 0},
         [](auto const& o) { o << String8("Event::Trigger") << 7u; });
  record(out, {{3, 0}, 6, 0, 1, 0, 0}, [](auto const& o) { o << true; });
  record(out, {{5, 2}, -258, 1, 0, 0, 0}, [](auto const&) {});
  return drain(out);
}

TEST(AttrLogInput, RecordsAreTheSameWhereverTheBytesAreSplit) {
  Bytes const stream = threeRecords();
  auto const whole = Qor::makePtr<In>();
  whole->receive(stream);
  std::vector<Received> const expected = records(whole);
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(expected[2].header.attributeId, -258);
  EXPECT_TRUE(expected[2].payload.empty());

  std::span<std::byte const> const all(stream);
  // Both ends are included, so an empty receive() is tried before the stream and after it, as are
  // cuts inside the opening, a length word and a header.
  for (std::size_t at = 0; at <= stream.size(); ++at) {
    auto const in = Qor::makePtr<In>();
    in->receive(all.first(at));
    // Taking records between the two halves makes the input go on from a record it holds in part.
    std::vector<Received> got = records(in);  // those whole so far
    in->receive(all.subspan(at));
    for (auto const& r : records(in)) got.push_back(r);
    EXPECT_EQ(got, expected) << "split at " << at;
  }
  auto const byByte = Qor::makePtr<In>();
  std::vector<Received> got;
  // One byte at a time, each length word and header arrives in as many parts as it can.
  for (std::size_t at = 0; at < stream.size(); ++at) {
    byByte->receive(all.subspan(at, 1));
    for (auto const& r : records(byByte)) got.push_back(r);
  }
  EXPECT_EQ(got, expected);
}

TEST(AttrLogInput, WhatAReaderLeavesIsSkipped) {
  auto const in = Qor::makePtr<In>();
  in->receive(threeRecords());
  ASSERT_TRUE(in->nextRecord());
  EXPECT_EQ(in->nextString(), String8("Event::Trigger"));  // the 7 is left
  // Moving on must not depend on where reading stopped: the four unread bytes of the 7 would
  // otherwise be taken for the start of this record.
  ASSERT_TRUE(in->nextRecord());
  EXPECT_EQ(in->header().entityId, (EntityId{3, 0}));
  EXPECT_TRUE(in->nextbool());
}

// The current record stays as it was, rewrites included, while records many
// times its size arrive behind it; those come out whole, with the stream
// offsets they have.
TEST(AttrLogInput, CurrentRecordStaysWhileMoreArrives) {
  auto const out = Qor::makePtr<Out>();
  record(out, {{3, 0}, 258, 1, 0, 0, 0}, [](auto const& o) { o << Qor::EntityId{7, 0} << 9u; });
  Bytes const first = drain(out);
  // Each of these records takes 28 + 4 + 100000 = 100032 bytes, against 40 for the current one, so
  // the input has to find much more room while a record is being read.
  String8 const large(std::string(100000, 'z'));
  for (int i = 0; i < 3; ++i)
    record(out, {{5, 0}, 263, 1, 0, 0, 0}, [&](auto const& o) { o << large; });
  Bytes const behind = drain(out);

  auto const in = Qor::makePtr<In>();
  in->receive(first);
  ASSERT_TRUE(in->nextRecord());
  EXPECT_EQ(in->nextEntityId(), (EntityId{7, 0}));
  // Replaces the id just read within the record itself, which a later read from the start of the
  // payload shows.
  in->entityIdRewrite({11, 0});
  // 300096 bytes in steps of 4096 take 74 calls, the last with 1088 bytes, hence the smaller of
  // the two counts.
  for (std::size_t at = 0; at < behind.size(); at += 4096)
    in->receive(std::span<std::byte const>(behind).subspan(
        at, std::min<std::size_t>(4096, behind.size() - at)));
  // The current record isn't among those ready.
  EXPECT_EQ(in->recordsReady(), 3u);
  // The read position, just past the id, has outlived the arrivals too.
  EXPECT_EQ(in->nextU32(), 9u);
  // Positions count from the start of the payload, while recordOffset() counts from the start of
  // the stream, opening included, and points at the record's length word.
  in->positionIs(0);
  EXPECT_EQ(in->nextEntityId(), (EntityId{11, 0}));
  EXPECT_EQ(in->recordOffset(), opening.size());

  std::uint64_t offset = first.size();
  // The three records are alike, so the division is exact; they start at 48, 100080 and 200112.
  std::size_t const recordSize = behind.size() / 3;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(in->nextRecord()) << i;
    EXPECT_EQ(in->recordOffset(), offset) << i;
    EXPECT_EQ(in->header().entityId, (EntityId{5, 0})) << i;
    EXPECT_EQ(in->nextString(), large) << i;
    offset += recordSize;
  }
  EXPECT_FALSE(in->nextRecord());
}

TEST(AttrLogInput, SizeAnchorBoundsReadsUntilItGoes) {
  auto const out = Qor::makePtr<Out>();
  record(out, {}, [](auto const& o) { o << 1u << 2u; });
  auto const in = Qor::makePtr<In>();
  in->receive(out->bytes());
  ASSERT_TRUE(in->nextRecord());
  {
    // Allows four bytes from here. The second number is in the record but outside the anchor, so
    // reading it raises. That failed read takes nothing, and once the anchor is destroyed at the
    // end of the block the same number can be read.
    Qor::ConnectionInSizeAnchor const anchor(in, 4);
    EXPECT_EQ(in->nextU32(), 1u);
    EXPECT_NE(badInputOf([&] { in->nextU32(); }).find("passes the value's end"), std::string::npos);
  }
  EXPECT_EQ(in->nextU32(), 2u);
}

TEST(AttrLogInput, LongStringInPiecesIsGatheredWhole) {
  std::string text(3u << 20, '\0');
  // 7 and 26 share no factor, so the letters run through all 26 before repeating, and a piece lost
  // or out of place is likely to show in the comparison.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i * 7 % 26);
  String8 const value(text);
  auto const out = Qor::makePtr<Out>();
  auto const in = Qor::makePtr<In>();
  // With the opening gone, each drain() in the loop yields exactly one record.
  in->receive(drain(out));  // the opening
  // Lives outside the loop, since it carries the pieces gathered so far from one record to the
  // next.
  String8::Iterator gathered;
  auto it = value.begin();
  std::size_t pieces = 0;
  do {
    record(out, {{3, 0}, 263, 1, 0, 0, 0}, [&](auto const& o) { o << it; });
    // Must be asked before drain() empties the output.
    EXPECT_LE(out->bytes().size(), out->maxMessageSize());
    in->receive(drain(out));
    ASSERT_TRUE(in->nextRecord());
    EXPECT_FALSE(gathered.complete());
    // Made anew for each record and gone before the next is asked for, so a piece is held to the
    // payload of its own record.
    Qor::ConnectionInSizeAnchor const anchor(in, in->payloadSize());
    in >> gathered;
    ++pieces;
  } while (it.position() != value.size());
  // More than 90 pieces for 3145728 bytes means under 34953 bytes a piece on average: a long
  // string is cut up although no limit was set here.
  EXPECT_GT(pieces, 90u);
  EXPECT_TRUE(gathered.complete());
  EXPECT_EQ(gathered.position(), 0u);
  EXPECT_EQ(String8(gathered), value);
}

TEST(AttrLogInput, RecordOfTheMostSizeIsGathered) {
  // The frame and the string's length word are taken off, so that the whole record, its own length
  // word included, comes to exactly maxRecordSize.
  std::size_t const size = Qor::NboAttrLog::maxRecordSize - Qor::NboAttrLog::Wire::frameSize - 4;
  auto const out = Qor::makePtr<Out>();
  String8 const value(std::string(size, 'q'));
  record(out, {}, [&](auto const& o) { o << value; });
  auto const in = Qor::makePtr<In>();
  in->receive(drain(out));
  ASSERT_TRUE(in->nextRecord());
  EXPECT_EQ(in->nextString().size(), size);
}

// The stream brings its own opening, because some cases break that very part. The text to look for
// is a part of the message, so a case may leave out the offset.
struct HostileCase {
  char const* what;
  Bytes stream;
  std::function<void(Qor::Ptr<In> const&)> read;  // none: receive() alone raises
  char const* says;
};

// Highest byte first; the cast to a byte keeps the low eight bits of each shift. 25 gives 00 00 00
// 19.
Bytes be32(std::uint32_t value) {
  return {std::byte(value >> 24), std::byte(value >> 16), std::byte(value >> 8), std::byte(value)};
}

// A record holding `payload`, framed by hand.
Bytes framed(Bytes const& payload) {
  // The length leaves out its own four bytes: 22 of header, 2 tokens and the payload.
  return be32(std::uint32_t(24 + payload.size())) +
         hex("00000003 00000000 00000006 01 00000000 00000000 00 01") + payload + hex("03");
}

TEST(AttrLogInput, HostileBytesRaiseBadInput) {
  auto const piece = [](auto const& in) {
    String8::Iterator into;
    in >> into;
  };
  // After the opening (8), the length (4), the header (22) and token 1, a payload starts at byte
  // 35. A whole string is reported with its length word, so 0x64 gives 104, and FFFFFFFF gives
  // 4294967299, which no longer fits 32 bits. A piece is reported by its letters alone, here 9.
  HostileCase const cases[] = {
      {"bad magic", hex("514E4158 00000001"), nullptr, "at byte 0: magic 0x514E4158"},
      {"bad version", hex("514E414C 00000002"), nullptr, "at byte 4: version 2"},
      {"length over the most", opening + hex("04000000"), nullptr,
       "at byte 8: a record length of 67108864, over"},
      {"length of ~4 GiB", opening + hex("FFFFFFFF"), nullptr,
       "at byte 8: a record length of 4294967295, over"},
      {"length shorter than the header", opening + hex("00000005"), nullptr,
       "shorter than its frame"},
      {"no token 1",
       opening + hex("00000018 00000003 00000000 00000006 01 00000000 00000000 00 02 03"), nullptr,
       "at byte 34: token 2 where token 1"},
      {"no token 3",
       opening + hex("00000018 00000003 00000000 00000006 01 00000000 00000000 00 01 01"), nullptr,
       "at byte 35: token 1 where token 3"},
      {"U32 past the end", opening + framed(hex("0102")), [](auto const& in) { in->nextU32(); },
       "at byte 35: a U32 of 4 bytes passes the record's end, 2 bytes on"},
      {"double truncated", opening + framed(hex("01020304050607")),
       [](auto const& in) { in->nextSeconds(); }, "a double of 8 bytes passes"},
      {"entity id truncated", opening + framed(hex("01020304")),
       [](auto const& in) { in->nextEntityId(); }, "an entity id of 8 bytes passes"},
      {"string longer than its record", opening + framed(hex("00000064 616263")),
       [](auto const& in) { in->nextString(); },
       "at byte 35: a string of 104 bytes passes the record's end"},
      {"string of ~4 GiB", opening + framed(hex("FFFFFFFF 61")),
       [](auto const& in) { in->nextString(); }, "a string of 4294967299 bytes passes"},
      {"piece longer than its record", opening + framed(hex("00000009 6162")), piece,
       "a piece of a string of 9 bytes passes"},
      {"empty piece with more to come", opening + framed(hex("80000000")), piece, "an empty piece"},
      {"bool of value 2", opening + framed(hex("02")), [](auto const& in) { in->nextbool(); },
       "a bool of value 2"},
      {"skip past the end", opening + framed(hex("01")), [](auto const& in) { in->nextBytes(2); },
       "a skip of 2"},
      {"no payload section", opening + framed(hex("E5")),
       [](auto const& in) { in->nextPayloadSection(); }, "0xE5 where a payload section opens"},
  };
  for (auto const& c : cases) {
    auto const in = Qor::makePtr<In>();
    std::string const text = badInputOf([&] {
      in->receive(c.stream);
      // Reached without a reader only if receive() failed to raise. ASSERT leaves just the lambda,
      // so the check of the text below still runs and the other cases follow.
      ASSERT_TRUE(c.read) << c.what << ": receive() took the bytes";
      ASSERT_TRUE(in->nextRecord()) << c.what;
      c.read(in);
    });
    EXPECT_NE(text.find(c.says), std::string::npos) << c.what << ": " << text;
  }
}

TEST(AttrLogInput, ClosedAfterBadBytes) {
  auto const in = Qor::makePtr<In>();
  Bytes const good = threeRecords();
  // A length of 1 can't cover a header, and it stands right behind the last good byte, at 115.
  Bytes const stream = good + hex("00000001");
  EXPECT_NE(badInputOf([&] { in->receive(stream); }).find("at byte " + std::to_string(good.size())),
            std::string::npos);
  // Records whole before the bad bytes can still be taken, although the receive() that brought
  // them raised.
  EXPECT_EQ(records(in).size(), 3u);  // those before the bad bytes
  // The record offered here is well formed; it is refused because the input stays closed once it
  // has met bad bytes.
  EXPECT_NE(badInputOf([&] { in->receive(framed(hex("01"))); }).find("input closed"),
            std::string::npos);
}

// A bad byte is named by its offset in the whole stream, however many
// records were handed out before it arrived and however the bytes came.
TEST(AttrLogInput, BadBytesAfterRecordsHandedOutAreNamedByTheirStreamOffset) {
  Bytes const good = threeRecords() + framed(hex("01"));
  Bytes const noToken1 = hex("00000018 00000003 00000000 00000006 01 00000000 00000000 00 02 03");
  // Past the length word and the header: 144 + 4 + 22 = 170.
  std::size_t const token1At = good.size() + 4 + 22;
  for (std::size_t split : {std::size_t(1), std::size_t(5), good.size()}) {
    auto const in = Qor::makePtr<In>();
    std::size_t handedOut = 0;
    std::span<std::byte const> const all(good);
    for (std::size_t at = 0; at < good.size(); at += split) {
      in->receive(all.subspan(at, std::min(split, good.size() - at)));
      // Taking the records at once leaves the input with none of them by the time the bad byte
      // comes, so an offset counted from what it still holds would be too small.
      handedOut += records(in).size();
    }
    EXPECT_EQ(handedOut, 4u) << "split " << split;
    // The length word alone is valid and must pass; the error belongs to the bytes after it.
    in->receive(std::span<std::byte const>(noToken1).first(4));
    std::string const text =
        badInputOf([&] { in->receive(std::span<std::byte const>(noToken1).subspan(4)); });
    EXPECT_NE(text.find("at byte " + std::to_string(token1At) + ": token 2"), std::string::npos)
        << "split " << split << ": " << text;
  }
}

TEST(AttrLogInput, StringGatheredOverTheMostIsRefused) {
  // Pieces of 1 MiB that each say more is to come, past what a string may
  // gather; each record alone is well within its limit.
  std::uint32_t const pieceSize = 1u << 20;
  // Sets the bit for more to come beside the count of 1 MiB, followed by that many zero bytes.
  Bytes const piece =
      framed(be32(pieceSize | Qor::NboAttrLog::Wire::pieceMoreBit) + Bytes(pieceSize));
  auto const in = Qor::makePtr<In>();
  in->receive(opening);
  String8::Iterator gathered;
  std::string text;
  // One pass more than the pieces that fit in the most: the 65th brings the total to 65 * 1048576
  // = 68157440. The loop ends at the first refusal, and its bound ends it if none comes.
  for (std::size_t i = 0; i <= Qor::NboAttrLog::maxRecordSize / pieceSize && text.empty(); ++i) {
    in->receive(piece);
    ASSERT_TRUE(in->nextRecord());
    text = badInputOf([&] { in >> gathered; });
  }
  EXPECT_NE(text.find("a string gathered to 68157440 bytes"), std::string::npos) << text;
}

}  // namespace
}  // namespace attrlogtest
