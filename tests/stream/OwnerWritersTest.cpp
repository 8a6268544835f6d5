// The writers of the collection owners and of the counter-name queue as the
// layer reaches them: doNotification with an attribute id and a pointer to
// a key or an index, the initial output, and the type objects' child
// adapters for entities that aren't members of a streamed owner.
#include <functional>
#include <variant>

#include "Records.h"

namespace streamtest {
namespace {

using namespace Event;
using OutPtr = Qor::Entity::OutPtr;

// A key as doNotification takes it: a pointer to a value of the
// collection's key type, or none.
using Key = std::variant<std::monostate, String8, Name, U32>;
void* pointerTo(Key& key) {
  return std::visit(
      [](auto& value) -> void* {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::monostate>)
          return nullptr;
        else
          return &value;
      },
      key);
}

Ptr<Config> config() {
  auto const made = Qor::makePtr<Config>("config");
  Handler{"k"}.into(*made);
  return made;
}
Ptr<Status> status() {
  auto const made = Qor::makePtr<Status>("status");
  made->eventIs("e");
  made->counterPluginIs("snmp")->counterSourcesIs("ifTable");
  return made;
}
Ptr<CounterPluginStatus> plugInStatus() {
  auto const made = Qor::makePtr<CounterPluginStatus>("snmp");
  made->counterSourcesIs("ifTable");
  return made;
}
Ptr<Plugins> plugins() {
  auto const made = Qor::makePtr<Plugins>("plugins");
  made->pluginIs(Qor::makePtr<EventMgrPlugin>("p", nullptr));
  return made;
}
Ptr<CounterSource> source() {
  auto const made = Qor::makePtr<CounterSource>("ifTable");
  made->counterNamesIs(4, "four");
  return made;
}

// Each id reaches the writer of its attribute, which writes the entity's
// current state of the key or index that the pointer gives; an id that
// names nothing of the class writes nothing.
TEST(OwnerWriters, DoNotificationWritesTheStateOfTheKeyOrIndexGiven) {
  struct Case {
    char const* what;
    std::function<Ptr<Qor::Entity>()> make;
    std::int32_t aid;
    Key key;
    Texts written;  // the entity's own records
  };
  Case const cases[] = {
      {"Config, a member it has", config, 258, String8("k"), {"+k"}},
      {"Config, the deletion of one it lacks", config, -258, String8("x"), {"-x"}},
      {"Config, the deletion of one it has", config, -258, String8("k"), {"+k"}},
      {"Config, isNondestructing", config, 6, {}, {"@6"}},
      {"Config, an id it doesn't have", config, 259, String8("k"), {}},
      {"Status, a handler's status", status, 258, String8("e"), {"+e"}},
      {"Status, the deletion of one it lacks", status, -258, String8("x"), {"-x"}},
      {"Status, a plug-in's status", status, 259, Name("snmp"), {"+snmp"}},
      {"Status, the deletion of one it lacks", status, -259, Name("x"), {"-x"}},
      {"Status, an id it doesn't have", status, 260, Name("snmp"), {}},
      {"a plug-in's status, a source", plugInStatus, 258, Name("ifTable"), {"+ifTable"}},
      {"a plug-in's status, the deletion of one", plugInStatus, -258, Name("x"), {"-x"}},
      {"Plugins, a plug-in, whole first", plugins, 258, Name("p"), {"@258"}},
      {"Plugins, the deletion of one it lacks", plugins, -258, Name("x"), {"-x"}},
      {"a counter source, its bounds", source, 258, {}, {"@258"}},
      {"a counter source, an element", source, 259, U32(4), {"@259"}},
      {"a counter source, the deletion of one it has", source, -259, U32(4), {"@259"}},
      {"a counter source, the deletion of one it lacks", source, -259, U32(9), {"@-259"}},
      {"a counter source, an element it lacks", source, 259, U32(9), {"@-259"}},
      {"a counter source, isNondestructing", source, 6, {}, {"@6"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    BareEnd end;
    Ptr<Qor::Entity> const entity = c.make();
    Qor::Entity::AdapterPtr const sa = entity->qorNboAttrLogSaIs(linked, 1, end.out, nullptr);
    end.tap.take();
    Key key = c.key;
    sa->doNotification(AttributeId(c.aid), pointerTo(key));
    std::vector<TextRecord> const records = end.tap.take();
    EXPECT_EQ(textsOf(records, sa->entityId()), c.written);
    // A plug-in without an id on the link goes whole before its reference.
    bool const whole = std::any_of(records.begin(), records.end(),
                                   [](TextRecord const& r) { return r.text == "whole p"; });
    EXPECT_EQ(whole, std::string(c.what).find("whole first") != std::string::npos);
  }
}

// The initial output announces every member of the owning collections, in
// attribute-id order, and nothing else; the other classes write nothing.
TEST(OwnerWriters, TheInitialOutputAnnouncesOnlyTheMembersOfOwningCollections) {
  struct Case {
    char const* what;
    std::function<Ptr<Qor::Entity>()> make;
    std::function<Texts(Qor::Entity const&)> written;
  };
  auto const announced = [](auto const&... maps) {
    Texts texts;
    (
        [&](auto const& map) {
          for (std::string const& key : keysOf(map)) texts.push_back("+" + key);
        }(maps),
        ...);
    return texts;
  };
  auto const none = [](Qor::Entity const&) { return Texts{}; };
  Case const cases[] = {
      {"Status: its handlers, then its plug-ins",
       [] {
         auto const made = Qor::makePtr<Status>("status");
         for (char const* key : {"e3", "e1", "e2"}) made->eventIs(key);
         for (char const* key : {"snmp", "lldp"}) made->counterPluginIs(key);
         return made;
       },
       [&](Qor::Entity const& e) {
         auto const& s = static_cast<Status const&>(e);
         return announced(s.event(), s.counterPlugin());
       }},
      {"a plug-in's status: its sources",
       [] {
         auto const made = Qor::makePtr<CounterPluginStatus>("snmp");
         for (char const* key : {"ifTable", "ipTable"}) made->counterSourcesIs(key);
         return made;
       },
       [&](Qor::Entity const& e) {
         return announced(static_cast<CounterPluginStatus const&>(e).counterSources());
       }},
      {"Trigger", [] { return Qor::makePtr<Trigger>("t"); }, none},
      {"EventConfig", [] { return Handler{"k"}.into(*Qor::makePtr<Config>("c")); }, none},
      {"EventStatus", [] { return Qor::makePtr<Status>("s")->eventIs("e"); }, none},
      {"EventMgrPlugin", [] { return Qor::makePtr<EventMgrPlugin>("p", nullptr); }, none},
      {"CounterSource with names", source, none},
      {"Plugins with a plug-in", plugins, none},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    BareEnd end;
    Ptr<Qor::Entity> const entity = c.make();
    Qor::Entity::AdapterPtr const sa = entity->qorNboAttrLogSaIs(linked, 1, end.out, nullptr);
    end.tap.take();
    sa->qorInstantiateSerialize();
    EXPECT_EQ(end.tap.texts(), c.written(*entity));
  }
}

// The framework asks a type object for the child adapter of a member of one
// of its collections; an entity that is no member of a streamed owner of
// that class is refused, and nothing is written.
TEST(OwnerWriters, ATypeObjectRefusesAChildOfNoStreamedOwnerOfItsClass) {
  BareEnd end;
  auto const streamed = status();
  end.attach(streamed);
  auto const elsewhere = status();  // not streamed on this output
  struct Case {
    char const* what;
    Qor::QorType* type;
    char const* attribute;
    Ptr<Qor::Entity> member;
    char const* refusal;
  };
  Case const cases[] = {
      {"an entity of another class", Status::_fwkType(), "event", Qor::makePtr<Trigger>("t"),
       "needs a member of a Status"},
      {"a member of another collection", Status::_fwkType(), "counterPlugin", streamed->event("e"),
       "needs a member of a Status"},
      {"a member without an owner", Status::_fwkType(), "event",
       Qor::makePtr<EventStatus>("loose", "loose"), "needs a member of a Status"},
      {"no member", CounterPluginStatus::_fwkType(), "counterSources", nullptr,
       "needs a member of a CounterPluginStatus"},
      {"a member of an owner not streamed here", Status::_fwkType(), "counterPlugin",
       elsewhere->counterPlugin("snmp"), "not streamed on this output"},
      {"a source of a plug-in's status not streamed here", CounterPluginStatus::_fwkType(),
       "counterSources", streamed->counterPlugin("snmp")->counterSources("ifTable"),
       "not streamed on this output"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const attribute = c.type->attr(c.attribute);
    ASSERT_TRUE(attribute);
    std::string refusal;
    try {
      c.type->childAttrLogIs(attribute, c.member, end.out);
    } catch (Qor::RangeException const& failure) {
      refusal = failure.what();
    }
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    EXPECT_EQ(end.tap.texts(), Texts{});
    if (c.member) {
      EXPECT_FALSE(c.member->qorNboAttrLogSa(OutPtr(end.out)));
    }
  }
}

}  // namespace
}  // namespace streamtest
