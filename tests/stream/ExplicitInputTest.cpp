// The readers of the plug-in references, of the counter-name queue and of
// the members of Status and CounterPluginStatus given an input of their own:
// the record is consumed, nothing changes, and the adapter answers with its
// own state of what the record names. Applied from the link, a member record
// puts the message channel in mode 1 as each member is made.
#include <cstdio>

#include "Records.h"

namespace streamtest {
namespace {

using namespace Event;
using Entry = Qor::MsgChannel::Constrainer::QorEntry;

std::string u64Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
  return text;
}

std::string held(Plugins const& plugins) {
  std::string text;
  for (EventMgrPlugin const* plugin : plugins.plugin()) text += std::string(plugin->name().view());
  return text;
}

// An entity-reference record names a plug-in by its id on the link; the
// answer is this end's own state of the plug-in of that name: its reference
// ("REF" below) while it is filed, else the deletion of the name.
TEST(ExplicitInput, PluginsAnswerAReferenceOrADeletionWithTheirOwnState) {
  struct Case {
    char const* what;
    std::int32_t aid;
    char const* name;  // the plug-in named, by reference or by name; null: none
    Texts answer;
    unsigned mode;
  };
  Case const cases[] = {
      {"a reference to a filed plug-in", 258, "p", {"258 REF"}, 1},
      {"a reference to a plug-in not filed here", 258, "q", {"-258 0000000171"}, 1},
      {"a reference to no entity", 258, nullptr, {}, 1},
      {"a deletion of a filed plug-in", -258, "p", {"258 REF"}, 0},
      {"a deletion of a name not filed here", -258, "q", {"-258 0000000171"}, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    LinkEnd end;
    auto const plugins = makePtr<Plugins>("plugins");
    auto const filed = makePtr<EventMgrPlugin>("p", nullptr);
    auto const loose = makePtr<EventMgrPlugin>("q", nullptr);
    plugins->pluginIs(filed);
    auto const entry = makePtr<Entry>();
    auto const sa = end.adapterIs(*plugins, 0, entry.ptr());
    auto const idOf = [&](EventMgrPlugin& plugin) {
      return plugin.entityId(end.link.out(), false, true, true).u64();
    };
    std::string const ref = u64Hex(idOf(*filed));
    std::uint64_t const looseId = idOf(*loose);
    end.written();

    Peer peer;
    if (c.aid == 258) {
      std::uint64_t const id = !c.name ? 4 * 900 + 3 : *c.name == 'p' ? idOf(*filed) : looseId;
      peer.record(sa->entityId(), 258, u64Hex(id));
    } else {
      peer.record(sa->entityId(), AttributeId(c.aid),
                  [&](Ptr<Out> const& out) { out->stringIs(c.name); });
    }
    Ptr<In> const in = inputOf(peer);
    in->demuxerIs(end.link.demuxer().ptr());  // so that its references resolve
    sa->handleAttrDeserialization(AttributeId(c.aid), 0, std::uint32_t(in->payloadSize()), in);
    in->demuxerIs(nullptr);

    EXPECT_EQ(in->remaining(), 0u);
    Texts answer = c.answer;
    for (std::string& text : answer)
      if (text.ends_with("REF")) text.replace(text.size() - 3, 3, ref);
    EXPECT_EQ(end.written(), answer);
    EXPECT_EQ(held(*plugins), "p");
    EXPECT_EQ(entry->mode(), c.mode);
    EXPECT_FALSE(sa->flag(Flag::applying));
  }
}

// The queue answers with its bounds, and with its element at an index, or
// its deletion when it holds none there; an element record is read up to
// its index only and, like every element record, puts the message channel
// in mode 1.
TEST(ExplicitInput, ACounterSourceAnswersWithItsBoundsOrItsElement) {
  struct Case {
    char const* what;
    std::int32_t aid;
    char const* payload;  // hex
    std::size_t left;     // bytes of the payload left unread
    Texts answer;
    unsigned mode;
  };
  Case const cases[] = {
      {"isNondestructing", 6, "01", 0, {"6 00"}, 0},
      {"the bounds", 258, "0000000100000002", 0, {"258 0000000400000005"}, 0},
      {"an element it holds",
       259,
       "00000004 00000005 6F74686572",
       9,
       {"259 0000000400000004666F7572"},
       1},
      {"an element it lacks", 259, "00000009 00000005 6F74686572", 9, {"-259 00000009"}, 1},
      {"a deletion of an element it holds",
       -259,
       "00000004",
       0,
       {"259 0000000400000004666F7572"},
       0},
      {"a deletion of an element it lacks", -259, "00000009", 0, {"-259 00000009"}, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    LinkEnd end;
    auto const source = makePtr<CounterSource>("ifTable");
    source->counterNamesIs(4, "four");
    source->counterNamesMetadataIs({4, 5});
    auto const entry = makePtr<Entry>();
    auto const sa = end.adapterIs(*source, 0, entry.ptr());
    end.written();

    Peer peer;
    peer.record(sa->entityId(), AttributeId(c.aid), c.payload);
    Ptr<In> const in = inputOf(peer);
    sa->handleAttrDeserialization(AttributeId(c.aid), 0, std::uint32_t(in->payloadSize()), in);

    EXPECT_EQ(in->remaining(), c.left);
    EXPECT_EQ(end.written(), c.answer);
    EXPECT_EQ(source->counterNames(4), "four");
    EXPECT_EQ(source->counterNames().count(), 1u);
    EXPECT_EQ(source->counterNamesMetadata(), (CounterSource::CounterNamesMetadata{4, 5}));
    EXPECT_EQ(entry->mode(), c.mode);
  }
}

// Status has e and snmp; the plug-in's status snmp has the source ifTable.
// Given an input, an owner answers a member record with its own state of
// that member ("+key" while it has it, else "-key") and keeps what it has;
// applied from the link, a creation makes the member and puts the message
// channel in mode 1, a deletion leaves the mode alone.
TEST(ExplicitInput, StatusAndAPlugInsStatusAnswerOrApplyTheirMemberRecords) {
  struct Case {
    bool sources;  // the owner is the plug-in's status, else Status
    std::int32_t aid;
    char const* key;
    bool given;  // an input of its own, else from the link
    Texts answer;
    bool hasAfter;
    unsigned mode;
  };
  Case const cases[] = {
      {false, 258, "e", true, {"+e"}, true, 0},
      {false, 258, "x", true, {"-x"}, false, 0},
      {false, 259, "snmp", true, {"+snmp"}, true, 0},
      {false, 259, "x", true, {"-x"}, false, 0},
      {false, -258, "e", true, {"+e"}, true, 0},
      {false, -259, "snmp", true, {"+snmp"}, true, 0},
      {false, -259, "x", true, {"-x"}, false, 0},
      {true, 258, "ifTable", true, {"+ifTable"}, true, 0},
      {true, -258, "x", true, {"-x"}, false, 0},
      {false, 258, "e2", false, {}, true, 1},
      {false, 259, "cp2", false, {}, true, 1},
      {true, 258, "s2", false, {}, true, 1},
      {false, -259, "snmp", false, {}, false, 0},
      {true, -258, "ifTable", false, {}, false, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.sources ? "plug-in's status " : "Status ") + std::to_string(c.aid) +
                 " " + c.key + (c.given ? ", given" : ", applied"));
    BareEnd end(Out::defaultCapacity, Demuxer::Side::acceptor);
    auto const status = Qor::makePtr<Status>("status");
    status->eventIs("e");
    auto const plugin = status->counterPluginIs("snmp");
    plugin->counterSourcesIs("ifTable");
    auto const entry = Qor::makePtr<Entry>();
    Ptr<Qor::Entity::QorNboAttrLogSa> sa;
    if (c.sources) {
      end.attach(status);
      sa = end.attach(plugin, linked, entry.ptr());
    } else {
      sa = end.attach(status, linked, entry.ptr());
    }
    end.tap.take();
    auto const has = [&] {
      if (c.sources) return bool(plugin->counterSources(Name(c.key)));
      if (std::abs(c.aid) == 258) return bool(status->event(String8(c.key)));
      return bool(status->counterPlugin(Name(c.key)));
    };
    std::string const before = dump(*status);

    Peer peer;
    AttributeId const aid = AttributeId(std::abs(c.aid));
    if (c.aid < 0)
      peer.deletion(sa->entityId(), aid, c.key);
    else
      peer.member(sa->entityId(), aid, c.key, EntityId{4 * 800 + 3, 0});
    if (c.given) {
      auto const in = Qor::makePtr<In>();
      in->receive(peer.bytes());
      ASSERT_TRUE(in->nextRecord());
      sa->handleAttrDeserialization(AttributeId(c.aid), 0, std::uint32_t(in->payloadSize()), in);
      EXPECT_EQ(dump(*status), before);
    } else {
      end.receive(peer.bytes());
    }
    EXPECT_EQ(end.tap.texts(sa->entityId()), c.answer);
    EXPECT_EQ(has(), c.hasAfter);
    EXPECT_EQ(entry->mode(), c.mode);
    EXPECT_FALSE(sa->flag(Flag::applying));
  }
}

}  // namespace
}  // namespace streamtest
