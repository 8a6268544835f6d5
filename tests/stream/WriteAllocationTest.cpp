// A change that its adapter writes at once allocates nothing.
//
// This file counts the test program's allocations (and so replaces its
// global allocation functions).
#include "../support/Allocations.h"
#include "Pair.h"

namespace streamtest {
namespace {

using supporttest::allocationsOf;

// A member's child adapter without a flow-out (scheduled mode) on an output
// with room writes a number at once, and allocates nothing. Without room it
// takes a flow-out, which shows that the count sees the library.
TEST(WriteAllocationTest, ANumberWrittenAtOnceByAChildAdapterAllocatesNothing) {
  auto status = Qor::makePtr<Event::Status>("status");
  auto const member = status->eventIs("h1");
  auto copy = Qor::makePtr<Event::Status>("status");
  Link a(Link::Side::initiator, "b", 64 * 1024);
  Link b(Link::Side::acceptor, "a");
  b.follow(copy);
  a.publish(status);
  pump(a, b);
  Qor::Entity::AdapterPtr const child = member->qorNboAttrLogSa(Qor::Entity::OutPtr(a.out()));
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->flag(Qor::Flag::scheduled));
  ASSERT_TRUE(a.out()->hasSufficientBuffer());
  // Once, so that the output's buffer has grown to hold a record.
  member->notificationCountIs(1);
  pump(a, b);

  std::size_t const before = a.out()->bytes().size();
  EXPECT_EQ(allocationsOf([&] { member->notificationCountIs(2); }), 0);
  EXPECT_GT(a.out()->bytes().size(), before);
  EXPECT_EQ(allocationsOf([&] { member->actionCountIs(3); }), 0);
  EXPECT_EQ(allocationsOf([&] { member->reactingIs(true); }), 0);
  pump(a, b);
  EXPECT_EQ(dump(*copy), dump(*status));

  status->counterPluginIs("fill")->counterSourcesIs("s")->counterNamesIs(0,
                                                                         std::string(100000, 'x'));
  a.output();  // writes what fits; nothing is sent
  ASSERT_FALSE(a.out()->hasSufficientBuffer());
  ASSERT_TRUE(child->flag(Qor::Flag::scheduled));
  EXPECT_GT(allocationsOf([&] { member->notificationCountIs(4); }), 0);
  pump(a, b);
  EXPECT_EQ(dump(*copy), dump(*status));
}

}  // namespace
}  // namespace streamtest
