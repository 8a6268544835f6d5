// The registered plug-ins on a link: each member travels as a reference to a
// plug-in that is sent whole on its own, waits while its id can't be given
// out, and the copy's full synchronisation keeps exactly what it confirms.
#include <functional>

#include "Records.h"

namespace streamtest {
namespace {

using Event::CounterPluginStatus;
using Event::EventMgrPlugin;
using Event::Plugins;
using Event::Status;
using Adapter = Plugins::QorNboAttrLogSa;

constexpr Qor::AttributeId pluginId = Plugins::pluginId;

std::string held(Plugins const& plugins) {
  std::string text;
  for (EventMgrPlugin const* plugin : plugins.plugin())
    text += std::string(plugin->name().view()) + " ";
  return text;
}

// Status and plug-ins at one end, their copies at the other. Status goes
// first, so that a plug-in's counter status is a member there too.
struct Registry {
  Registry() { status->counterPluginIs("snmp"); }

  void connect() {
    b.follow(statusCopy);
    b.follow(pluginsCopy);
    a.publish(status);
    a.publish(plugins);
    EXPECT_EQ(tap.take(),
              (Texts{"whole Event::Status status =3", "whole Event::Plugins plugins =7"}));
    sa = adapterOf(*plugins, a);
  }
  // A plug-in whose counter status is the member `member` of status, or none.
  Qor::Ptr<EventMgrPlugin> plugin(char const* name, char const* member = nullptr) const {
    return Qor::makePtr<EventMgrPlugin>(
        name, member ? status->counterPlugin(member) : Qor::Ptr<CounterPluginStatus>());
  }
  template <class C>
  std::string idOf(C const& entity) const {
    auto const adapter = adapterOf(entity, a);
    return adapter ? idText(adapter->entityId()) : "none";
  }
  Qor::Ptr<Adapter::FlowOut> flowOut() const { return sa->flowOut(); }
  bool dirty(char const* name) const {
    return flowOut() && flowOut()->qorIsPluginDirty_[Qor::Name(name)] != nullptr;
  }

  // The records of the plug-ins' adapter, and every whole entity.
  std::string describe(In& in, MsgHeader const& header) const {
    if (isWhole(header) || header.attributeId == std::int32_t(Qor::AttrId::release))
      return commonText(in, header);
    if (!sa || !(header.entityId == sa->entityId())) return "";
    switch (header.attributeId) {
      case std::int32_t(pluginId):
        return "ref " + idText(EntityId::fromU64(in.nextU64()));
      case -std::int32_t(pluginId):
        return "-ref " + std::string(in.nextString().view());
      case std::int32_t(Qor::AttrId::isNondestructing):
        return "isNondestructing " + std::to_string(in.nextbool());
      default:
        return commonText(in, header);
    }
  }

  Qor::Ptr<Status> status = Qor::makePtr<Status>("status");
  Qor::Ptr<Plugins> plugins = Qor::makePtr<Plugins>("plugins");
  Qor::Ptr<Status> statusCopy = Qor::makePtr<Status>("status");
  Qor::Ptr<Plugins> pluginsCopy = Qor::makePtr<Plugins>("plugins");
  Link a{Link::Side::initiator, "copy"};
  Link b{Link::Side::acceptor, "source"};
  TextTap tap{a, &b, [this](In& in, MsgHeader const& header) { return describe(in, header); }};
  Qor::Ptr<Adapter> sa;
};

TEST(PluginsStream, APlugInGoesWholeFirstAndThenAsAReference) {
  Registry r;
  r.connect();
  EXPECT_EQ(r.tap.drain(), (Texts{"isNondestructing 0", "begin 258", "end 258"}));
  auto const loose = Qor::makePtr<CounterPluginStatus>("loose");
  struct Case {
    char const* name;
    Qor::Ptr<CounterPluginStatus> status;
    std::function<Qor::Ptr<Qor::Entity>()> copied;  // the copy's counter status
  };
  Case const cases[] = {
      {"x", nullptr, [] { return nullptr; }},
      {"snmp", r.status->counterPlugin("snmp"),
       [&] { return Qor::Ptr<Qor::Entity>(r.statusCopy->counterPlugin("snmp")); }},
      // A counter status that belongs to nothing streamed here goes whole
      // before the plug-in, whose record is begun again after it.
      {"y", loose, [&] { return r.b.received("loose"); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const plugin = Qor::makePtr<EventMgrPlugin>(c.name, c.status);
    r.plugins->pluginIs(plugin);
    std::string const id = r.idOf(*plugin);
    Texts expected{"whole Event::EventMgrPlugin " + std::string(c.name) + " " + id, "ref " + id};
    if (c.status == loose)
      expected.insert(expected.begin(), "whole Event::CounterPluginStatus loose " + r.idOf(*loose));
    EXPECT_EQ(r.tap.take(), expected);
    auto const copied = r.pluginsCopy->plugin(c.name);
    ASSERT_TRUE(copied);
    EXPECT_EQ(Qor::Ptr<Qor::Entity>(copied->counterStatus()), c.copied());
    // Once it has an id, filing it again sends only the reference.
    r.plugins->pluginDel(c.name);
    EXPECT_EQ(r.tap.take(), Texts{"-ref " + std::string(c.name)});
    r.plugins->pluginIs(plugin);
    EXPECT_EQ(r.tap.take(), Texts{"ref " + id});
  }
  EXPECT_TRUE(r.b.received("loose"));
  EXPECT_EQ(dump(*r.pluginsCopy), dump(*r.plugins));
  EXPECT_EQ(r.b.out()->recordCount(), 0u);  // nothing applied is written back
}

// A plug-in whose counter status is a member that its owner has not
// announced yet has no id to refer to: its name waits, and the output counts
// as full, until the owner's flow-out has announced the member.
TEST(PluginsStream, APlugInWithoutAnIdYetWaitsAndGoesOrIsRemovedLater) {
  struct Setup {
    char const* name;
    char const* member;
    std::function<void(Registry&)> prepare;  // the member is made, not yet announced
    Texts attempt;                           // handleAttrFlowOut(258) while it waits
    Texts sent;     // once the owner announced it; a text ending in a space takes the plug-in's id
    Texts removed;  // removed while it waits
  };
  Setup const setups[] = {
      {"while the first synchronisation is owed",
       "snmp",
       [](Registry& r) { r.connect(); },
       {"begin 258"},
       {"isNondestructing 0", "whole Event::EventMgrPlugin snmp ", "ref ", "end 258"},
       {"end 258", "-ref snmp"}},
      // The flow-out made for the wait owes only names: no markers, no walk.
      {"after it",
       "lldp",
       [](Registry& r) {
         r.connect();
         r.tap.drain();
         leaveFree(*r.a.out(), 1000);
         r.status->counterPluginIs("lldp");
         r.tap.take();
       },
       {},
       {"whole Event::EventMgrPlugin lldp ", "ref "},
       {"-ref lldp"}},
  };
  for (bool const remove : {false, true}) {
    for (Setup const& s : setups) {
      SCOPED_TRACE(std::string(s.name) + (remove ? ", removed" : ", sent"));
      Registry r;
      s.prepare(r);
      auto plugin = r.plugin(s.member, s.member);
      r.plugins->pluginIs(plugin);
      EXPECT_EQ(r.tap.take(), Texts{});
      EXPECT_EQ(r.idOf(*plugin), "none");
      EXPECT_TRUE(r.dirty(s.member));
      EXPECT_TRUE(r.flowOut()->outputFull());
      EXPECT_EQ(r.sa->handleAttrFlowOut(pluginId), pluginId);
      EXPECT_EQ(r.tap.take(), s.attempt);
      EXPECT_TRUE(r.dirty(s.member));
      if (remove) {
        leaveFree(*r.a.out(), 1000);
        r.plugins->pluginDel(s.member);
        EXPECT_EQ(r.tap.take(), Texts{});
        EXPECT_EQ(r.sa->handleAttrFlowOut(pluginId), 0u);
        EXPECT_EQ(r.tap.take(), s.removed);
        EXPECT_FALSE(r.pluginsCopy->plugin(s.member));
        continue;
      }
      Texts const texts = r.tap.drain();
      std::string const id = r.idOf(*plugin);
      Texts expected = s.sent;
      for (std::string& text : expected)
        if (text.back() == ' ') text += id;
      EXPECT_EQ(texts, expected);
      auto const copied = r.pluginsCopy->plugin(s.member);
      ASSERT_TRUE(copied);
      EXPECT_EQ(copied->counterStatus(), r.statusCopy->counterPlugin(s.member));
    }
  }
}

// ---------------------------------------------------------------- the copy

TEST(PluginsStream, ASynchronisationAtTheCopyKeepsWhatItConfirmsAndWhatCameAfterItsBegin) {
  struct Case {
    char const* name;
    bool confirmA;  // an entity reference to "a" between begin and end
    bool fileLate;  // the copy files a plug-in of its own after the begin
    char const* held;
  };
  Case const cases[] = {
      {"nothing confirmed", false, false, ""},
      {"one confirmed", true, false, "a "},
      {"one filed after the begin", false, true, "late "},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Registry r;
    auto const a = r.plugin("a");
    r.plugins->pluginIs(a);
    r.plugins->pluginIs(r.plugin("b"));
    r.pluginsCopy->pluginIs(r.plugin("old"));
    r.connect();
    r.tap.drain();
    ASSERT_EQ(dump(*r.pluginsCopy), dump(*r.plugins));  // the first synchronisation removed "old"
    EntityId const id = r.sa->entityId();
    r.b.receive(handMade([&](Peer& peer) {
      peer.marker(id, pluginId, AttrTransactionType::begin);
      if (c.confirmA)
        peer.record(id, pluginId,
                    [&](Ptr<Out> const& out) { out->u64Is(adapterOf(*a, r.a)->entityId().u64()); });
    }));
    if (c.fileLate) {
      // The copy may only read: the plug-in stays, and the next call says so.
      r.pluginsCopy->pluginIs(r.plugin("late"));
      EXPECT_THROW(r.b.output(), Qor::ReadOnlyException);
    }
    r.b.receive(handMade([&](Peer& peer) { peer.marker(id, pluginId, AttrTransactionType::end); }));
    EXPECT_EQ(held(*r.pluginsCopy), c.held);
  }
}

TEST(PluginsStream, AReferenceToAnEntityOfAnotherClassIsRefused) {
  Registry r;
  r.connect();
  r.tap.drain();
  EntityId const member = adapterOf(*r.status->counterPlugin("snmp"), r.a)->entityId();
  Bytes const bytes = handMade([&](Peer& peer) {
    peer.record(r.sa->entityId(), pluginId, [&](Ptr<Out> const& out) { out->u64Is(member.u64()); });
  });
  try {
    r.b.receive(bytes);
    ADD_FAILURE() << "the reference was taken";
  } catch (Qor::AttrLogEntityException const& failure) {
    // The link adds the record, the entity and the peer.
    EXPECT_EQ(std::string(failure.what()),
              "Entity is the wrong type; in a record of plugin (258) for /plugins (entity id " +
                  std::to_string(r.sa->entityId().u64()) + ") from peer source");
  }
  EXPECT_EQ(held(*r.pluginsCopy), "");
}

TEST(PluginsStream, TheInitialOutputWritesNoMember) {
  Registry r;
  r.plugins->pluginIs(r.plugin("x"));
  auto const made =
      r.plugins->qorNboAttrLogSaIs(Qor::Flag::enabled | Qor::Flag::weak, 1, r.a.out(), nullptr);
  std::uint64_t const records = r.a.out()->recordCount();
  made->qorInstantiateSerialize();
  EXPECT_EQ(r.a.out()->recordCount(), records);
}

// The copy's end holds a plug-in that arrived whole until the sending end
// lets it go: a member removed and filed again refers to the same entity;
// once released, a new plug-in of that name arrives whole again.
TEST(PluginsStream, APlugInFiledAgainAfterTheCopyLetItGoRefersToALiveEntity) {
  Registry r;
  auto plugin = r.plugin("x");
  r.plugins->pluginIs(plugin);
  r.connect();
  r.tap.drain();
  std::string const id = r.idOf(*plugin);
  Qor::Ptr<EventMgrPlugin> const first = r.pluginsCopy->plugin("x");
  ASSERT_TRUE(first);

  r.plugins->pluginDel("x");
  EXPECT_EQ(r.tap.take(), Texts{"-ref x"});
  EXPECT_EQ(held(*r.pluginsCopy), "");
  r.plugins->pluginIs(plugin);
  EXPECT_EQ(r.tap.take(), Texts{"ref " + id});
  EXPECT_EQ(r.pluginsCopy->plugin("x"), first);

  r.plugins->pluginDel("x");
  EXPECT_EQ(r.tap.take(), Texts{"-ref x"});
  plugin = nullptr;
  EXPECT_EQ(r.tap.drain(), Texts{"release " + id});
  EXPECT_FALSE(r.b.received("x"));
  plugin = r.plugin("x");
  r.plugins->pluginIs(plugin);
  std::string const again = r.idOf(*plugin);
  EXPECT_NE(again, id);
  EXPECT_EQ(r.tap.take(), (Texts{"whole Event::EventMgrPlugin x " + again, "ref " + again}));
  EXPECT_EQ(r.pluginsCopy->plugin("x"), r.b.received("x"));
  EXPECT_EQ(dump(*r.pluginsCopy), dump(*r.plugins));
}

}  // namespace
}  // namespace streamtest
