// A copy that may write changes its collections while the publisher's
// synchronisation of them is still arriving, and reacts to what arrives by
// writing: every change reaches the publisher, and the ends end equal.
#include <functional>
#include <string>

#include "Records.h"

namespace streamtest {
namespace {

using namespace Event;

constexpr std::size_t smallOutput = 64 * 1024;

// Moves what `from` offers in slices, and all that `to` answers, until
// `reached` holds; false when the links went quiet first.
bool moveUntil(Link& from, Link& to, std::function<bool()> const& reached) {
  for (int round = 0; round < 100000; ++round) {
    if (reached()) return true;
    std::span<std::byte const> const bytes = from.output();
    std::span<std::byte const> const back = to.output();
    if (bytes.empty() && back.empty()) return false;
    if (!back.empty()) {
      std::vector<std::byte> const copy(back.begin(), back.end());
      to.outputSent(copy.size());
      from.receive(copy);
    }
    std::size_t const n = std::min<std::size_t>(700, bytes.size());
    if (n == 0) continue;
    std::vector<std::byte> const copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
    from.outputSent(n);
    to.receive(copy);
  }
  return false;
}

// What a link has ready, taken and held back.
std::vector<std::byte> holdBack(Link& link) {
  std::span<std::byte const> const bytes = link.output();
  std::vector<std::byte> held(bytes.begin(), bytes.end());
  link.outputSent(held.size());
  return held;
}

// Hands `to` all that `from` writes, and nothing back: the other way's
// stream waits, in its order.
void deliverAll(Link& from, Link& to) {
  for (std::vector<std::byte> bytes = holdBack(from); !bytes.empty(); bytes = holdBack(from))
    to.receive(bytes);
}

// Whether the peer's synchronisation of that collection of `copy` has begun
// at `link` and not ended.
bool synchronising(Qor::Entity const& copy, Link const& link, Qor::AttributeId aid) {
  Qor::Entity::AdapterPtr const sa = copy.qorNboAttrLogSa(Qor::Entity::OutPtr(link.out()));
  if (!sa || sa->entityId().u64() == 0) return false;
  Ptr<Qor::NboAttrLog::FlowIn> const flowIn = link.demuxer()->flowIn(sa->entityId());
  return flowIn && flowIn->aid() == aid;
}

// A source whose first synchronisation takes many exchanges on a small
// output, and a copy that follows it on a link of its own.
struct Filled {
  explicit Filled(Access copyAccess = Access::readWrite,
                  std::function<void(Model&)> const& before = {}) {
    if (before) before(copy);
    for (int i = 0; i < 40; ++i) {
      std::string const n = std::to_string(i);
      addHandler(*source.config, "h" + n, textOf(3000, unsigned(i)));
      source.status->eventIs("e" + n)->notificationCountIs(U32(i));
      if (i >= 20) continue;
      Ptr<CounterPluginStatus> const p = source.status->counterPluginIs(Name("p" + n));
      Ptr<CounterSource> const names = p->counterSourcesIs("s");
      for (U32 k = 0; k < 12; ++k) names->counterNamesIs(k, textOf(2500, k));
      source.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>(Name("p" + n), p));
    }
    for (auto const& root : roots(copy)) b.follow(root, copyAccess);
    for (auto const& root : roots(source)) a.publish(root, Access::readWrite);
  }
  static std::vector<Ptr<Qor::Entity>> roots(Model const& m) {
    return {m.status, m.plugins, m.config, m.trigger};
  }

  Model source, copy;
  Link a{Link::Side::initiator, "follower", smallOutput};
  Link b{Link::Side::acceptor, "publisher", smallOutput};
};

// The first source of the copy whose queue is arriving, or null.
CounterSource* arrivingQueue(Model const& copy, Link const& link) {
  for (CounterPluginStatus* p : copy.status->counterPlugin())
    for (CounterSource* s : p->counterSources())
      if (synchronising(*s, link, CounterSource::counterNamesId)) return s;
  return nullptr;
}

TEST(WritingFollower, WhatTheCopyChangesWhileASynchronisationArrivesReachesThePublisher) {
  struct Case {
    char const* what;
    // Whether the synchronisation that the change is made in has begun.
    std::function<bool(Filled const&)> within;
    std::function<void(Filled&)> change;
    // What the change left at the publisher.
    std::function<bool(Model const& source)> arrived;
  };
  Case const cases[] = {
      {"adds a handler",
       [](Filled const& f) { return synchronising(*f.copy.config, f.b, Config::eventId); },
       [](Filled& f) { addHandler(*f.copy.config, "mine", "run"); },
       [](Model const& m) { return bool(m.config->event("mine")); }},
      {"deletes a handler that has arrived",
       [](Filled const& f) {
         return synchronising(*f.copy.config, f.b, Config::eventId) &&
                f.copy.config->event().size() > 2;
       },
       [](Filled& f) { f.copy.config->eventDel((*f.copy.config->event().begin())->handlerName()); },
       [](Model const& m) { return m.config->event().size() == 39; }},
      {"adds a handler's status",
       [](Filled const& f) { return synchronising(*f.copy.status, f.b, Status::eventId); },
       [](Filled& f) { f.copy.status->eventIs("mine")->reactingIs(true); },
       [](Model const& m) {
         return m.status->event("mine") && m.status->event("mine")->reacting();
       }},
      {"files a plug-in and deletes one that has arrived",
       [](Filled const& f) {
         return synchronising(*f.copy.plugins, f.b, Plugins::pluginId) &&
                f.copy.plugins->plugin().size() > 2;
       },
       [](Filled& f) {
         Name const arrived = (*f.copy.plugins->plugin().begin())->name();
         f.copy.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("mine", nullptr));
         f.copy.plugins->pluginDel(arrived);
       },
       [](Model const& m) {
         return m.plugins->plugin("mine") && m.plugins->plugin().size() == 20;
       }},
      {"enqueues a counter name",
       [](Filled const& f) { return arrivingQueue(f.copy, f.b) != nullptr; },
       [](Filled& f) { arrivingQueue(f.copy, f.b)->counterNamesEnq("mine"); },
       [](Model const& m) { return dump(*m.status).find("=mine,") != std::string::npos; }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Filled f;
    ASSERT_TRUE(moveUntil(f.a, f.b, [&] { return c.within(f); }))
        << "the synchronisation was over in one piece";
    c.change(f);
    pump(f.a, f.b);
    EXPECT_TRUE(c.arrived(f.source));
    EXPECT_FALSE(f.a.closed());
    EXPECT_FALSE(f.b.closed());
    EXPECT_EQ(dump(*f.copy.config), dump(*f.source.config));
    EXPECT_EQ(dump(*f.copy.status), dump(*f.source.status));
    EXPECT_EQ(dump(*f.copy.plugins), dump(*f.source.plugins));
  }
}

TEST(WritingFollower, ACopyThatMayOnlyReadRefusesAChangeWhileASynchronisationArrives) {
  Filled f(Access::readOnly);
  ASSERT_TRUE(
      moveUntil(f.a, f.b, [&] { return synchronising(*f.copy.config, f.b, Config::eventId); }));
  addHandler(*f.copy.config, "mine", "run");
  EXPECT_THROW(f.b.output(), Qor::ReadOnlyException);
  EXPECT_FALSE(f.b.closed());
}

// A handler that the copy held before it followed, deleted while the
// publisher's synchronisation arrives, after the publisher's walk passed it
// and before its announcement arrives: that announcement is stale, and the
// handler stays gone at both ends.
TEST(WritingFollower, AHandlerThatTheCopyDeletesBeforeItsAnnouncementArrivesStaysGone) {
  Model source, copy;
  for (int i = 0; i < 40; ++i)
    addHandler(*source.config, "h" + std::to_string(i), textOf(3000, unsigned(i)));
  String8 const key(keysOf(source.config->event())[10]);
  addHandler(*copy.config, key, "held");
  Link a{Link::Side::initiator, "follower", smallOutput};
  Link b{Link::Side::acceptor, "publisher", smallOutput};
  b.follow(copy.config, Access::readWrite);
  a.publish(source.config, Access::readWrite);
  ASSERT_TRUE(moveUntil(a, b, [&] {
    return synchronising(*copy.config, b, Config::eventId) && copy.config->event().size() > 5;
  }));
  ASSERT_FALSE(adapterOf(*copy.config->event(key), b));
  copy.config->eventDel(key);
  pump(a, b);
  EXPECT_FALSE(a.closed());
  EXPECT_FALSE(b.closed());
  EXPECT_FALSE(source.config->event(key));
  EXPECT_FALSE(copy.config->event(key));
  EXPECT_EQ(dump(*copy.config), dump(*source.config));
}

// A member that the copy adds once it is bound, before the publisher's
// begin marker arrives: the publisher's walk has passed its key, and the
// member stays at both ends.
TEST(WritingFollower, AMemberAddedBeforeTheBeginArrivesStaysAtBothEnds) {
  Model source, copy;
  addHandler(*source.config, "h1", "one");
  addHandler(*source.config, "h2", "two");
  Link a(Link::Side::initiator, "follower");
  Link b(Link::Side::acceptor, "publisher");
  b.follow(copy.config, Access::readWrite);
  a.publish(source.config, Access::readWrite);
  // The whole-entity record binds the copy; the begin marker is still to come.
  std::span<std::byte const> const bytes = a.output();
  std::vector<std::byte> const all(bytes.begin(), bytes.end());
  a.outputSent(all.size());
  std::size_t at = 0;
  while (at < all.size() && !adapterOf(*copy.config, b)) b.receive({&all[at++], 1});
  ASSERT_TRUE(adapterOf(*copy.config, b));
  ASSERT_FALSE(synchronising(*copy.config, b, Config::eventId));
  addHandler(*copy.config, "mine", "run");
  pump(b, a);
  ASSERT_TRUE(source.config->event("mine"));
  b.receive(std::span<std::byte const>(all).subspan(at));
  pump(a, b);
  EXPECT_TRUE(copy.config->event("mine"));
  EXPECT_EQ(dump(*copy.config), dump(*source.config));
}

// A member that the copy adds once it is bound, before the publisher's
// begin marker arrives, while its output has no room: the begin finds it not
// yet announced, and the copy announces it before the end arrives. The
// publisher has taken it in after its walk passed it, and the member stays at
// both ends.
TEST(WritingFollower, AMemberAnnouncedOnlyAfterTheBeginArrivedStaysAtBothEnds) {
  struct Case {
    char const* what;
    std::function<Ptr<Qor::Entity>(Model const&)> root;
    std::function<void(Model&)> add;
    std::function<bool(Model const&)> holds;
  };
  Case const cases[] = {
      {"a handler", [](Model const& m) { return Ptr<Qor::Entity>(m.config); },
       [](Model& m) { addHandler(*m.config, "mine", "run"); },
       [](Model const& m) { return bool(m.config->event("mine")); }},
      {"a plug-in", [](Model const& m) { return Ptr<Qor::Entity>(m.plugins); },
       [](Model& m) { m.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("mine", nullptr)); },
       [](Model const& m) { return bool(m.plugins->plugin("mine")); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Model source, copy;
    addHandler(*source.config, "h1", "one");
    source.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("p1", nullptr));
    Link a(Link::Side::initiator, "follower");
    Link b(Link::Side::acceptor, "publisher");
    auto const roots = [](Model const& m) {
      return std::vector<Ptr<Qor::Entity>>{m.plugins, m.config};
    };
    for (Ptr<Qor::Entity> const& root : roots(copy)) b.follow(root, Access::readWrite);
    for (Ptr<Qor::Entity> const& root : roots(source)) a.publish(root, Access::readWrite);
    Ptr<Qor::Entity> const followed = c.root(copy);
    std::span<std::byte const> const bytes = a.output();
    std::vector<std::byte> const all(bytes.begin(), bytes.end());
    a.outputSent(all.size());
    Qor::Entity::OutPtr const out(b.out());
    std::size_t at = 0;
    while (at < all.size() && !followed->qorNboAttrLogSa(out)) b.receive({&all[at++], 1});
    ASSERT_TRUE(followed->qorNboAttrLogSa(out));
    // No room: the member waits in the copy's flow-out.
    leaveFree(*b.out(), 64);
    c.add(copy);
    // The begin marker arrives, and then the copy's announcement goes out.
    Ptr<Qor::StreamAdapter> const sa(followed->qorNboAttrLogSa(out).ptr());
    auto const begun = [&] {
      Ptr<Qor::NboAttrLog::FlowIn> const flowIn = b.demuxer()->flowIn(sa->entityId());
      return bool(flowIn);
    };
    while (at < all.size() && !begun()) b.receive({&all[at++], 1});
    ASSERT_TRUE(begun());
    pump(b, a);
    ASSERT_TRUE(c.holds(source));
    b.receive(std::span<std::byte const>(all).subspan(at));
    pump(a, b);
    EXPECT_FALSE(a.closed());
    EXPECT_FALSE(b.closed());
    EXPECT_TRUE(c.holds(copy)) << "the end marker deleted what the copy announced";
    EXPECT_EQ(dump(*copy.config), dump(*source.config));
    EXPECT_EQ(dump(*copy.plugins), dump(*source.plugins));
  }
}

// The publisher announces again a member that the copy made and has just
// deleted: the deletion is on its way, and the link goes on.
TEST(WritingFollower, AnAnnouncementOfAMemberThatTheCopyDeletedMeanwhileIsPassedOver) {
  Model source, copy;
  addHandler(*source.config, "h1", "one");
  Link a(Link::Side::initiator, "follower");
  Link b(Link::Side::acceptor, "publisher");
  b.follow(copy.config, Access::readWrite);
  a.publish(source.config, Access::readWrite);
  pump(a, b);
  addHandler(*copy.config, "mine", "run");
  pump(a, b);
  ASSERT_TRUE(source.config->event("mine"));
  // Published again: the walk announces "mine" under the copy's own id.
  a.publish(source.config, Access::readWrite);
  std::span<std::byte const> const bytes = a.output();
  std::vector<std::byte> const walk(bytes.begin(), bytes.end());
  a.outputSent(walk.size());
  copy.config->eventDel("mine");
  EXPECT_NO_THROW(b.receive(walk));
  pump(a, b);
  EXPECT_FALSE(a.closed());
  EXPECT_FALSE(b.closed());
  EXPECT_FALSE(copy.config->event("mine"));
  EXPECT_EQ(dump(*copy.config), dump(*source.config));
}

// A handler that must exist at the copy: a notifiee makes it again whenever
// it goes.
struct DefaultHandler : Config::Notifiee {
  explicit DefaultHandler(Ptr<Config> const& config) {
    notifierIs(config);
    isRegisteredNotifieeIs(true);
  }
  void onEvent(String8 key) override {
    if (key != "default" || notifier()->event(key) || ++remade > 50) return;
    addHandler(*notifier(), "default", "keep");
  }
  int remade = 0;
};

// The end of a synchronisation deletes the copy's handler that the publisher
// lacks; the notifiee makes it again, once, and where the copy may write the
// handler reaches the publisher. The member made again has no adapter on the
// link yet: the copy may only read, or its output is full.
TEST(WritingFollower, AMemberMadeAgainWhileTheEndMarkerSweepsStays) {
  for (Access const access : {Access::readOnly, Access::readWrite}) {
    SCOPED_TRACE(access == Access::readOnly ? "a copy that may only read" : "a full output");
    Ptr<DefaultHandler> keeper;
    Filled f(access, [&](Model& copy) {
      addHandler(*copy.config, "default", "keep");
      keeper = Qor::makePtr<DefaultHandler>(copy.config);
    });
    ASSERT_TRUE(
        moveUntil(f.a, f.b, [&] { return synchronising(*f.copy.config, f.b, Config::eventId); }));
    leaveFree(*f.b.out(), 1000);
    bool refused = false;
    while (synchronising(*f.copy.config, f.b, Config::eventId)) {
      std::span<std::byte const> const bytes = f.a.output();
      ASSERT_FALSE(bytes.empty());
      std::vector<std::byte> const copy(bytes.begin(), bytes.end());
      f.a.outputSent(copy.size());
      try {
        f.b.receive(copy);
      } catch (Qor::ReadOnlyException const&) {
        refused = true;
      }
    }
    EXPECT_EQ(keeper->remade, 1);
    ASSERT_TRUE(f.copy.config->event("default"));
    EXPECT_EQ(refused, access == Access::readOnly);
    if (access == Access::readOnly) continue;
    pump(f.a, f.b);
    EXPECT_TRUE(f.source.config->event("default"));
    EXPECT_EQ(dump(*f.copy.config), dump(*f.source.config));
  }
}

// What a notifiee at the copy changes while a creation record updates a
// member that the copy held before it followed reaches the publisher.
struct Reaction : EventConfig::Notifiee {
  Reaction(Ptr<EventConfig> const& member, std::function<void(EventConfig&)> react)
      : react_(std::move(react)) {
    notifierIs(member);
    isRegisteredNotifieeIs(true);
  }
  void onDelay() override { react_(*notifier()); }
  std::function<void(EventConfig&)> react_;
};

TEST(WritingFollower, WhatANotifieeChangesWhileACreationRecordIsAppliedReachesThePublisher) {
  struct Case {
    char const* what;
    std::function<void(EventConfig& member, Config& copy, String8 const& sibling)> react;
  };
  Case const cases[] = {
      {"a setting of the member itself",
       [](EventConfig& member, Config&, String8 const&) { member.commandIs("reacted"); }},
      {"a setting of a member that came before it",
       [](EventConfig&, Config& copy, String8 const& sibling) {
         copy.event(sibling)->commandIs("reacted");
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Model source, copy;
    for (char const* key : {"h1", "h2", "h3", "h4"}) addHandler(*source.config, key, "one");
    // The member that arrives last reacts; the one that arrives first is
    // bound by then.
    std::vector<std::string> const order = keysOf(source.config->event());
    String8 const last(order.back()), first(order.front());
    addHandler(*copy.config, last, "old")->delayIs(7);
    auto const reaction =
        Qor::makePtr<Reaction>(copy.config->event(last),
                               [&](EventConfig& member) { c.react(member, *copy.config, first); });
    Link a(Link::Side::initiator, "follower");
    Link b(Link::Side::acceptor, "publisher");
    b.follow(copy.config, Access::readWrite);
    a.publish(source.config, Access::readWrite);
    pump(a, b);
    EXPECT_EQ(dump(*copy.config), dump(*source.config));
    EXPECT_NE(dump(*source.config).find("reacted"), std::string::npos);
  }
}

// The publisher, publishing again, sends back what the copy announced as it
// holds it then, which lags behind the copy: the copy keeps what it made
// meanwhile, in a member's collection or queue.
TEST(WritingFollower, WhatThePublisherSendsBackOfTheCopysOwnMemberKeepsWhatCameSince) {
  Model source, copy;
  Link a(Link::Side::initiator, "follower");
  Link b(Link::Side::acceptor, "publisher");
  b.follow(copy.status, Access::readWrite);
  a.publish(source.status, Access::readWrite);
  pump(a, b);
  Ptr<CounterPluginStatus> const mine = copy.status->counterPluginIs("mine");
  mine->counterSourcesIs("s")->counterNamesEnq("first");
  pump(a, b);
  ASSERT_TRUE(source.status->counterPlugin("mine"));
  // Not sent yet: a name and a source.
  mine->counterSources("s")->counterNamesEnq("second");
  mine->counterSourcesIs("t");
  std::vector<std::byte> const later = holdBack(b);
  a.publish(source.status, Access::readWrite);
  // The publisher's walk arrives first; the copy's stream keeps its order,
  // what it held back going first.
  deliverAll(a, b);
  a.receive(later);
  pump(a, b);
  // The queue's bounds are not compared: sent again, they cross the copy's.
  for (Model const* m : {&copy, &source}) {
    Ptr<CounterPluginStatus> const status = m->status->counterPlugin("mine");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->counterSources("t"));
    ASSERT_TRUE(status->counterSources("s"));
    EXPECT_EQ(status->counterSources("s")->counterNames(1), "second");
  }
}

// Hands `to` every byte that `from` has ready, one at a time, and calls
// `each` after each byte until it answers true.
void receiveBytewise(Link& from, Link& to, std::function<bool()> const& each) {
  std::span<std::byte const> const bytes = from.output();
  std::vector<std::byte> const copy(bytes.begin(), bytes.end());
  from.outputSent(copy.size());
  bool done = false;
  for (std::byte const& one : copy) {
    to.receive(std::span<std::byte const>(&one, 1));
    if (!done) done = each();
  }
}

// A change that the copy makes while the publisher's synchronisation of
// that same value is on its way: the publisher wrote the value before it
// took the change in, and applies the change after. Both ends end with the
// change, in every way that a synchronisation sends a value.
struct Roots : Model {
  Ptr<EventConfig> handler = makePtr<EventConfig>("root", "root", TriggerType::none, false, false,
                                                  false, "", ActionKind::actionKindBash, "", 0,
                                                  false, 0, 0, 0, 0, "", "", "", "", "", "", "");
};

// A source and a copy with a root handler too, and a read-write link that
// carries their Status and handler, and their Config unless told otherwise;
// drained once `fill` has filled the source.
struct LinkedRoots {
  explicit LinkedRoots(std::function<void(Roots&)> const& fill,
                       std::size_t capacity = Qor::NboAttrLog::Out::defaultCapacity,
                       bool withConfig = true)
      : a(Link::Side::initiator, "follower", capacity),
        b(Link::Side::acceptor, "publisher", capacity) {
    fill(source);
    std::vector<std::pair<Ptr<Qor::Entity>, Ptr<Qor::Entity>>> pairs;
    if (withConfig) pairs.emplace_back(copy.config, source.config);
    pairs.emplace_back(copy.status, source.status);
    pairs.emplace_back(copy.handler, source.handler);
    for (auto const& [followed, published] : pairs) b.follow(followed, Access::readWrite);
    for (auto const& [followed, published] : pairs) a.publish(published, Access::readWrite);
    pump(a, b);
  }
  Roots source, copy;
  Link a, b;
};

// One status, e1, with a count of 5.
void oneStatus(Roots& m) { m.status->eventIs("e1")->notificationCountIs(5); }

TEST(WritingFollower, AChangeThatCrossesTheSynchronisationOfItsValueHoldsAtBothEnds) {
  struct Case {
    char const* what;
    // Changes the copy while the synchronisation `a` sends is on its way.
    std::function<void(Roots& source, Roots& copy, Link& a, Link& b)> cross;
  };
  Case const cases[] = {
      {"publishing again: a handler's setting, in its member-creation record",
       [](Roots& source, Roots& copy, Link& a, Link& b) {
         copy.config->event("h1")->commandIs("mine");
         std::vector<std::byte> const change = holdBack(b);
         a.publish(source.config, Access::readWrite);
         deliverAll(a, b);
         a.receive(change);
       }},
      {"publishing again: a status's count, in a change record of the state",
       [](Roots& source, Roots& copy, Link& a, Link& b) {
         copy.status->event("e1")->notificationCountIs(99);
         std::vector<std::byte> const change = holdBack(b);
         a.publish(source.status, Access::readWrite);
         deliverAll(a, b);
         a.receive(change);
       }},
      {"publishing again: a root handler's long text, in pieces of its state",
       [](Roots& source, Roots& copy, Link& a, Link& b) {
         source.handler->commandIs(textOf(100000, 3));
         pump(a, b);
         copy.handler->commandIs("mine");
         std::vector<std::byte> const change = holdBack(b);
         a.publish(source.handler, Access::readWrite);
         // The first pieces arrive before the change leaves, the rest after.
         std::span<std::byte const> const state = a.output();
         std::vector<std::byte> const first(state.begin(), state.begin() + 40000);
         a.outputSent(first.size());
         b.receive(first);
         a.receive(change);
       }},
      {"a new link: a status's count, once its creation record has bound it",
       [](Roots& source, Roots& copy, Link& a, Link& b) {
         Link c(Link::Side::initiator, "follower");
         Link d(Link::Side::acceptor, "publisher");
         d.follow(copy.status, Access::readWrite);
         c.publish(source.status, Access::readWrite);
         receiveBytewise(c, d, [&] {
           auto const member = copy.status->event("e2");
           if (!member || !adapterOf(*member, d)) return false;
           member->notificationCountIs(77);
           return true;
         });
         pump(c, d);
         pump(a, b);
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    LinkedRoots f([](Roots& source) {
      for (char const* key : {"h1", "h2"}) addHandler(*source.config, key, "theirs");
      for (char const* key : {"e1", "e2"}) source.status->eventIs(key)->notificationCountIs(5);
    });
    auto& [source, copy, a, b] = f;
    c.cross(source, copy, a, b);
    pump(a, b);
    EXPECT_EQ(dump(*copy.config), dump(*source.config));
    EXPECT_EQ(dump(*copy.status), dump(*source.status));
    EXPECT_EQ(copy.handler->command(), source.handler->command());
    bool const changed = dump(*source.config).find("mine") != std::string::npos ||
                         source.handler->command() == "mine" ||
                         source.status->event("e1")->notificationCount() == 99 ||
                         source.status->event("e2")->notificationCount() == 77;
    EXPECT_TRUE(changed) << "the copy's change is lost";
  }
}

// A member, a plug-in or a counter name that the copy changes while the
// publisher publishes again: the publisher's walk sends what it held before
// it took the change in, and the copy keeps its change; what the publisher
// makes after it took the change in arrives.
TEST(WritingFollower, AMemberThatTheCopyChangesWhileThePublisherPublishesAgainHoldsAtBothEnds) {
  struct Case {
    char const* what;
    std::function<void(Model& copy)> change;
    // What the publisher does once it took the change in; may be empty.
    std::function<void(Model& source)> after;
    std::function<bool(Model const&)> holds;
    // What the copy makes first, and the publisher takes in; may be empty.
    std::function<void(Model& copy)> before = {};
  };
  Case const cases[] = {
      {"deletes a handler",
       [](Model& copy) { copy.config->eventDel("h1"); },
       {},
       [](Model const& m) { return !m.config->event("h1"); }},
      {"deletes a handler that the publisher then makes again",
       [](Model& copy) { copy.config->eventDel("h1"); },
       [](Model& source) { addHandler(*source.config, "h1", "again"); },
       [](Model const& m) {
         return m.config->event("h1") && m.config->event("h1")->command() == "again";
       }},
      {"makes a handler of its own",
       [](Model& copy) { addHandler(*copy.config, "mine", "run"); },
       {},
       [](Model const& m) { return bool(m.config->event("mine")); }},
      {"deletes a plug-in",
       [](Model& copy) { copy.plugins->pluginDel("p1"); },
       {},
       [](Model const& m) { return !m.plugins->plugin("p1"); }},
      {"files a plug-in of its own",
       [](Model& copy) {
         copy.plugins->pluginIs(
             Qor::makePtr<EventMgrPlugin>("mine", copy.status->counterPlugin("p1")));
       },
       {},
       [](Model const& m) {
         return m.plugins->plugin("mine") &&
                m.plugins->plugin("mine")->counterStatus() == m.status->counterPlugin("p1");
       }},
      // The publisher's walk names the plug-in under the copy's id, which
      // named nothing once the copy let the plug-in go.
      {"deletes a plug-in of its own",
       [](Model& copy) { copy.plugins->pluginDel("mine"); },
       {},
       [](Model const& m) { return !m.plugins->plugin("mine"); },
       [](Model& copy) {
         copy.plugins->pluginIs(
             Qor::makePtr<EventMgrPlugin>("mine", copy.status->counterPlugin("p1")));
       }},
      {"enqueues and dequeues counter names",
       [](Model& copy) {
         Ptr<CounterSource> const names = copy.status->counterPlugin("p1")->counterSources("s");
         names->counterNamesDeq();
         names->counterNamesEnq("mine");
       },
       {},
       [](Model const& m) {
         Ptr<CounterSource> const names = m.status->counterPlugin("p1")->counterSources("s");
         return names->counterNames().size() == 2 && names->counterNames(2) == "mine";
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Model source, copy;
    for (char const* key : {"h1", "h2"}) addHandler(*source.config, key, "theirs");
    Ptr<CounterPluginStatus> const p = source.status->counterPluginIs("p1");
    p->counterSourcesIs("s")->counterNamesEnq("first");
    p->counterSourcesIs("s")->counterNamesEnq("second");
    source.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("p1", p));
    Link a(Link::Side::initiator, "follower");
    Link b(Link::Side::acceptor, "publisher");
    for (Ptr<Qor::Entity> const& root : Filled::roots(copy)) b.follow(root, Access::readWrite);
    for (Ptr<Qor::Entity> const& root : Filled::roots(source)) a.publish(root, Access::readWrite);
    pump(a, b);
    if (c.before) {
      c.before(copy);
      pump(a, b);
    }
    c.change(copy);
    std::vector<std::byte> const change = holdBack(b);
    for (Ptr<Qor::Entity> const& root : Filled::roots(source)) a.publish(root, Access::readWrite);
    // The walk is written before the change arrives, and arrives after it.
    std::vector<std::byte> const walk = holdBack(a);
    a.receive(change);
    if (c.after) c.after(source);
    b.receive(walk);
    pump(a, b);
    EXPECT_EQ(source.dumpAll(), copy.dumpAll());
    EXPECT_TRUE(c.holds(source)) << "the change is lost";
    EXPECT_TRUE(c.holds(copy)) << "the change is undone at the copy";
  }
}

}  // namespace
}  // namespace streamtest
namespace streamtest {
namespace {

// A plug-in status of the copy's own that it takes out of Status while its
// plug-in still refers to it, while the publisher's synchronisation of Status
// is on its way: the publisher announces it again under its id on the link,
// older than the deletion, which closed the link. Or the copy passes the
// announcement over, or lets go of the status that it announced, and the
// publisher's plug-in, which arrives next, refers to nothing here. Both ends
// end alike.
TEST(WritingFollower, AStatusThatTheCopyTakesOutWhileItsPlugInRefersToItEndsAlikeAtBothEnds) {
  enum class Way {
    publishedAgain,
    newLinkBeforeItsWalk,
    newLinkDuringItsWalk,
    // Just after the begin of the walk of plug-in statuses, before the
    // status's announcement; the copy's plug-in may be gone already, which
    // the new link undid.
    newLinkAtItsBegin,
    newLinkAtItsBeginWithoutThePlugIn,
    // Taken out before the new link and so brought back by it, apart from
    // the copy's plug-in; then taken out again once announced, and let go.
    newLinkAfterItsAnnouncement,
  };
  for (Way const way : {Way::publishedAgain, Way::newLinkBeforeItsWalk, Way::newLinkDuringItsWalk,
                        Way::newLinkAtItsBegin, Way::newLinkAtItsBeginWithoutThePlugIn,
                        Way::newLinkAfterItsAnnouncement}) {
    SCOPED_TRACE(int(way));
    // Each way on its own: a failed assertion ends only its way.
    [&] {
      Model source, copy;
      auto a = std::make_unique<Link>(Link::Side::initiator, "follower");
      auto b = std::make_unique<Link>(Link::Side::acceptor, "publisher");
      for (Ptr<Qor::Entity> const& root : Filled::roots(copy)) b->follow(root, Access::readWrite);
      for (Ptr<Qor::Entity> const& root : Filled::roots(source))
        a->publish(root, Access::readWrite);
      pump(*a, *b);
      Ptr<CounterPluginStatus> const mine = copy.status->counterPluginIs("mine");
      mine->counterSourcesIs("s")->counterNamesEnq("x");
      copy.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("mine", mine));
      pump(*a, *b);
      if (way == Way::publishedAgain) {
        copy.status->counterPluginDel("mine");
        std::vector<std::byte> const change = holdBack(*b);
        for (Ptr<Qor::Entity> const& root : Filled::roots(source))
          a->publish(root, Access::readWrite);
        std::vector<std::byte> const walk = holdBack(*a);
        a->receive(change);
        b->receive(walk);
      } else {
        b.reset();
        a.reset();
        if (way == Way::newLinkAtItsBeginWithoutThePlugIn) copy.plugins->pluginDel("mine");
        if (way == Way::newLinkAfterItsAnnouncement) copy.status->counterPluginDel("mine");
        a = std::make_unique<Link>(Link::Side::initiator, "follower");
        b = std::make_unique<Link>(Link::Side::acceptor, "publisher");
        for (Ptr<Qor::Entity> const& root : Filled::roots(copy)) b->follow(root, Access::readWrite);
        for (Ptr<Qor::Entity> const& root : Filled::roots(source))
          a->publish(root, Access::readWrite);
        std::vector<std::byte> const walk = holdBack(*a);
        std::size_t first = way == Way::newLinkDuringItsWalk ? walk.size() / 2 : 0;
        b->receive(std::span<std::byte const>(walk.data(), first));
        auto const until = [&](std::function<bool()> const& reached) {
          while (first < walk.size() && !reached())
            b->receive(std::span<std::byte const>(walk.data() + first++, 1));
        };
        if (way == Way::newLinkAtItsBegin || way == Way::newLinkAtItsBeginWithoutThePlugIn)
          until([&] { return synchronising(*copy.status, *b, Status::counterPluginId); });
        if (way == Way::newLinkAfterItsAnnouncement)
          until([&] { return bool(copy.status->counterPlugin("mine")); });
        copy.status->counterPluginDel("mine");
        b->receive(std::span<std::byte const>(walk.data() + first, walk.size() - first));
      }
      pump(*a, *b);
      // A new link brings the copy in line with the publisher: the deletion
      // may go. Either way the ends agree, and the plug-in refers to the
      // status, apart or in Status alike; or, where the copy let its plug-in
      // and the status go, the plug-in that the new link brought refers to
      // nothing at both ends.
      EXPECT_EQ(source.dumpAll(), copy.dumpAll());
      std::vector<bool> apart;
      for (Model const* m : {&source, &copy}) {
        Ptr<EventMgrPlugin> const plugin = m->plugins->plugin("mine");
        ASSERT_TRUE(plugin);
        if (way == Way::newLinkAtItsBeginWithoutThePlugIn) {
          EXPECT_FALSE(plugin->counterStatus());
          EXPECT_FALSE(m->status->counterPlugin("mine"));
          continue;
        }
        ASSERT_TRUE(plugin->counterStatus()) << "the plug-in refers to nothing";
        EXPECT_EQ(plugin->counterStatus()->counterSources("s")->counterNames(0), "x");
        apart.push_back(plugin->counterStatus() != m->status->counterPlugin("mine"));
      }
      if (apart.size() == 2) {
        EXPECT_EQ(apart[0], apart[1]);
      }
      if (way == Way::publishedAgain || way == Way::newLinkAfterItsAnnouncement) {
        ASSERT_EQ(apart.size(), 2u);
        EXPECT_TRUE(apart[1]) << "the deletion is lost";
      }
    }();
  }
}

// A status that the copy announces while the publisher's walk arrives. The
// publisher announced it too, under its own id (both end up on a new link),
// and makes it again when the copy's announcement, under the copy's id,
// arrives; or the copy made it before its Status was bound, and the
// publisher has never heard of it. A status's settings, and a plug-in
// status's sources and their names, travel apart from its announcement, so
// they must follow it. Or the walk announced it already, and what the
// publisher holds of it is on its way: the copy's announcement carries the
// copy's, which the walk's older state must not undo; and what the copy
// owes of it goes before the rest of the walk arrives, crossing it. Or the
// copy took it out just as the link was made again, the walk brings it back
// (a new link brings the copy in line), and the copy announces it before
// the rest of what the walk holds of it has arrived. The announcement
// writes what its record carries: a status's settings as the copy holds
// them, and of a plug-in status nothing but its name, as the publisher
// holds it under that name.
TEST(WritingFollower, AStatusThatTheCopyAnnouncesWhileTheWalkArrivesKeepsItsSettings) {
  struct Kind {
    char const* what;
    Qor::AttributeId collection;
    // Makes the status or changes it: `later` is the copy's change that the
    // publisher does not hold.
    std::function<void(Model&, bool later)> write;
    std::function<Ptr<Qor::Entity>(Model const&)> find;
    std::function<void(Model&)> announce, takeOut;
    // What the status holds; what it holds at the end after the later
    // change; and after the copy announced it as the walk brought it back.
    std::function<std::string(Model const&)> held;
    std::string first, later, broughtBack;
  };
  Kind const kinds[] = {
      {"a status", Status::eventId,
       [](Model& m, bool later) { m.status->eventIs("mine")->notificationCountIs(later ? 6 : 5); },
       [](Model const& m) { return Ptr<Qor::Entity>(m.status->event("mine")); },
       [](Model& m) { m.status->eventNotify("mine"); },
       [](Model& m) { m.status->eventDel("mine"); },
       [](Model const& m) { return std::to_string(m.status->event("mine")->notificationCount()); },
       "5", "6", "0"},
      {"a plug-in status", Status::counterPluginId,
       [](Model& m, bool later) {
         m.status->counterPluginIs("mine")->counterSourcesIs("s")->counterNamesEnq(later ? "second"
                                                                                         : "first");
       },
       [](Model const& m) { return Ptr<Qor::Entity>(m.status->counterPlugin("mine")); },
       [](Model& m) { m.status->counterPluginNotify("mine"); },
       [](Model& m) { m.status->counterPluginDel("mine"); },
       [](Model const& m) {
         std::string names;
         if (Ptr<CounterSource> const s = m.status->counterPlugin("mine")->counterSources("s"))
           for (auto const& record : s->counterNames()) names += record->value().str() + ";";
         return names;
       },
       // A name enqueued before the walk binds the source is undone by it:
       // a new link brings the copy in line.
       "first;", "first;", "first;"},
      // Names long enough that each end's walk of them takes several
      // exchanges, so that neither has sent the source whole when the
      // other's announcement of it arrives.
      {"a plug-in status with long names", Status::counterPluginId,
       [](Model& m, bool) {
         Ptr<CounterSource> const s = m.status->counterPluginIs("mine")->counterSourcesIs("s");
         for (U32 k = 0; k < 6; ++k) s->counterNamesEnq(textOf(20000, k));
       },
       [](Model const& m) { return Ptr<Qor::Entity>(m.status->counterPlugin("mine")); },
       [](Model& m) { m.status->counterPluginNotify("mine"); },
       [](Model& m) { m.status->counterPluginDel("mine"); },
       [](Model const& m) {
         std::size_t names = 0, bytes = 0;
         if (Ptr<CounterSource> const s = m.status->counterPlugin("mine")->counterSources("s"))
           for (auto const& record : s->counterNames()) ++names, bytes += record->value().size();
         return std::to_string(names) + " names of " + std::to_string(bytes) + " bytes";
       },
       "6 names of 120000 bytes", "6 names of 120000 bytes", "6 names of 120000 bytes"},
  };
  enum class Way {
    bothAnnounce,
    madeBeforeStatusWasBound,
    walkAnnouncedIt,
    copyWritesFirst,
    takenOutAsTheLinkWasMade
  };
  for (Kind const& kind : kinds) {
    for (Way const way : {Way::bothAnnounce, Way::madeBeforeStatusWasBound, Way::walkAnnouncedIt,
                          Way::copyWritesFirst, Way::takenOutAsTheLinkWasMade}) {
      SCOPED_TRACE(kind.what);
      SCOPED_TRACE(int(way));
      Model source, copy;
      std::unique_ptr<Link> a, b;
      auto const link = [&] {
        b.reset();
        a.reset();
        a = std::make_unique<Link>(Link::Side::initiator, "follower", smallOutput);
        b = std::make_unique<Link>(Link::Side::acceptor, "publisher", smallOutput);
        for (Ptr<Qor::Entity> const& root : Filled::roots(copy)) b->follow(root, Access::readWrite);
        for (Ptr<Qor::Entity> const& root : Filled::roots(source))
          a->publish(root, Access::readWrite);
      };
      link();
      if (way != Way::madeBeforeStatusWasBound) {
        pump(*a, *b);
        kind.write(copy, false);
        pump(*a, *b);
        ASSERT_EQ(kind.held(source), kind.first);
        link();
        // The copy's later change, which the publisher does not hold.
        if (way == Way::walkAnnouncedIt) kind.write(copy, true);
        if (way == Way::takenOutAsTheLinkWasMade) kind.takeOut(copy);
      } else {
        kind.write(copy, false);
      }
      std::vector<std::byte> const walk = holdBack(*a);
      std::size_t first = 0;
      auto const bound = [&] {
        Ptr<Qor::Entity> const status = kind.find(copy);
        Qor::Entity::AdapterPtr const sa =
            status ? status->qorNboAttrLogSa(Qor::Entity::OutPtr(b->out())) : nullptr;
        return sa && sa->entityId().u64() != 0;
      };
      bool const announced = way == Way::walkAnnouncedIt || way == Way::copyWritesFirst ||
                             way == Way::takenOutAsTheLinkWasMade;
      auto const reached = [&] {
        return announced ? bound() : synchronising(*copy.status, *b, kind.collection);
      };
      while (first < walk.size() && !reached())
        b->receive(std::span<std::byte const>(walk.data() + first++, 1));
      ASSERT_LT(first, walk.size());
      kind.announce(copy);
      std::vector<std::byte> const fromCopy =
          way == Way::copyWritesFirst || way == Way::takenOutAsTheLinkWasMade
              ? holdBack(*b)
              : std::vector<std::byte>();
      b->receive(std::span<std::byte const>(walk.data() + first, walk.size() - first));
      a->receive(fromCopy);
      pump(*a, *b);
      EXPECT_EQ(source.dumpAll(), copy.dumpAll());
      for (Model const* m : {&source, &copy}) {
        ASSERT_TRUE(kind.find(*m));
        EXPECT_EQ(kind.held(*m), way == Way::walkAnnouncedIt            ? kind.later
                                 : way == Way::takenOutAsTheLinkWasMade ? kind.broughtBack
                                                                        : kind.first);
      }
    }
  }
}

// The publisher takes in the copy's change of one setting and only then
// changes it itself, while a later change of the copy's, of another setting
// of the same entity, is still on its way; the publisher's output is full,
// so its change goes out later, as its state. It is the last change made:
// both ends end with it.
TEST(WritingFollower, APeersLaterChangeHoldsWhileAnotherOfTheCopysIsOnItsWay) {
  struct Case {
    char const* what;
    // The copy's second change, of another setting.
    std::function<void(EventStatus& copy)> other;
  };
  Case const cases[] = {
      {"nothing", [](EventStatus&) {}},
      {"a count", [](EventStatus& copy) { copy.actionCountIs(20); }},
      {"a flag", [](EventStatus& copy) { copy.reactingIs(true); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    LinkedRoots f(oneStatus, smallOutput, false);
    auto& [source, copy, a, b] = f;
    copy.status->event("e1")->notificationCountIs(10);
    pump(a, b);
    ASSERT_EQ(source.status->event("e1")->notificationCount(), 10u);
    c.other(*copy.status->event("e1"));
    std::vector<std::byte> const later = holdBack(b);
    // The publisher's output fills: its change waits in its flow-out.
    source.handler->commandIs(textOf(200000, 1));
    source.status->event("e1")->notificationCountIs(30);
    deliverAll(a, b);
    a.receive(later);
    pump(a, b);
    EXPECT_EQ(source.status->event("e1")->notificationCount(), 30u);
    EXPECT_EQ(dump(*copy.status), dump(*source.status));
  }
}

// The copy takes in the publisher's change and only then changes the same
// value itself, while its output is full, so that its change goes out as its
// state. The publisher meanwhile publishes again, and its full output leaves
// the value owed by the synchronisation of its whole state when the copy's
// change arrives. The copy's change is the last one made: both ends end with
// it.
TEST(WritingFollower, ACopysLaterChangeHoldsWhileThePublisherOwesItsWholeState) {
  std::uint32_t const count = EventStatus::QorNboAttrLogSa::bitOf(EventStatus::notificationCountId);
  int owing = 0;
  // The room that the publisher's output has left decides where its walk
  // stops; some of it leaves the member announced and its state owed.
  for (std::size_t free = 48000; free < 51000; free += 20) {
    SCOPED_TRACE(free);
    LinkedRoots f(oneStatus, smallOutput, false);
    auto& [source, copy, a, b] = f;
    source.status->event("e1")->notificationCountIs(6);
    pump(a, b);
    ASSERT_EQ(copy.status->event("e1")->notificationCount(), 6u);
    // The copy's output fills: its change waits in its flow-out.
    copy.handler->commandIs(textOf(200000, 1));
    copy.status->event("e1")->notificationCountIs(30);
    leaveFree(*a.out(), free);
    a.publish(source.status, Access::readWrite);
    std::vector<std::byte> const publisherFirst = holdBack(a);
    Ptr<EventStatus::QorNboAttrLogSa> const member = adapterOf(*source.status->event("e1"), a);
    if (member && member->flowOut() && (dirtyOf<EventStatus>(member->flowOut().ptr()) & count))
      ++owing;
    deliverAll(b, a);
    b.receive(publisherFirst);
    pump(a, b);
    EXPECT_EQ(copy.status->event("e1")->notificationCount(), 30u);
    EXPECT_EQ(dump(*copy.status), dump(*source.status));
    EXPECT_TRUE(copy.handler->command() == source.handler->command());
  }
  EXPECT_GT(owing, 0) << "the publisher never owed the value when the copy's change came";
}

// The copy changes a queue element to a long value, which leaves in pieces
// over many exchanges; the publisher publishes again after it took in the
// first pieces, or the first few outputs of them and acknowledged them, and
// sends the element as it holds it, older than the copy's change. The
// copy's change is the last one made: both ends end with it.
TEST(WritingFollower, AnElementThatTheCopySendsInPiecesHoldsWhileThePublisherPublishesAgain) {
  struct Case {
    char const* what;
    std::function<void(CounterSource& copy, String8 const& value)> change;
  };
  Case const cases[] = {
      {"an element the publisher has",
       [](CounterSource& copy, String8 const& value) { copy.counterNamesIs(0, value); }},
      {"a new element",
       [](CounterSource& copy, String8 const& value) { copy.counterNamesEnq(value); }},
  };
  for (Case const& c : cases) {
    for (int exchanges : {1, 3}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(exchanges);
      Model source, copy;
      source.status->counterPluginIs("p")->counterSourcesIs("s")->counterNamesIs(0, "old");
      Link a(Link::Side::initiator, "follower", smallOutput);
      Link b(Link::Side::acceptor, "publisher", smallOutput);
      b.follow(copy.status, Access::readWrite);
      a.publish(source.status, Access::readWrite);
      pump(a, b);
      String8 const value = textOf(400000, 4);
      c.change(*copy.status->counterPlugin("p")->counterSources("s"), value);
      for (int exchange = 0; exchange < exchanges; ++exchange) {
        a.receive(holdBack(b));
        if (exchange + 1 == exchanges) break;
        // The publisher answers, acknowledging what it applied.
        b.receive(holdBack(a));
      }
      a.publish(source.status, Access::readWrite);
      deliverAll(a, b);
      pump(a, b);
      EXPECT_FALSE(a.closed());
      EXPECT_FALSE(b.closed());
      EXPECT_TRUE(dump(*copy.status) == dump(*source.status));
      EXPECT_NE(dump(*copy.status).find(std::string(value.view())), std::string::npos);
    }
  }
}

// The copy owes its whole queue, and its walk of it crosses the publisher's,
// which publishes again once the copy's begin has arrived: each end takes in
// what the other sends after its own walk began. An element that only the
// publisher held, and one that the copy deleted, end alike at both ends;
// the copy's own change holds.
TEST(WritingFollower, TwoWalksOfAQueueThatCrossEndAlikeAtBothEnds) {
  struct Case {
    char const* what;
    // The copy's changes; the first one makes its queue owed whole.
    std::function<void(CounterSource& names)> change;
    char const* ends;  // the elements that both ends hold at the end
  };
  Case const cases[] = {
      {"an element that only the publisher held",
       [](CounterSource& names) {
         names.counterNamesIs(1, "mine");
         names.counterNamesIs(3, "three");
       },
       "0=zero 1=mine 2=two 3=three"},
      {"and an element that the copy deleted",
       [](CounterSource& names) {
         names.counterNamesDel(2);
         names.counterNamesIs(1, "mine");
       },
       "0=zero 1=mine"},
  };
  auto const elements = [](CounterSource const& s) {
    std::string text;
    for (auto const& record : s.counterNames())
      text += (text.empty() ? "" : " ") + std::to_string(record->qor_index()) + "=" +
              record->value().str();
    return text;
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Model source, copy;
    Ptr<CounterSource> const queue = source.status->counterPluginIs("p")->counterSourcesIs("s");
    queue->counterNamesIs(1, "one");
    queue->counterNamesIs(2, "two");
    Link a(Link::Side::initiator, "follower", smallOutput);
    Link b(Link::Side::acceptor, "publisher", smallOutput);
    b.follow(copy.status, Access::readWrite);
    a.publish(source.status, Access::readWrite);
    pump(a, b);
    // An element that the publisher made while its adapter heard nothing:
    // only its walk sends it.
    Qor::Entity::AdapterPtr const adapter = queue->qorNboAttrLogSa(Qor::Entity::OutPtr(a.out()));
    ASSERT_TRUE(adapter);
    adapter->hasNotificationActiveIs(false);
    queue->counterNamesIs(0, "zero");
    adapter->hasNotificationActiveIs(true);
    // The copy's changes wait for room.
    Ptr<CounterSource> const names = copy.status->counterPlugin("p")->counterSources("s");
    leaveFree(*b.out(), 1000);
    c.change(*names);
    a.receive(holdBack(b));
    std::vector<std::byte> const walk = holdBack(b);
    std::size_t at = 0;
    while (at < walk.size() && !synchronising(*queue, a, CounterSource::counterNamesId))
      a.receive(std::span<std::byte const>(walk.data() + at++, 1));
    ASSERT_LT(at, walk.size()) << "the copy's walk never began";
    a.publish(source.status, Access::readWrite);
    std::vector<std::byte> const theirs = holdBack(a);
    a.receive(std::span<std::byte const>(walk.data() + at, walk.size() - at));
    b.receive(theirs);
    pump(a, b);
    // The bounds are not compared: sent again, they cross the copy's.
    EXPECT_EQ(elements(*source.status->counterPlugin("p")->counterSources("s")), c.ends);
    EXPECT_EQ(elements(*names), c.ends);
  }
}

// The copy owes its whole queue, and its walk holds back a long element's
// value for room; the publisher then deletes that element, changes it, or
// drops it unheard and publishes again. The end of the publisher's walk
// spares the element that the copy is sending: both ends end alike.
TEST(WritingFollower, AnElementWhoseValueTheCopysWalkHoldsBackEndsAlike) {
  struct Case {
    char const* what;
    std::function<void(Link& a, CounterSource& queue)> publisher;
    bool publishesAgain;
  };
  Case const cases[] = {
      {"deleted by the publisher", [](Link&, CounterSource& q) { q.counterNamesDel(2); }, false},
      {"changed by the publisher", [](Link&, CounterSource& q) { q.counterNamesIs(2, "short"); },
       false},
      {"dropped unheard, and published again",
       [](Link& a, CounterSource& q) {
         Qor::Entity::AdapterPtr const adapter = q.qorNboAttrLogSa(Qor::Entity::OutPtr(a.out()));
         adapter->hasNotificationActiveIs(false);
         q.counterNamesDel(2);
         adapter->hasNotificationActiveIs(true);
       },
       true},
  };
  auto const elements = [](CounterSource const& s) {
    std::string text;
    for (auto const& record : s.counterNames())
      text += (text.empty() ? "" : " ") + std::to_string(record->qor_index()) + "=" +
              std::to_string(record->value().size());
    return text;
  };
  for (Case const& c : cases) {
    // How many of the copy's outputs go while the value is held back.
    for (int outputs : {1, 2, 4}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(outputs);
      Model source, copy;
      Ptr<CounterSource> const queue = source.status->counterPluginIs("p")->counterSourcesIs("s");
      queue->counterNamesIs(1, "one");
      queue->counterNamesIs(2, textOf(300000, 3));
      Link a(Link::Side::initiator, "follower", smallOutput);
      Link b(Link::Side::acceptor, "publisher", smallOutput);
      b.follow(copy.status, Access::readWrite);
      a.publish(source.status, Access::readWrite);
      pump(a, b);
      Ptr<CounterSource> const names = copy.status->counterPlugin("p")->counterSources("s");
      leaveFree(*b.out(), 1000);
      names->counterNamesIs(1, "mine");
      names->counterNamesIs(3, "three");
      Qor::Entity::AdapterPtr const walker = names->qorNboAttrLogSa(Qor::Entity::OutPtr(b.out()));
      auto const holds = [&] {
        return walker && walker->flowOut() &&
               walker->flowOut()->valueIterKey() == std::optional<std::uint32_t>(2);
      };
      int held = 0;
      for (int i = 0; i < 40 && held < outputs; ++i) {
        a.receive(holdBack(b));
        if (holds()) ++held;
      }
      ASSERT_TRUE(holds()) << "the copy's walk holds back no value of the long element";
      c.publisher(a, *queue);
      if (c.publishesAgain) a.publish(source.status, Access::readWrite);
      for (int i = 0; i < 20; ++i) pump(a, b);
      EXPECT_FALSE(a.closed());
      EXPECT_FALSE(b.closed());
      EXPECT_EQ(elements(*queue), elements(*names));
      EXPECT_TRUE(dump(*copy.status) == dump(*source.status));
    }
  }
}

}  // namespace
}  // namespace streamtest
namespace streamtest {
namespace {

// The copy deletes a plug-in of its own and lets it go; the publisher files
// its copy of it again once it took in the deletion, before or after the
// release arrives. A reference under the id that the copy let go names
// nothing there: the copy answers with what it holds under that name, and
// both ends agree.
TEST(WritingFollower, APlugInThatThePublisherFilesAgainAfterTheCopyLetItGoEndsAlike) {
  for (bool const beforeTheRelease : {false, true}) {
    SCOPED_TRACE(beforeTheRelease ? "filed before the release" : "filed after the release");
    Model source, copy;
    Link a{Link::Side::initiator, "follower"};
    Link b{Link::Side::acceptor, "publisher"};
    for (Ptr<Qor::Entity> const& root : Filled::roots(copy)) b.follow(root, Access::readWrite);
    for (Ptr<Qor::Entity> const& root : Filled::roots(source)) a.publish(root, Access::readWrite);
    pump(a, b);
    copy.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("mine", nullptr));
    pump(a, b);
    Ptr<EventMgrPlugin> const there = source.plugins->plugin("mine");
    ASSERT_TRUE(there);
    copy.plugins->pluginDel("mine");
    std::vector<std::byte> const fromCopy = holdBack(b);
    std::size_t first = fromCopy.size();
    if (beforeTheRelease) {
      // Up to the deletion, which leaves the copy's plug-in bound here.
      first = 0;
      while (first < fromCopy.size() && source.plugins->plugin("mine"))
        a.receive(std::span<std::byte const>(fromCopy.data() + first++, 1));
      Qor::Entity::AdapterPtr const sa = there->qorNboAttrLogSa(Qor::Entity::OutPtr(a.out()));
      ASSERT_TRUE(sa && sa->entityId().u64() != 0) << "released with the deletion";
    } else {
      a.receive(fromCopy);
    }
    source.plugins->pluginIs(there);
    a.receive(std::span<std::byte const>(fromCopy.data() + first, fromCopy.size() - first));
    pump(a, b);
    EXPECT_EQ(source.dumpAll(), copy.dumpAll());
    for (Model const* m : {&source, &copy})
      EXPECT_EQ(bool(m->plugins->plugin("mine")), !beforeTheRelease);
    // The publisher acknowledged the release: the name goes.
    EXPECT_EQ(b.demuxer()->letGoCount(), 0u);
  }
}

// Links `from` to `to` read-write anew, letting the old link go.
void linked(Model& from, Model& to, std::unique_ptr<Link>& out, std::unique_ptr<Link>& in) {
  in.reset();
  out.reset();
  out = std::make_unique<Link>(Link::Side::initiator, "downstream");
  in = std::make_unique<Link>(Link::Side::acceptor, "upstream");
  for (Ptr<Qor::Entity> const& root : Filled::roots(to)) in->follow(root, Access::readWrite);
  for (Ptr<Qor::Entity> const& root : Filled::roots(from)) out->publish(root, Access::readWrite);
}

// A source, a relay that follows it, and a far copy that follows the relay,
// every link read-write, each synchronised once.
struct Relayed {
  Relayed() {
    linkNear();
    linkFar();
    pump(*nearOut, *nearIn);
    pump(*farOut, *farIn);
  }
  // The relay's link to its source made again; its synchronisation waits.
  void linkNear() { linked(source, relay, nearOut, nearIn); }
  void linkFar() { linked(relay, far, farOut, farIn); }
  // Moves what both links hold, both ways, until it is all taken in.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      pump(*farOut, *farIn);
      pump(*nearOut, *nearIn);
    }
  }
  void expectAlike() const {
    EXPECT_EQ(source.dumpAll(), relay.dumpAll());
    EXPECT_EQ(relay.dumpAll(), far.dumpAll());
  }

  Model source, relay, far;
  std::unique_ptr<Link> nearOut, nearIn, farOut, farIn;
};

// A relay's first synchronisation from its source sweeps a handler or a
// plug-in that the far copy made, which the relay had not sent on yet, and
// the relay passes the deletion on to the far copy; the far copy's
// announcement of it again is on its way meanwhile, perhaps under the id
// that the relay gave it and let go with it. The deletion is older than the
// announcement: the member stays at every end.
TEST(WritingFollower, ADeletionThatARelayPassesOnIsOlderThanTheCopysAnnouncement) {
  struct Case {
    char const* what;
    std::function<void(Model&)> make, announce;
    std::function<bool(Model const&)> holds;
    // Whether the member stays at every end: on one link to the far copy,
    // and with that link made again.
    bool stays, staysOnANewLink;
  };
  // A plug-in status with a source and a name: a creation record carries
  // neither, so an end that makes the status again from one has them only
  // if the announcing end sends them too. It does when it announces it
  // under an id of its own; under the relay's, the relay holds the status
  // unless it let it go, and then answers with what it holds: nothing.
  auto const counters = [](Model& m) {
    Ptr<CounterPluginStatus> const p = m.status->counterPluginIs("mine");
    p->counterSourcesIs("s")->counterNamesEnq("first");
    return p;
  };
  auto const holdsCounters = [](Model const& m) { return bool(m.status->counterPlugin("mine")); };
  auto const announceCounters = [](Model& m) { m.status->counterPluginNotify("mine"); };
  Case const cases[] = {
      {"a handler", [](Model& m) { addHandler(*m.config, "mine", "run"); },
       [](Model& m) { m.config->eventNotify("mine"); },
       [](Model const& m) { return bool(m.config->event("mine")); }, true, true},
      {"a plug-in",
       [](Model& m) { m.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("mine", nullptr)); },
       [](Model& m) { m.plugins->pluginNotify("mine"); },
       [](Model const& m) { return bool(m.plugins->plugin("mine")); }, true, false},
      {"a plug-in status", [&](Model& m) { counters(m); }, announceCounters, holdsCounters, true,
       false},
      // The relay keeps the status that it swept, as its plug-in refers to
      // it: on one link the announcement names, under the far copy's id, a
      // status that the relay took out of its Status, and the relay answers
      // it with the deletion too.
      {"a plug-in status that its plug-in refers to",
       [&](Model& m) { m.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("mine", counters(m))); },
       announceCounters, holdsCounters, false, false},
  };
  // The far copy's link made again, or not: the member stands at the far
  // copy under the relay's id, and the relay lets that id go with it. A
  // handler's announcement brings it back under that id; a plug-in's
  // reference names only the id, and the relay answers it with what it
  // holds under the plug-in's name, nothing: the plug-in goes at every end.
  for (bool const again : {false, true}) {
    for (Case const& c : cases) {
      bool const stays = again ? c.staysOnANewLink : c.stays;
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(again ? "the far copy's link made again" : "one link to the far copy");
      Relayed r;
      auto& [source, relay, far, nearOut, nearIn, farOut, farIn] = r;
      // A new link to the source, whose synchronisation has not begun.
      r.linkNear();
      c.make(far);
      pump(*farOut, *farIn);
      ASSERT_TRUE(c.holds(relay));
      if (again) {
        r.linkFar();
        pump(*farOut, *farIn);
      }
      c.announce(far);
      std::vector<std::byte> const announcement = holdBack(*farIn);
      pump(*nearOut, *nearIn);
      ASSERT_FALSE(c.holds(relay)) << "the source's synchronisation swept nothing";
      deliverAll(*farOut, *farIn);
      farOut->receive(announcement);
      r.settle();
      for (Model const* m : {&source, &relay, &far}) EXPECT_EQ(c.holds(*m), stays);
      r.expectAlike();
    }
  }
}

// The far copy announces a handler of its own that the relay holds, and the
// announcement follows an acknowledgement, of the relay's acknowledgement of
// the handler. The relay takes in that much, then its source's first
// synchronisation sweeps the handler there, and the relay passes the
// deletion on with an acknowledgement of all that it applied. The far
// copy's announcement is on its way still: its note must stand until the
// relay has applied the announcement itself, or the older deletion undoes
// it at the far copy alone.
TEST(WritingFollower, ACopysAnnouncementThatFollowsAnAcknowledgementHoldsUntilItIsApplied) {
  Relayed r;
  auto& [source, relay, far, nearOut, nearIn, farOut, farIn] = r;
  r.linkNear();
  addHandler(*far.config, "mine", "run");
  pump(*farOut, *farIn);
  ASSERT_TRUE(relay.config->event("mine"));
  far.config->eventNotify("mine");
  std::vector<std::byte> const announcement = holdBack(*farIn);
  std::uint64_t const applied = farOut->in()->applied();
  std::size_t first = 0;
  while (first < announcement.size() && farOut->in()->applied() == applied)
    farOut->receive(std::span<std::byte const>(announcement.data() + first++, 1));
  ASSERT_LT(first, announcement.size()) << "the announcement came first";
  pump(*nearOut, *nearIn);
  ASSERT_FALSE(relay.config->event("mine")) << "the source's synchronisation swept nothing";
  deliverAll(*farOut, *farIn);
  farOut->receive(
      std::span<std::byte const>(announcement.data() + first, announcement.size() - first));
  r.settle();
  for (Model const* m : {&source, &relay, &far}) EXPECT_TRUE(m->config->event("mine"));
  r.expectAlike();
}

// The far copy changes a setting of a handler of its own just after the
// relay's link to its source was made again, and announces the handler
// while the source's synchronisation undoes the change at the relay, which
// passes that on. The announcement carries the change, and is the later:
// the relay's older value, which crosses it, is passed over. Or the relay
// has no room for a text's older value, which waits whole, and takes in the
// announcement first: what it sends then is the text as it stands, not the
// older value that it kept.
TEST(WritingFollower, AHandlerThatTheCopyAnnouncesKeepsItsSettingsOverTheRelaysOlderOnes) {
  struct Case {
    char const* what;
    std::function<void(EventConfig&)> change;
    std::function<bool(EventConfig const&)> changed;
    bool heldBack;  // the relay's older value waits for room
  };
  Case const cases[] = {
      {"a flag", [](EventConfig& h) { h.ipIs(true); }, [](EventConfig const& h) { return h.ip(); },
       false},
      {"a text that waits for room", [](EventConfig& h) { h.commandIs("mine"); },
       [](EventConfig const& h) { return h.command() == "mine"; }, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Relayed r;
    auto& [source, relay, far, nearOut, nearIn, farOut, farIn] = r;
    addHandler(*far.config, "mine", "run");
    pump(*farOut, *farIn);
    pump(*nearOut, *nearIn);
    ASSERT_TRUE(source.config->event("mine"));
    r.linkNear();
    c.change(*far.config->event("mine"));
    pump(*farOut, *farIn);
    ASSERT_TRUE(c.changed(*relay.config->event("mine")));
    far.config->eventNotify("mine");
    std::vector<std::byte> const announcement = holdBack(*farIn);
    if (c.heldBack) leaveFree(*farOut->out(), 64);
    pump(*nearOut, *nearIn);
    ASSERT_FALSE(c.changed(*relay.config->event("mine"))) << "the synchronisation undid nothing";
    if (c.heldBack) {
      farOut->receive(announcement);
      deliverAll(*farOut, *farIn);
    } else {
      deliverAll(*farOut, *farIn);
      farOut->receive(announcement);
    }
    r.settle();
    for (Model const* m : {&source, &relay, &far})
      EXPECT_TRUE(c.changed(*m->config->event("mine")));
    r.expectAlike();
  }
}

}  // namespace
}  // namespace streamtest
namespace streamtest {
namespace {

// A relay takes in two walks of one queue at once, on two links: the
// source's, as it publishes again, and the far copy's of its own queue,
// which the far copy owes whole. Each walk's end sweeps what that walk's
// begin marked on its own link, and nothing that the other walk marked.
TEST(WritingFollower, TwoWalksOfOneQueueOnTwoLinksOfARelayEndAlike) {
  Model source, relay, far;
  Link nearOut(Link::Side::initiator, "downstream", smallOutput);
  Link nearIn(Link::Side::acceptor, "upstream", smallOutput);
  Link farOut(Link::Side::initiator, "downstream", smallOutput);
  Link farIn(Link::Side::acceptor, "upstream", smallOutput);
  for (auto [from, to, out, in] : {std::tuple{&source, &relay, &nearOut, &nearIn},
                                   std::tuple{&relay, &far, &farOut, &farIn}}) {
    for (Ptr<Qor::Entity> const& root : Filled::roots(*to)) in->follow(root, Access::readWrite);
    for (Ptr<Qor::Entity> const& root : Filled::roots(*from)) out->publish(root, Access::readWrite);
  }
  auto const settle = [&] {
    for (int i = 0; i < 4; ++i) {
      pump(nearOut, nearIn);
      pump(farOut, farIn);
    }
  };
  settle();
  Ptr<CounterSource> const mine = far.status->counterPluginIs("mine")->counterSourcesIs("s");
  for (char const* name : {"zero", "one", "two"}) mine->counterNamesEnq(name);
  settle();
  ASSERT_TRUE(source.status->counterPlugin("mine"));
  // The far copy's changes wait for room, and its queue is owed whole.
  leaveFree(*farIn.out(), 1000);
  mine->counterNamesDel(0);
  mine->counterNamesIs(3, "three");
  farOut.receive(holdBack(farIn));
  std::vector<std::byte> const farWalk = holdBack(farIn);
  source.status->eventIs("e1");
  for (Ptr<Qor::Entity> const& root : Filled::roots(source))
    nearOut.publish(root, Access::readWrite);
  std::vector<std::byte> const nearWalk = holdBack(nearOut);
  CounterSource const& atRelay = *relay.status->counterPlugin("mine")->counterSources("s");
  // The far copy's walk up to its last element, the source's up to its
  // begin, and then the rest of each.
  std::size_t farAt = 0, nearAt = 0;
  auto const holds = [&](U32 index) {
    CounterSource::CounterNamesQueue::IteratorConst const it(&atRelay.counterNames(), index);
    return it && it->qor_index() == index && it->value() == "three";
  };
  while (farAt < farWalk.size() && !holds(3))
    farOut.receive(std::span<std::byte const>(farWalk.data() + farAt++, 1));
  ASSERT_LT(farAt, farWalk.size());
  while (nearAt < nearWalk.size() && !synchronising(atRelay, nearIn, CounterSource::counterNamesId))
    nearIn.receive(std::span<std::byte const>(nearWalk.data() + nearAt++, 1));
  ASSERT_LT(nearAt, nearWalk.size());
  farOut.receive(std::span<std::byte const>(farWalk.data() + farAt, farWalk.size() - farAt));
  nearIn.receive(std::span<std::byte const>(nearWalk.data() + nearAt, nearWalk.size() - nearAt));
  settle();
  EXPECT_EQ(source.dumpAll(), relay.dumpAll());
  EXPECT_EQ(relay.dumpAll(), far.dumpAll());
}

}  // namespace
}  // namespace streamtest
