// A copy that may write announces again a member that the publisher holds,
// while a change of the publisher's own to that member crosses the
// announcement: the announcement carries no change of the copy's, and the
// publisher's change holds at both ends.
#include <functional>
#include <string>

#include "Records.h"

namespace streamtest {
namespace {

using namespace Event;

constexpr std::size_t smallOutput = 64 * 1024;

std::vector<std::byte> heldBack(Link& link) {
  std::span<std::byte const> const bytes = link.output();
  std::vector<std::byte> held(bytes.begin(), bytes.end());
  link.outputSent(held.size());
  return held;
}

TEST(AnnouncementCrossing, APublishersChangeThatCrossesTheCopysAnnouncementHolds) {
  struct Case {
    char const* what;
    std::function<void(Model&)> make, change, announce;
    std::function<bool(Model const&)> changed;
  };
  Case const cases[] = {
      {"a handler", [](Model& m) { addHandler(*m.config, "h", "run"); },
       [](Model& m) { m.config->event("h")->ipIs(true); },
       [](Model& m) { m.config->eventNotify("h"); },
       [](Model const& m) { return m.config->event("h") && m.config->event("h")->ip(); }},
      {"a status", [](Model& m) { m.status->eventIs("h"); },
       [](Model& m) { m.status->event("h")->notificationCountIs(7); },
       [](Model& m) { m.status->eventNotify("h"); },
       [](Model const& m) {
         return m.status->event("h") && m.status->event("h")->notificationCount() == 7;
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Model source, copy;
    Link a(Link::Side::initiator, "follower", smallOutput);
    Link b(Link::Side::acceptor, "publisher", smallOutput);
    for (Ptr<Qor::Entity> const& root :
         {Ptr<Qor::Entity>(copy.status), Ptr<Qor::Entity>(copy.config)})
      b.follow(root, Access::readWrite);
    for (Ptr<Qor::Entity> const& root :
         {Ptr<Qor::Entity>(source.status), Ptr<Qor::Entity>(source.config)})
      a.publish(root, Access::readWrite);
    c.make(source);
    pump(a, b);
    // The publisher's output has no room: its change waits in a flow-out,
    // which sends it as a change of its own.
    for (int i = 0; i < 8; ++i)
      addHandler(*source.config, "f" + std::to_string(i), textOf(3000, unsigned(i)));
    c.change(source);
    c.announce(copy);
    // The publisher's stream arrives whole before the announcement does.
    std::vector<std::byte> const announcement = heldBack(b);
    ASSERT_FALSE(announcement.empty());
    for (std::vector<std::byte> bytes = heldBack(a); !bytes.empty(); bytes = heldBack(a))
      b.receive(bytes);
    a.receive(announcement);
    pump(a, b);
    EXPECT_FALSE(a.closed());
    EXPECT_FALSE(b.closed());
    EXPECT_TRUE(c.changed(source));
    EXPECT_TRUE(c.changed(copy));
    EXPECT_EQ(source.dumpAll(), copy.dumpAll());
  }
}

}  // namespace
}  // namespace streamtest
