// What a peer may not do with the ids of a link, even where it may write:
// announce a member under an id that isn't one of its own or that names
// another entity, release what this end introduced, or have a copy followed
// after its entity went elsewhere.
#include <functional>
#include <string>

#include "Records.h"

namespace streamtest {
namespace {

using namespace Event;

EntityId idOn(Qor::Entity const& entity, Link const& link) {
  Qor::Entity::AdapterPtr const adapter = entity.qorNboAttrLogSa(Qor::Entity::OutPtr(link.out()));
  return adapter ? adapter->entityId() : EntityId{};
}

// The text of the BadInputException that `action` raises, or "" if none.
std::string badInputOf(std::function<void()> const& action) {
  try {
    action();
  } catch (Qor::BadInputException const& failure) {
    return failure.what();
  }
  return "";
}

// A Status that the peer may write and Plugins that it may only read,
// published by `a` (the initiator: ids 3, 7, 11, ...) and followed at `b`.
struct Published {
  Published() {
    status->eventIs("e1");
    plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("p", status->counterPluginIs("snmp")));
    b.follow(statusCopy, Access::readWrite);
    b.follow(pluginsCopy);
    a.publish(status, Access::readWrite);
    a.publish(plugins);
    pump(a, b);
  }
  // A member-creation record of the status's `event`, as the peer sends it.
  Bytes announcement(char const* key, EntityId const& child) const {
    EntityId const owner = idOn(*status, a);
    return handMade([&](Peer& peer) { peer.member(owner, 258, key, child); });
  }
  Bytes release(EntityId const& id) const {
    return handMade([&](Peer& peer) { peer.record(id, AttrId::release); });
  }

  Qor::Ptr<Status> status = Qor::makePtr<Status>("status");
  Qor::Ptr<Plugins> plugins = Qor::makePtr<Plugins>("plugins");
  Qor::Ptr<Status> statusCopy = Qor::makePtr<Status>("status");
  Qor::Ptr<Plugins> pluginsCopy = Qor::makePtr<Plugins>("plugins");
  Link a{Link::Side::initiator, "b"};
  Link b{Link::Side::acceptor, "a"};
};

// A member is bound only under an id of the peer's own set that names no
// other entity on the link, or under the id that it has already. Binding it
// anywhere else would take the id from whatever held it, even a root that
// the peer may only read.
TEST(PeerTrust, AMemberIsBoundOnlyUnderAnIdThatIsThePeersOwn) {
  struct Case {
    char const* what;
    char const* key;
    std::function<EntityId(Published const&)> child;
    bool refused;
  };
  Case const cases[] = {
      {"an even id", "e9",
       [](auto const&) {
         return EntityId{8, 0};
       },
       true},
      {"the reserved id 1", "e9",
       [](auto const&) {
         return EntityId{1, 0};
       },
       true},
      {"the id of a root the peer may only read", "e9",
       [](Published const& p) { return idOn(*p.plugins, p.a); }, true},
      {"the id of the owner", "e9", [](Published const& p) { return idOn(*p.status, p.a); }, true},
      {"the id of another member", "e9",
       [](Published const& p) { return idOn(*p.status->event("e1"), p.a); }, true},
      {"an id of the receiver's set that it never handed out", "e9",
       [](auto const&) {
         return EntityId{4 * 1000 + 3, 0};
       },
       true},
      {"a fresh id of the peer's set", "e9",
       [](auto const&) {
         return EntityId{4 * 1000 + 5, 0};
       },
       false},
      {"the id that the member has", "e1",
       [](Published const& p) { return idOn(*p.status->event("e1"), p.a); }, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Published p;
    EntityId const pluginsId = idOn(*p.plugins, p.a);
    EntityId const child = c.child(p);
    std::string const refusal = badInputOf([&] { p.a.receive(p.announcement(c.key, child)); });
    if (c.refused) {
      EXPECT_NE(refusal.find("announced under an id that isn't its own"), std::string::npos)
          << refusal;
      EXPECT_NE(refusal.find("in a record of event (258)"), std::string::npos) << refusal;
      EXPECT_TRUE(p.a.closed());
      continue;
    }
    EXPECT_EQ(refusal, "");
    Qor::Ptr<EventStatus> const member = p.status->event(c.key);
    ASSERT_TRUE(member);
    EXPECT_EQ(idOn(*member, p.a), child);
    EXPECT_EQ(p.a.demuxer()->adapter(child)->qorNotifierEntity(), member.ptr());
    EXPECT_EQ(p.a.demuxer()->adapter(pluginsId)->qorNotifierEntity(), p.plugins.ptr());
    // The link goes on carrying the publisher's changes.
    p.plugins->pluginDel("p");
    pump(p.a, p.b);
    EXPECT_EQ(dump(*p.pluginsCopy), dump(*p.plugins));
  }
}

// A release lets go of what the peer introduced; one that names an entity
// of this end would detach it, and is bad input.
TEST(PeerTrust, APeerReleasesOnlyWhatItIntroduced) {
  struct Case {
    char const* what;
    std::function<EntityId(Published&)> id;
    bool refused;
  };
  Case const cases[] = {
      {"a root that the peer may write", [](Published& p) { return idOn(*p.status, p.a); }, true},
      {"a member of that root", [](Published& p) { return idOn(*p.status->event("e1"), p.a); },
       true},
      {"an entity that the peer sent whole",
       [](Published& p) {
         p.b.publish(Qor::makePtr<Trigger>("trigger"));
         pump(p.a, p.b);
         EXPECT_TRUE(p.a.received("trigger"));
         return idOn(*p.a.received("trigger"), p.a);
       },
       false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Published p;
    EntityId const id = c.id(p);
    Qor::Ptr<Qor::StreamAdapter> const before = p.a.demuxer()->adapter(id);
    ASSERT_TRUE(before);
    std::string const refusal = badInputOf([&] { p.a.receive(p.release(id)); });
    if (c.refused) {
      EXPECT_NE(refusal.find("which this end introduced"), std::string::npos) << refusal;
      EXPECT_TRUE(p.a.closed());
      continue;
    }
    EXPECT_EQ(refusal, "");
    EXPECT_FALSE(p.a.demuxer()->adapter(id));
    EXPECT_FALSE(p.a.received("trigger"));
    EXPECT_EQ(p.a.demuxer()->adapter(idOn(*p.status, p.a))->qorNotifierEntity(), p.status.ptr());
  }
}

// A copy is followed before its peer's entity arrives: one that arrived
// already is held as the peer's own and never brought in line with the copy.
TEST(PeerTrust, AFollowAfterThePeersEntityArrivedIsRefusedNamingThePeer) {
  struct Case {
    char const* what;
    std::function<Qor::Ptr<Qor::Entity>()> copy;
    bool refused;
  };
  Case const cases[] = {
      {"the class and name that arrived", [] { return Qor::makePtr<Trigger>("t"); }, true},
      {"another name", [] { return Qor::makePtr<Trigger>("u"); }, false},
      {"another class of that name", [] { return Qor::makePtr<Config>("t"); }, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const trigger = Qor::makePtr<Trigger>("t");
    trigger->genIdIs(4);
    Link a(Link::Side::initiator, "the copy");
    Link b(Link::Side::acceptor, "the source");
    a.publish(trigger);
    pump(a, b);
    ASSERT_TRUE(b.received("t"));

    Qor::Ptr<Qor::Entity> const copy = c.copy();
    std::string refusal;
    try {
      b.follow(copy);
    } catch (Qor::RangeException const& failure) {
      refusal = failure.what();
    }
    EXPECT_EQ(refusal.empty(), !c.refused) << refusal;
    if (c.refused) {
      EXPECT_NE(refusal.find("from the source"), std::string::npos) << refusal;
    }
    EXPECT_FALSE(b.closed());
    // The peer's entity stays held and goes on following its source.
    trigger->genIdIs(5);
    pump(a, b);
    ASSERT_TRUE(b.received("t"));
    EXPECT_EQ(Qor::ptrCast<Trigger>(b.received("t"))->genId(), 5u);
    EXPECT_FALSE(copy->qorNboAttrLogSa(Qor::Entity::OutPtr(b.out())));
  }
}

}  // namespace
}  // namespace streamtest

namespace streamtest {
namespace {

// An acknowledgement says how much of this end's stream the peer applied: it
// never goes past what this end wrote, never goes back, and carries its
// whole offset. One that does is refused as bad input, and the link closes.
TEST(PeerTrust, AnAcknowledgementIsTakenOnlyWithinWhatThisEndWrote) {
  struct Case {
    char const* what;
    // The offsets acknowledged one after another, from what `a` wrote.
    std::function<std::vector<std::uint64_t>(std::uint64_t written)> offsets;
    bool refused;
  };
  Case const cases[] = {
      {"nothing", [](std::uint64_t) { return std::vector<std::uint64_t>{0}; }, false},
      {"all that was written, twice",
       [](std::uint64_t written) {
         return std::vector<std::uint64_t>{written, written};
       },
       false},
      {"a byte past what was written",
       [](std::uint64_t written) { return std::vector<std::uint64_t>{written + 1}; }, true},
      {"the largest offset", [](std::uint64_t) { return std::vector<std::uint64_t>{~0ull}; }, true},
      {"less than the last one",
       [](std::uint64_t written) {
         return std::vector<std::uint64_t>{written, written - 1};
       },
       true},
      {"0 after another",
       [](std::uint64_t written) {
         return std::vector<std::uint64_t>{written, 0};
       },
       true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Published p;
    std::uint64_t const written = p.a.out()->recordStreamOffset();
    std::vector<std::uint64_t> const offsets = c.offsets(written);
    Bytes const bytes = handMade([&](Peer& peer) {
      for (std::uint64_t offset : offsets)
        peer.record({wholeEntityHeaderId, std::int32_t(AttrId::acknowledgement), 0, 8, 0, 0},
                    [&](Ptr<Out> const& out) { out->u64Is(offset); });
    });
    std::string const refusal = badInputOf([&] { p.a.receive(bytes); });
    EXPECT_EQ(p.a.closed(), c.refused) << refusal;
    EXPECT_EQ(refusal.empty(), !c.refused) << refusal;
    if (!c.refused) {
      EXPECT_EQ(p.a.demuxer()->peerApplied(), offsets.back());
    }
  }
}

}  // namespace
}  // namespace streamtest
