// A member as it arrives at a copy and as its owner announces it: what the
// copy changes in a member that just arrived goes back to the source, an
// announcement of a member under the id it has keeps what is half received
// of it, and a member announced inside the resumable output owes its state
// through one flow-out.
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

template <class Ear>
Qor::Ptr<Ear> listen(Qor::Entity& entity) {
  auto ear = Qor::makePtr<Ear>();
  ear->isRegisteredNotifieeIs(true);
  ear->notifierIs(Qor::Ptr<Qor::PtrInterface const>(&entity));
  return ear;
}

// A user of the copy who sets the command of every handler that arrives.
struct CommandSetter : Config::Notifiee {
  void onEvent(String8 key) override {
    auto const* const config = static_cast<Config*>(notifier());
    if (Qor::Ptr<EventConfig> const member = config ? config->event(key) : nullptr)
      member->commandIs("set at the copy");
  }
};
// One who gives every plug-in's status that arrives a source of its own.
struct SourceAdder : Status::Notifiee {
  void onCounterPlugin(Name key) override {
    auto const* const status = static_cast<Status*>(notifier());
    if (Qor::Ptr<CounterPluginStatus> const member = status ? status->counterPlugin(key) : nullptr)
      member->counterSourcesIs("added at the copy");
  }
};

// On a link that both ends may write, the adapter that a member gets as it
// arrives is the member's own: what the copy's users change in it goes back.
// The adapters that the owner's members had before stay silent, so that the
// record itself is not echoed.
TEST(MemberArrival, WhatTheCopyChangesInAnArrivingMemberReachesTheSource) {
  struct Case {
    char const* what;
    std::function<Qor::Ptr<Qor::PtrInterface>(Model& copy)> listen;
    std::function<void(Model& source)> add;
    char const* change;  // what the source has from the copy in the end
  };
  Case const cases[] = {
      {"a handler's command", [](Model& copy) { return listen<CommandSetter>(*copy.config); },
       [](Model& source) { addHandler(*source.config, "h2", "set at the source"); },
       "command=set at the copy "},
      {"a source of a plug-in's status",
       [](Model& copy) { return listen<SourceAdder>(*copy.status); },
       [](Model& source) { source.status->counterPluginIs("snmp"); }, "snmp[added at the copy("},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Model source, copy;
    addHandler(*source.config, "h1", "one");
    source.status->counterPluginIs("lldp")->counterSourcesIs("ifTable");
    Link a(Link::Side::initiator, "b");
    Link b(Link::Side::acceptor, "a");
    b.follow(copy.config, Access::readWrite);
    b.follow(copy.status, Access::readWrite);
    a.publish(source.config, Access::readWrite);
    a.publish(source.status, Access::readWrite);
    pump(a, b);
    ASSERT_EQ(copy.dumpAll(), source.dumpAll());
    std::uint64_t const sentByB = b.out()->recordCount();

    auto const ear = c.listen(copy);
    c.add(source);
    pump(a, b);
    EXPECT_GT(b.out()->recordCount(), sentByB);
    EXPECT_EQ(dump(*source.config), dump(*copy.config));
    EXPECT_EQ(dump(*source.status), dump(*copy.status));
    EXPECT_NE(source.dumpAll().find(c.change), std::string::npos) << source.dumpAll();
  }
}

// A piece of a text, or of the element at `index`, as the source sends it.
void piece(Peer& peer, EntityId const& id, AttributeId aid, std::optional<std::uint32_t> index,
           std::string_view text, bool more) {
  peer.record(id, aid, [&](Ptr<Out> const& out) {
    if (index) out->u32Is(*index);
    writePiece(*out, text, more);
  });
}

// The owner announces a member again under the id that it has, while the
// member's text is half received: binding it again changes nothing, and the
// text goes on where it stood.
TEST(MemberArrival, AnAnnouncementUnderTheIdAMemberHasKeepsItsHalfReceivedText) {
  struct Case {
    char const* what;
    std::function<Qor::Entity&(Model&)> member;
    std::function<Qor::Entity&(Model&)> owner;
    AttributeId aid;
    std::optional<std::uint32_t> index;
    std::function<void(Qor::Ptr<Out> const&, Model& source)> values;
    std::function<std::string(Model& copy)> text;
  };
  Case const cases[] = {
      {"a handler's command", [](Model& m) -> Qor::Entity& { return *m.config->event("h1"); },
       [](Model& m) -> Qor::Entity& { return *m.config; }, EventConfig::commandId, std::nullopt,
       [](Qor::Ptr<Out> const& out, Model& source) {
         Handler::of(*source.config->event("h1")).write(out);
       },
       [](Model& m) { return std::string(m.config->event("h1")->command().view()); }},
      {"an element of a source's counter names",
       [](Model& m) -> Qor::Entity& {
         return *m.status->counterPlugin("snmp")->counterSources("ifTable");
       },
       [](Model& m) -> Qor::Entity& { return *m.status->counterPlugin("snmp"); },
       CounterSource::counterNamesId, 4,
       [](Qor::Ptr<Out> const& out, Model&) { out << String8("ifTable"); },
       [](Model& m) {
         return std::string(
             m.status->counterPlugin("snmp")->counterSources("ifTable")->counterNames(4).view());
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Model source, copy;
    addHandler(*source.config, "h1", "one");
    source.status->counterPluginIs("snmp")->counterSourcesIs("ifTable");
    Link a(Link::Side::initiator, "b");
    Link b(Link::Side::acceptor, "a");
    copy.followOn(b);
    source.publishOn(a);
    pump(a, b);
    ASSERT_EQ(copy.dumpAll(), source.dumpAll());
    EntityId const member = idOn(c.member(source), a);
    EntityId const owner = idOn(c.owner(source), a);
    ASSERT_EQ(idOn(c.member(copy), b), member);

    b.receive(
        handMade([&](Peer& peer) { piece(peer, member, c.aid, c.index, "first half, ", true); }));
    ASSERT_TRUE(b.demuxer()->flowIn(member));
    b.receive(handMade([&](Peer& peer) {
      peer.record(
          owner, 258,
          [&](Ptr<Out> const& out) {
            c.values(out, source);
            out << member;
          },
          Qor::memberCreationWord);
    }));
    EXPECT_TRUE(b.demuxer()->flowIn(member)) << "the half stays held";
    EXPECT_EQ(b.demuxer()->adapter(member)->qorNotifierEntity(), &c.member(copy));
    b.receive(
        handMade([&](Peer& peer) { piece(peer, member, c.aid, c.index, "second half", false); }));
    EXPECT_EQ(c.text(copy), "first half, second half");
    EXPECT_FALSE(b.demuxer()->flowIn(member));
  }
}

// Each flow-out that a link queues holds its adapter until the link resumes
// it; one made and at once replaced would stay queued, and held, in vain.
// A member that its owner's resumable output announces owes its state
// through one flow-out, as one that the owner announces at once does.
TEST(MemberArrival, AMemberAnnouncedInsideTheResumableOutputGetsOneFlowOut) {
  std::uint32_t held[2] = {};
  for (bool const inside : {false, true}) {
    SCOPED_TRACE(inside ? "announced by the owner's resumable output"
                        : "announced at once while the owner has a flow-out");
    auto config = Qor::makePtr<Config>("config");
    // Big enough that the output has no room left after it, so that the
    // link stops before it resumes the member's flow-out.
    String8 const command = textOf(70000, 1);
    if (inside) addHandler(*config, "k", command);
    Link a(Link::Side::initiator, "b", 64 * 1024);
    a.publish(config);
    ASSERT_TRUE(
        Qor::Entity::AdapterPtr(config->qorNboAttrLogSa(Qor::Entity::OutPtr(a.out())))->flowOut());
    if (inside)
      a.output();
    else
      addHandler(*config, "k", command);
    ASSERT_FALSE(a.out()->hasSufficientBuffer());

    Qor::Entity::AdapterPtr const child =
        config->event("k")->qorNboAttrLogSa(Qor::Entity::OutPtr(a.out()));
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->flowOut());
    EXPECT_EQ(child->flowOut()->startId(), 0u);
    held[inside] = child->references();

    // Either way the copy ends up equal.
    auto copy = Qor::makePtr<Config>("config");
    Link b(Link::Side::acceptor, "a");
    b.follow(copy);
    pump(a, b);
    EXPECT_EQ(dump(*copy), dump(*config));
  }
  EXPECT_EQ(held[true], held[false]);
}

}  // namespace
}  // namespace streamtest
