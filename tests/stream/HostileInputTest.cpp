// Bytes from a peer that means harm: the fuzzer's seed streams are taken
// as the library meant them, and every input that the fuzzer once found to
// break a promise now ends in success or a Qor::Exception.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/Seeds.h"

namespace hostile {
namespace {

// The seeds are what the library writes: a follower ends equal to the
// source, and the read-only publisher refuses every write and changes
// nothing.
TEST(HostileInputTest, TheSeedStreamsAreTakenAsTheLibraryMeantThem) {
  std::vector<Seed> const all = seeds();
  ASSERT_FALSE(all.empty());
  for (Seed const& seed : all) {
    SCOPED_TRACE(seed.name);
    Plan const plan = Plan::of(std::to_integer<std::uint8_t>(seed.input[0]));
    std::span<std::byte const> const stream = std::span<std::byte const>(seed.input).subspan(1);
    if (plan.toPublisher) {
      Verdict const verdict = run(seed.input);
      EXPECT_EQ(verdict.fault, "");
      EXPECT_EQ(!verdict.failure.empty(), seed.refused) << verdict.failure;
      continue;
    }
    Roots copies;
    Verdict verdict;
    {
      Link link(Link::Side::acceptor, "publisher");
      copies.followOn(link, plan.readWrite ? Link::Access::readWrite : Link::Access::readOnly);
      verdict = detail::feed(link, plan, stream);
    }
    EXPECT_EQ(verdict.fault, "");
    EXPECT_EQ(verdict.failure, "");
    EXPECT_EQ(dump(copies), seed.source);
  }
}

// Each file of the cases folder is an input that the fuzzer kept.
TEST(HostileInputTest, TheInputsTheFuzzerFoundEndInSuccessOrAnException) {
  std::size_t count = 0;
  for (auto const& entry : std::filesystem::directory_iterator(EVENT_HOSTILE_CASES)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    std::vector<char> const raw((std::istreambuf_iterator<char>(file)), {});
    Bytes input(raw.size());
    std::transform(raw.begin(), raw.end(), input.begin(), [](char c) { return std::byte(c); });
    EXPECT_EQ(run(input).fault, "");
    ++count;
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
}  // namespace hostile
