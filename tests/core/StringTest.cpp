/*
 * Checks the text types Qor::String8 and Qor::Name and their common base Qor::Text against
 * std::string and an independent hash. Typed tests run the same checks on both types, while the
 * rest mix them, since they convert to and compare with each other. Much turns on
 * Text::shortCapacity: up to that length the bytes lie in the object itself, beyond it in a
 * counted block that copies share, and the values must look the same either way. The last test
 * copies one shared text from several threads with the thread-safe switch on.
 */
#include "Qor/core/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <latch>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Qor/core/Ptr.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// 32-bit FNV-1a, written out here so that the layer's hash is checked against
// something other than itself.
std::uint32_t fnv1a(std::string_view bytes) {
  // With no bytes this start value is the result, so it is also the hash of an empty text.
  std::uint32_t h = 0x811c9dc5u;
  for (char c : bytes) {
    // Without the cast a signed char such as '\xff' would be extended to 0xffffffff and disturb
    // the upper 24 bits as well.
    h ^= static_cast<unsigned char>(c);
    // Unsigned arithmetic wraps modulo 2^32, as the hash requires. For "a": 0x811c9dc5 ^ 0x61 is
    // 0x811c9da4, and the product keeps 0xe40c292c.
    h *= 0x01000193u;
  }
  return h;
}

// Two keys whose FNV-1a hashes are equal (found by a search over "k<number>").
constexpr char const* collidingA = "k261234";
constexpr char const* collidingB = "k32728";

template <class T>
class TextKind : public testing::Test {};
using TextKindTypes = testing::Types<Qor::String8, Qor::Name>;
// Each TYPED_TEST on this suite runs twice, with TypeParam as String8 and then as Name.
TYPED_TEST_SUITE(TextKind, TextKindTypes);

TYPED_TEST(TextKind, ConvertsFromEveryTextForm) {
  std::string const source = "hello, world";
  std::vector<std::pair<char const*, TypeParam>> const made = {
      {"char const*", TypeParam("hello, world")},
      {"std::string", TypeParam(source)},
      {"std::string_view", TypeParam(std::string_view(source))},
      {"String8", TypeParam(Qor::String8(source))},
      {"Name", TypeParam(Qor::Name(source))},
  };
  for (auto const& [from, text] : made) {
    SCOPED_TRACE(from);
    EXPECT_EQ(text.view(), "hello, world"sv);
    EXPECT_EQ(text.size(), source.size());
    EXPECT_EQ(text.str(), source);
    EXPECT_STREQ(text.c_str(), "hello, world");
    // Compares with the one made from the literal, so equality may not depend on the source form.
    EXPECT_EQ(text, made.front().second);
  }
}

TYPED_TEST(TextKind, EveryEmptyTextIsTheSame) {
  std::vector<std::pair<char const*, TypeParam>> const made = {
      {"default", TypeParam()},
      {"empty literal", TypeParam("")},
      {"null pointer", TypeParam(static_cast<char const*>(nullptr))},
      {"empty std::string", TypeParam(std::string())},
      {"empty view", TypeParam(std::string_view())},
  };
  for (auto const& [from, text] : made) {
    SCOPED_TRACE(from);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.size(), 0u);
    EXPECT_TRUE(text.view().empty());
    // Even a text made from a null pointer has to give out a real, NUL-terminated C string; the
    // test stops here if it does not.
    ASSERT_NE(text.c_str(), nullptr);
    EXPECT_STREQ(text.c_str(), "");
    EXPECT_EQ(text.hash(), fnv1a(""));
    EXPECT_EQ(text, TypeParam());
    EXPECT_FALSE(text == TypeParam("x"));
    EXPECT_TRUE(TypeParam() < TypeParam("x"));
  }
}

TYPED_TEST(TextKind, HashIsFnv1aOfTheBytes) {
  // Values worked out by hand from the FNV-1a definition: they are the same on
  // every platform, whatever the width of size_t.
  EXPECT_EQ(TypeParam().hash(), 0x811c9dc5u);
  // A fixed number guards against an error that the layer and fnv1a above might share.
  EXPECT_EQ(TypeParam("a").hash(), 0xe40c292cu);
  EXPECT_EQ(TypeParam("foobar").hash(), 0xbf9cf968u);
  // The s suffix keeps the NUL inside "a\0b", which makes three bytes of it, and the bytes above
  // 0x7f catch a hash that extends the sign.
  for (std::string const& text :
       {"x"s, "Qor"s, "hello, world"s, "a\0b"s, "\xff\x80\x01"s, std::string(1000, 'z')}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TypeParam(text).hash(), fnv1a(text));
    // hashOf works on bare bytes without a text object and must agree with the stored text's hash,
    // or lookups by the two would miss each other.
    EXPECT_EQ(Qor::Text::hashOf(text), fnv1a(text));
    EXPECT_EQ(std::hash<TypeParam>()(TypeParam(text)), std::size_t(fnv1a(text)));
  }
}

// std::string members carry embedded NULs, which a char pointer would cut off. What is expected of
// a and b depends on the list the pair stands in.
struct Comparison {
  std::string a;
  std::string b;
};

TEST(Text, EqualityIsByteForByte) {
  std::vector<Comparison> const equal = {{"", ""},
                                         {"a", "a"},
                                         {"Name", "Name"},
                                         {"a\0b"s, "a\0b"s},
                                         {std::string(300, 'q'), std::string(300, 'q')}};
  // Pairs such as "a\0" and "a" differ in length alone and would look equal to a comparison that
  // stops at the first NUL.
  std::vector<Comparison> const different =
      {
          {"a", "A"},
          {"Name", "name"},
          {"abc", "abd"},
          {"abc", "abcd"},
          {"", "a"},
          {"a\0b"s, "a\0c"s},
          {"a\0"s, "a"},
          {"\x80", "\x7f"},
          {collidingA, collidingB},  // equal hashes, different bytes
      };
  // Makes sure the collision is real before the loop relies on it; otherwise that pair would test
  // nothing special.
  ASSERT_EQ(fnv1a(collidingA), fnv1a(collidingB));
  for (auto const& [a, b] : equal) {
    SCOPED_TRACE(a);
    EXPECT_TRUE(Qor::String8(a) == Qor::String8(b));
    EXPECT_TRUE(Qor::Name(a) == Qor::String8(b));
    EXPECT_FALSE(Qor::String8(a) < Qor::String8(b));
  }
  for (auto const& [a, b] : different) {
    SCOPED_TRACE(a + " / " + b);
    EXPECT_FALSE(Qor::String8(a) == Qor::String8(b));
    // Sides and types are swapped here, so that comparing a Name with a String8 is covered in both
    // directions.
    EXPECT_FALSE(Qor::String8(b) == Qor::Name(a));
    EXPECT_TRUE(Qor::String8(a) != Qor::String8(b));
  }
}

TEST(Text, OrderIsByUnsignedBytes) {
  // As signed chars "\x80" would be -128 and sort before "\x7f". The colliding pair is ordered by
  // its second byte, '2' before '3', although the first of the two is longer.
  std::vector<Comparison> const ascending = {
      {"", "a"},        {"a", "b"},       {"A", "a"},       {"ab", "abc"}, {"abc", "abd"},
      {"a\0"s, "a\1"s}, {"\x7f", "\x80"}, {"\x01", "\xff"}, {"Z", "a"},    {collidingA, collidingB},
  };
  for (auto const& [a, b] : ascending) {
    SCOPED_TRACE(a + " / " + b);
    EXPECT_TRUE(Qor::String8(a) < Qor::String8(b));
    EXPECT_FALSE(Qor::String8(b) < Qor::String8(a));
    EXPECT_TRUE(Qor::Name(b) > Qor::Name(a));
    EXPECT_FALSE(Qor::Name(a) > Qor::Name(b));
  }

  // Sorting agrees with std::string's order, bytes above 0x7f included.
  std::mt19937 random(7);
  // Lengths from 0 to 6 make empty texts and shared beginnings likely among 500 strings. The
  // generator has a fixed seed, so a failure can be repeated.
  std::uniform_int_distribution<int> length(0, 6);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::string> plain;
  for (int i = 0; i < 500; ++i) {
    std::string s;
    for (int n = length(random); n > 0; --n) s.push_back(static_cast<char>(byte(random)));
    plain.push_back(s);
  }
  // Filled before either vector is sorted, so the texts go through their own operator< from the
  // same unsorted order. Duplicates do no harm, as equal values are interchangeable in the
  // comparison below.
  std::vector<Qor::String8> texts(plain.begin(), plain.end());
  std::sort(plain.begin(), plain.end());
  std::sort(texts.begin(), texts.end());
  ASSERT_EQ(texts.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(texts[i].view(), plain[i]) << i;
}

TEST(Text, CopiesShareOneBlock) {
  std::string const source = "a shared text, too long to be kept in the text itself";
  // A shorter text would keep its bytes in each object, and the equal data() pointers expected
  // below would not come about.
  ASSERT_GT(source.size(), Qor::Text::shortCapacity);
  std::vector<Qor::String8> copies;
  {
    Qor::String8 const original(source);
    // The text has bytes of its own, so it does not depend on source staying alive.
    EXPECT_NE(static_cast<void const*>(original.data()), static_cast<void const*>(source.data()));
    Qor::Name const name = original;
    Qor::String8 const back = name;
    Qor::String8 assigned;
    assigned = back;
    for (Qor::Text const* t : std::initializer_list<Qor::Text const*>{&name, &back, &assigned})
      EXPECT_EQ(t->data(), original.data());
    copies.push_back(original);
    // Goes back from Name to String8, which must pass on the same block rather than copy the
    // bytes.
    copies.push_back(name);
  }
  // The block outlives the text it was made for.
  EXPECT_EQ(copies[0].view(), source);
  EXPECT_EQ(copies[0].data(), copies[1].data());

  Qor::String8 moved = std::move(copies[0]);
  // The same address as before the move: the block changed hands and nothing was copied.
  EXPECT_EQ(moved.data(), copies[1].data());
  EXPECT_TRUE(copies[0].empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
}

// Texts of every length around the longest kept in the object itself: each
// copy, move and assignment keeps the bytes, the NUL after them and the hash,
// whichever form the text takes.
TEST(Text, EveryLengthKeepsItsBytesAndHash) {
  // Runs from the empty text to well past twice the short capacity, so the step from shortCapacity
  // to shortCapacity + 1, where the form changes, is crossed on the way.
  for (std::size_t length = 0; length <= 2 * Qor::Text::shortCapacity + 2; ++length) {
    std::string bytes;
    // Neighbouring bytes differ, with 'z' followed by 'a' again, so a lost or shifted byte shows.
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    SCOPED_TRACE(length);
    std::vector<Qor::String8> held;
    {
      Qor::String8 const original(bytes);
      Qor::Name const copy = original;
      // Starts out with a block so that the assignment has to replace one, at short lengths by a
      // text kept in the object.
      Qor::String8 assigned("something else altogether, long enough for a block");
      assigned = copy;
      Qor::String8 source = assigned;
      Qor::String8 const moved = std::move(source);
      EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
      EXPECT_EQ(source.hash(), fnv1a(""));
      EXPECT_STREQ(source.c_str(), "");
      for (Qor::Text const* t :
           std::initializer_list<Qor::Text const*>{&original, &copy, &assigned, &moved}) {
        EXPECT_EQ(t->view(), bytes);
        EXPECT_EQ(t->size(), length);
        EXPECT_EQ(t->c_str()[length], '\0');
        EXPECT_EQ(t->hash(), fnv1a(bytes));
        EXPECT_EQ(*t, original);
        EXPECT_EQ(t->empty(), length == 0);
      }
      // One entry comes from a move and one from the first text; both must still be whole after
      // the block has destroyed their sources.
      held.push_back(moved);
      held.push_back(original);
    }
    // The copies outlive the texts they were taken from.
    for (Qor::String8 const& text : held) {
      EXPECT_EQ(text.view(), bytes);
      EXPECT_EQ(text.hash(), fnv1a(bytes));
    }
    // A text one byte shorter or longer differs, across the change of form too.
    EXPECT_FALSE(held[0] == Qor::String8(bytes + "z"));
    // The empty text has no shorter neighbour, and length - 1 would wrap round to a huge size_t.
    if (length > 0) {
      EXPECT_FALSE(held[0] == Qor::String8(bytes.substr(0, length - 1)));
    }
  }
}

// Swapping exchanges values whatever the form of each.
TEST(Text, SwapExchangesEitherForm) {
  std::string const shortText = "short";
  std::string const longText = "a text long enough to need a block of its own";
  // The two forms are what this test is about, so it stops if a changed shortCapacity puts both
  // texts in the same one.
  ASSERT_LE(shortText.size(), Qor::Text::shortCapacity);
  ASSERT_GT(longText.size(), Qor::Text::shortCapacity);
  // Covers short with long in both orders, two short texts, and an empty one against a block.
  std::vector<Comparison> const pairs = {
      {shortText, longText}, {longText, shortText}, {shortText, "other"}, {"", longText}};
  for (auto const& [a, b] : pairs) {
    SCOPED_TRACE(a + " / " + b);
    Qor::String8 first(a);
    Qor::String8 second(b);
    first.swap(second);
    EXPECT_EQ(first.view(), b);
    EXPECT_EQ(second.view(), a);
    // The hash must travel with the bytes; one left behind would still belong to the other value.
    EXPECT_EQ(first.hash(), fnv1a(b));
    EXPECT_EQ(second.hash(), fnv1a(a));
  }
}

TEST(Text, BytesRoundTripWhateverTheyAre) {
  // The suffix keeps all 19 bytes, five of them NUL, at the start, in a row and at the end.
  std::string withNuls("\0head\0middle\0\0tail\0"s);
  // 6 MiB, filled below with pseudo-random bytes, NULs and values above 0x7f among them.
  std::string large(6u << 20, '\0');
  std::mt19937 random(11);
  for (char& c : large) c = static_cast<char>(random());
  for (std::string const* bytes : {&withNuls, &large}) {
    SCOPED_TRACE(bytes->size());
    Qor::String8 const text(*bytes);
    ASSERT_EQ(text.size(), bytes->size());
    EXPECT_TRUE(text.view() == *bytes);
    EXPECT_TRUE(text.str() == *bytes);
    EXPECT_EQ(text.c_str()[text.size()], '\0');  // a NUL follows the bytes
    EXPECT_EQ(text.hash(), fnv1a(*bytes));
    Qor::Name const name(text.view());
    EXPECT_EQ(name, text);
    EXPECT_FALSE(text == Qor::String8(bytes->substr(0, bytes->size() - 1)));
    // Built from pointer and length, so the NULs inside do not end it as they would a C string.
    Qor::String8 const again(std::string_view(text.data(), text.size()));
    EXPECT_EQ(again, text);
  }
  // A plain C text ends at its first NUL.
  EXPECT_EQ(Qor::String8(withNuls.c_str() + 1).view(), "head"sv);
}

TEST(Text, PositionKeepsTheValueItWasTakenFrom) {
  Qor::String8 value("first value");
  Qor::String8::IteratorConst position = value.begin();
  // Skips "first " and stands at the v of "value".
  position += 6;
  value = Qor::String8("second");  // the owner stores a new value
  // Had the position followed its owner, it would now stand at offset 6 of the six bytes of
  // "second" and nothing would be left.
  EXPECT_EQ(position.rest(), "value"sv);
  EXPECT_EQ(Qor::String8(position).view(), "value"sv);
  // 6 + 10 is beyond the 11 bytes of the value; the rest must then be empty instead of reaching
  // outside it.
  position += 10;  // past the end
  EXPECT_TRUE(position.rest().empty());
}

TEST(Text, PiecesGatherUntilTheLast) {
  Qor::String8::Iterator gathering;
  // The flag tells whether this piece is the last; until one comes with true, the bytes are
  // gathered and not yet given out as a value.
  gathering.pieceIs("ab", false);
  gathering.pieceIs("cd", false);
  EXPECT_FALSE(gathering.complete());
  EXPECT_EQ(gathering.position(), 4u);  // the bytes so far, never 0 before the end
  // An unfinished value reads as empty, so nobody sees "abcd" as if it were the whole text.
  EXPECT_TRUE(Qor::String8(gathering).empty());
  gathering.pieceIs("e", true);
  EXPECT_TRUE(gathering.complete());
  // Back from 4 to 0 once the last piece is in, which tells a finished value from one still
  // gathering.
  EXPECT_EQ(gathering.position(), 0u);
  EXPECT_EQ(Qor::String8(gathering).view(), "abcde"sv);
  // A piece after the last begins a new value.
  gathering.pieceIs("x", true);
  EXPECT_EQ(Qor::String8(gathering).view(), "x"sv);
}

// Text counts under the thread-safe switch, as with counted objects.
class ThreadSafeText : public testing::Test {
 protected:
  // The switch is static, so it must be on before the text is shared and go off after the workers
  // have been joined.
  void SetUp() override { Qor::VFPtrInterface::enableThreadSafePointers = true; }
  void TearDown() override { Qor::VFPtrInterface::enableThreadSafePointers = false; }
};

TEST_F(ThreadSafeText, ConcurrentCopiesLeaveTheTextIntact) {
  constexpr int threads = 8;
  // Longer than the text that the swap test asserts to need a block, so all copies below meet on
  // the count of one block.
  Qor::String8 const shared(std::string(64, 's'));
  std::latch start(threads);
  std::vector<std::thread> workers;
  // One slot per worker, so no two threads write the same element; the results are read after the
  // join.
  std::vector<int> intact(threads, 0);
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop goes on changing it while the worker runs.
    workers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < 2000; ++round) {
        // Twenty copies and a Name come and go each round. A count that lost an update could free
        // the block early, and the comparison may then see other bytes.
        std::vector<Qor::String8> copies(20, shared);
        Qor::Name const name = copies.back();
        intact[std::size_t(t)] += name.view() == shared.view() ? 1 : 0;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (int count : intact) EXPECT_EQ(count, 2000);
  // The original must still be readable after 8 * 2000 rounds of copies have been dropped.
  EXPECT_EQ(shared.view(), std::string(64, 's'));
}

}  // namespace
