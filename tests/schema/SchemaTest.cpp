// The schema that the library registered at load, with the layer's reactor
// ready from the start: every type, attribute and argument against a table
// written out here, and what the reactor heard, in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Event/Event.h"
#include "Qor/reflect/Attr.h"
#include "Qor/reflect/Builtin.h"
#include "Qor/reflect/Reactor.h"
#include "Qor/reflect/Type.h"

namespace {

using Qor::QorAttr;
using Qor::QorType;
using TypeFn = QorType* (*)();
using Heard = Qor::IntrospectionReactor::Event;

struct Words {
  std::uint32_t first;
  std::uint32_t second;
  std::uint32_t introspection;
};
constexpr Words enumerator{0x20001, 0x40200400, 0};
constexpr Words isNondestructing{0x2043, 0x1000000, 0};
constexpr Words hasAttrLogInterface{0x22001, 0x400, 8};
constexpr Words key{0x220109, 0x40000400, 2};
constexpr Words counterStatus{0x8220109, 0x40000400, 2};
constexpr Words setting{0x22014b, 0x1000400, 2};
constexpr Words status{0x220143, 0x1000400, 2};
constexpr Words field{0x220103, 0x400, 2};
constexpr Words queue{0x5a20143, 0x1000400, 2};
constexpr Words fwkKey{0x200001, 0x400, 0};
constexpr Words constant{0x220001, 0x40000410, 0};
constexpr Words owning{0x9a20143, 0x11000400, 0x22};
constexpr Words referring{0x9a20143, 0x1000400, 0x22};
constexpr Words operation{0x22001, 0x400, 8};

TypeFn const boolType = &Qor::Builtin<bool>::_fwkType;
TypeFn const u32 = &Qor::Builtin<unsigned int>::_fwkType;
TypeFn const u64 = &Qor::Builtin<unsigned long long>::_fwkType;
TypeFn const s64 = &Qor::Builtin<long long>::_fwkType;
TypeFn const seconds = &Qor::Builtin<double>::_fwkType;
TypeFn const stringType = &Qor::Builtin<Qor::String8>::_fwkType;
TypeFn const nameType = &Qor::Name::_fwkType;
TypeFn const voidPtr = &Qor::Builtin<void*>::_fwkType;

struct Arg {
  std::string name;
  std::string type;
  friend bool operator==(Arg const&, Arg const&) = default;
};
using Args = std::vector<Arg>;

struct Attr {
  std::string name;
  Qor::AttributeId id;
  Words words;
  TypeFn value;
  TypeFn key = nullptr;
  Args args = {};            // a collection's members', an operation's
  std::string keyAttr = {};  // a collection's
};

enum class Kind { enumeration, entity, neither };

struct Type {
  std::string name;
  TypeFn type;
  TypeFn base;
  unsigned int size;
  Kind kind;
  Args constructor;
  std::vector<Attr> own;  // after the inherited ones
};

Attr isNondestructingAttr{"isNondestructing", 6, isNondestructing, boolType};
Attr hasAttrLogInterfaceAttr{"qorHasAttrLogInterface", 154, hasAttrLogInterface, boolType};

Args const eventConfigArgs = {
    {"name", "Qor::Name"},
    {"handlerName", "Qor::String"},
    {"triggerType", "Event::TriggerType"},
    {"operstatus", "bool"},
    {"ip", "bool"},
    {"ip6", "bool"},
    {"intfName", "Qor::String"},
    {"actionKind", "Event::ActionKind"},
    {"command", "Qor::String"},
    {"delay", "Qor::Seconds"},
    {"asynchronous", "bool"},
    {"timeout", "Qor::Seconds"},
    {"thresholdCount", "U32"},
    {"threshold", "Qor::Seconds"},
    {"pollInterval", "Qor::Seconds"},
    {"countersCondition", "Qor::String"},
    {"logRegex", "Qor::String"},
    {"maintenanceUnitName", "Qor::String"},
    {"maintenanceOper", "Qor::String"},
    {"maintenanceStage", "Qor::String"},
    {"maintenanceBgpPeer", "Qor::String"},
    {"vrfName", "Qor::String"},
};
Args const nameOnly = {{"name", "Qor::Name"}};
Args const registerParameters = {
    {"source", "Qor::String"}, {"counterName", "Qor::String"}, {"pollInterval", "Qor::Seconds"}};

std::vector<Type> const types = {
    {"ActionKind",
     &Event::_fwkType_ActionKind,
     nullptr,
     4,
     Kind::enumeration,
     {},
     {{"actionKindBash", 0, enumerator, &Event::_fwkType_ActionKind},
      {"actionKindCli", 1, enumerator, &Event::_fwkType_ActionKind}}},
    {"TriggerType",
     &Event::_fwkType_TriggerType,
     nullptr,
     4,
     Kind::enumeration,
     {},
     {{"none", 0, enumerator, &Event::_fwkType_TriggerType},
      {"onBoot", 1, enumerator, &Event::_fwkType_TriggerType},
      {"onIntf", 2, enumerator, &Event::_fwkType_TriggerType},
      {"onStartupConfig", 3, enumerator, &Event::_fwkType_TriggerType},
      {"orbelinVm", 4, enumerator, &Event::_fwkType_TriggerType},
      {"onCounters", 5, enumerator, &Event::_fwkType_TriggerType},
      {"onLogging", 6, enumerator, &Event::_fwkType_TriggerType},
      {"onMaintenance", 7, enumerator, &Event::_fwkType_TriggerType}}},
    {"Trigger",
     &Event::Trigger::_fwkType,
     &Qor::Entity::_fwkType,
     sizeof(Event::Trigger),
     Kind::entity,
     nameOnly,
     {isNondestructingAttr, hasAttrLogInterfaceAttr, {"genId", 258, status, u32}}},
    {"EventConfig",
     &Event::EventConfig::_fwkType,
     &Qor::Entity::_fwkType,
     sizeof(Event::EventConfig),
     Kind::entity,
     eventConfigArgs,
     {isNondestructingAttr,
      hasAttrLogInterfaceAttr,
      {"handlerName", 258, key, stringType},
      {"triggerType", 259, setting, &Event::_fwkType_TriggerType},
      {"operstatus", 260, setting, boolType},
      {"ip", 261, setting, boolType},
      {"ip6", 262, setting, boolType},
      {"intfName", 263, setting, stringType},
      {"actionKind", 264, setting, &Event::_fwkType_ActionKind},
      {"command", 265, setting, stringType},
      {"delay", 266, setting, seconds},
      {"asynchronous", 267, setting, boolType},
      {"timeout", 268, setting, seconds},
      {"thresholdCount", 269, setting, u32},
      {"threshold", 270, setting, seconds},
      {"pollInterval", 271, setting, seconds},
      {"countersCondition", 272, setting, stringType},
      {"logRegex", 273, setting, stringType},
      {"maintenanceUnitName", 274, setting, stringType},
      {"maintenanceOper", 275, setting, stringType},
      {"maintenanceStage", 276, setting, stringType},
      {"maintenanceBgpPeer", 277, setting, stringType},
      {"vrfName", 278, setting, stringType},
      {"fwkKey", 0, fwkKey, stringType}}},
    {"EventStatus",
     &Event::EventStatus::_fwkType,
     &Qor::Entity::_fwkType,
     sizeof(Event::EventStatus),
     Kind::entity,
     {{"name", "Qor::Name"}, {"handlerName", "Qor::String"}},
     {isNondestructingAttr,
      hasAttrLogInterfaceAttr,
      {"handlerName", 258, key, stringType},
      {"notificationCount", 259, status, u32},
      {"lastNotificationTime", 260, status, seconds},
      {"asynchronous", 261, status, boolType},
      {"delay", 262, status, seconds},
      {"actionCount", 263, status, u32},
      {"lastActionTime", 264, status, seconds},
      {"detectionCount", 265, status, u32},
      {"lastDetectionTime", 266, status, seconds},
      {"reacting", 267, status, boolType},
      {"pastTimeout", 268, status, boolType},
      {"fwkKey", 0, fwkKey, stringType}}},
    {"CounterSource",
     &Event::CounterSource::_fwkType,
     &Qor::Entity::_fwkType,
     sizeof(Event::CounterSource),
     Kind::entity,
     nameOnly,
     {isNondestructingAttr,
      hasAttrLogInterfaceAttr,
      {"counterNames", 259, queue, stringType, u32},
      {"fwkKey", 0, fwkKey, nameType}}},
    {"CounterPluginStatus",
     &Event::CounterPluginStatus::_fwkType,
     &Qor::Entity::_fwkType,
     sizeof(Event::CounterPluginStatus),
     Kind::entity,
     nameOnly,
     {isNondestructingAttr,
      hasAttrLogInterfaceAttr,
      {"counterSources", 258, owning, &Event::CounterSource::_fwkType, nameType, nameOnly, "name"},
      {"fwkKey", 0, fwkKey, nameType}}},
    {"CounterType",
     &Event::_fwkType_CounterType,
     nullptr,
     4,
     Kind::enumeration,
     {},
     {{"counterU64", 0, enumerator, &Event::_fwkType_CounterType},
      {"counterS64", 1, enumerator, &Event::_fwkType_CounterType},
      {"counterError", 2, enumerator, &Event::_fwkType_CounterType}}},
    {"CounterValue",
     &Event::CounterValue::_fwkType,
     &Qor::PtrInterface::_fwkType,
     sizeof(Event::CounterValue),
     Kind::neither,
     {},
     {{"counterType", 130, field, &Event::_fwkType_CounterType},
      {"u64Counter", 131, field, u64},
      {"s64Counter", 132, field, s64}}},
    {"EventMgrPlugin",
     &Event::EventMgrPlugin::_fwkType,
     &Qor::Entity::_fwkType,
     sizeof(Event::EventMgrPlugin),
     Kind::entity,
     {{"name", "Qor::Name"}, {"counterStatus", "Event::CounterPluginStatus"}},
     {isNondestructingAttr,
      hasAttrLogInterfaceAttr,
      {"counterStatus", 258, counterStatus, &Event::CounterPluginStatus::_fwkType},
      {"getCounterValue",
       259,
       operation,
       voidPtr,
       nullptr,
       {{"source", "Qor::String"},
        {"counterName", "Qor::String"},
        {"counterValue", "Event::CounterValue"}}},
      {"registerCounter", 260, operation, voidPtr, nullptr, registerParameters},
      {"unregisterCounter", 261, operation, voidPtr, nullptr, registerParameters}}},
    {"Plugins",
     &Event::Plugins::_fwkType,
     &Qor::Entity::_fwkType,
     sizeof(Event::Plugins),
     Kind::entity,
     nameOnly,
     {isNondestructingAttr,
      hasAttrLogInterfaceAttr,
      {"plugin", 258, referring, &Event::EventMgrPlugin::_fwkType, nameType, {}, "name"}}},
    {"Config",
     &Event::Config::_fwkType,
     &Qor::Entity::_fwkType,
     sizeof(Event::Config),
     Kind::entity,
     nameOnly,
     {isNondestructingAttr,
      hasAttrLogInterfaceAttr,
      {"event", 258, owning, &Event::EventConfig::_fwkType, stringType,
       Args(eventConfigArgs.begin() + 1, eventConfigArgs.end()), "handlerName"},
      {"defaultTriggerType", 259, constant, &Event::_fwkType_TriggerType},
      {"defaultIntfName", 260, constant, stringType},
      {"defaultMaintenanceUnitName", 261, constant, stringType},
      {"defaultMaintenanceOper", 262, constant, stringType},
      {"defaultMaintenanceStage", 263, constant, stringType},
      {"defaultMaintenanceBgpPeer", 264, constant, stringType},
      {"defaultVrfName", 265, constant, stringType},
      {"defaultActionKind", 266, constant, &Event::_fwkType_ActionKind},
      {"defaultCommand", 267, constant, stringType},
      {"defaultDelay", 268, constant, seconds},
      {"defaultAsynchronous", 269, constant, boolType},
      {"defaultTimeout", 270, constant, seconds},
      {"defaultThresholdCount", 271, constant, u32},
      {"defaultThreshold", 272, constant, seconds},
      {"defaultPollInterval", 273, constant, seconds},
      {"defaultCountersCondition", 274, constant, stringType},
      {"defaultLogRegex", 275, constant, stringType},
      {"defaultLogPoll", 276, constant, seconds}}},
    {"Status",
     &Event::Status::_fwkType,
     &Qor::Entity::_fwkType,
     sizeof(Event::Status),
     Kind::entity,
     nameOnly,
     {isNondestructingAttr,
      hasAttrLogInterfaceAttr,
      {"event",
       258,
       owning,
       &Event::EventStatus::_fwkType,
       stringType,
       {{"handlerName", "Qor::String"}},
       "handlerName"},
      {"counterPlugin", 259, owning, &Event::CounterPluginStatus::_fwkType, nameType, nameOnly,
       "name"}}},
};

Args argsOf(std::vector<Qor::Name> const& names, std::vector<Qor::Name> const& typeTexts) {
  Args args;
  for (std::size_t i = 0; i < names.size(); ++i)
    args.push_back({names[i].str(), i < typeTexts.size() ? typeTexts[i].str() : "<missing>"});
  if (typeTexts.size() > names.size()) args.push_back({"<missing>", "<surplus types>"});
  return args;
}

Qor::Ptr<Qor::IntrospectionReactor> reactor() { return Qor::IntrospectionReactor::global(); }

TEST(Schema, EachTypeIsDeclaredWithItsKindSizeBaseAndConstructor) {
  for (Type const& expected : types) {
    SCOPED_TRACE(expected.name);
    QorType* const type = expected.type();
    EXPECT_EQ(type->name().str(), expected.name);
    EXPECT_EQ(QorType::typeNode("Event::" + expected.name), type);
    EXPECT_EQ(type->base(), expected.base ? expected.base() : nullptr);
    EXPECT_EQ(type->size(), expected.size);
    EXPECT_EQ(type->isEnumType(), expected.kind == Kind::enumeration);
    EXPECT_EQ(type->isValue(), expected.kind == Kind::enumeration);
    EXPECT_EQ(type->isEntity(), expected.kind == Kind::entity);
    EXPECT_TRUE(type->hasGenericIfSupport());
    EXPECT_EQ(argsOf(type->constructorArgNames(), type->constructorArgTypes()),
              expected.constructor);
  }
}

// A class's queue starts with a copy of each of its base's descriptors, held
// by the class, then has its own; an enumeration has only its own.
TEST(Schema, EachTypeHoldsItsBasesAttributesThenItsOwnInOrder) {
  for (Type const& expected : types) {
    SCOPED_TRACE(expected.name);
    QorType* const type = expected.type();
    std::vector<Qor::Ptr<QorAttr>> const& held = type->attributeQ();
    std::vector<Qor::Ptr<QorAttr>> const none;
    auto const& inherited = expected.base ? expected.base()->attributeQ() : none;
    ASSERT_EQ(held.size(), inherited.size() + expected.own.size());
    for (std::size_t i = 0; i < inherited.size(); ++i) {
      SCOPED_TRACE(inherited[i]->name().str());
      EXPECT_NE(held[i], inherited[i]);
      EXPECT_EQ(held[i]->owner(), type);
      EXPECT_EQ(held[i]->name(), inherited[i]->name());
      EXPECT_EQ(held[i]->id(), inherited[i]->id());
      EXPECT_EQ(held[i]->flags(), inherited[i]->flags());
    }
    for (std::size_t i = 0; i < expected.own.size(); ++i) {
      Attr const& attr = expected.own[i];
      QorAttr const& got = *held[inherited.size() + i];
      SCOPED_TRACE(attr.name);
      EXPECT_EQ(got.name().str(), attr.name);
      EXPECT_EQ(got.owner(), type);
      EXPECT_EQ(got.id(), attr.id);
      EXPECT_EQ(got.flags().first, attr.words.first);
      EXPECT_EQ(got.flags().second, attr.words.second);
      EXPECT_EQ(got.introspectionFlags(), attr.words.introspection);
      EXPECT_EQ(got.valueType().ptr(), attr.value());
      EXPECT_EQ(got.keyType().ptr(), attr.key ? attr.key() : nullptr);
      EXPECT_EQ(argsOf(got.argNames(), got.argTypes()), attr.args);
      EXPECT_EQ(got.keyAttrName().str(), attr.keyAttr);
      EXPECT_EQ(got.further(), nullptr);
      // The key descriptor is what the owner itself answered for the key's
      // name: none for handlerName, the inherited one for name.
      if (!attr.keyAttr.empty())
        EXPECT_EQ(got.keyAttr(), type->rootAttr()->attr(attr.keyAttr));
      else
        EXPECT_EQ(got.keyAttr(), nullptr);
      // An own attribute replaces an inherited one of its name under the root.
      EXPECT_EQ(type->rootAttr()->attr(attr.name).ptr(), &got);
    }
  }
}

TEST(Schema, EnumerationsHaveNoValueAttribute) {
  for (TypeFn enumeration :
       {&Event::_fwkType_ActionKind, &Event::_fwkType_TriggerType, &Event::_fwkType_CounterType})
    EXPECT_EQ(enumeration()->valAttr(), nullptr) << enumeration()->name().str();
}

TEST(Schema, CounterSourceDeclaresItsQueueButNotItsBounds) {
  QorAttr* const root = Event::CounterSource::_fwkType()->rootAttr();
  EXPECT_EQ(root->attr("counterNamesMetadata"), nullptr);
  ASSERT_NE(root->attr("counterNames"), nullptr);
  EXPECT_EQ(root->attr("counterNames")->id(), 259u);
}

// CounterValue keeps what it inherits from PtrInterface and adds no entity
// attribute of its own.
TEST(Schema, CounterValueHasNoEntityAttributes) {
  QorType* const type = Event::CounterValue::_fwkType();
  Qor::Ptr<QorAttr> const nondestructing = type->rootAttr()->attr("isNondestructing");
  ASSERT_NE(nondestructing, nullptr);
  EXPECT_EQ(nondestructing->flags(),
            Qor::PtrInterface::_fwkType()->attr("isNondestructing")->flags());
  EXPECT_EQ(type->rootAttr()->attr("qorHasAttrLogInterface"), nullptr);
}

// The reactor heard the name space, then each type in the order of the table
// with every descriptor that the type holds, in the type's own order.
TEST(Schema, TheReactorHeardEveryTypeAndAttributeInOrder) {
  std::vector<Heard> expected = {{Heard::Kind::nameSpace, "Event"}};
  for (Type const& type : types) {
    expected.push_back({Heard::Kind::type, type.name});
    for (Qor::Ptr<QorAttr> const& attr : type.type()->attributeQ()) {
      expected.push_back({Heard::Kind::attr, attr->name().str()});
      expected.push_back({Heard::Kind::attrContextExit, {}});
    }
    expected.push_back({Heard::Kind::scopeExit, {}});
  }
  expected.push_back({Heard::Kind::scopeExit, {}});

  std::vector<Heard> const& heard = reactor()->events();
  ASSERT_EQ(heard.size(), expected.size());
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].kind, expected[i].kind) << "event " << i;
    EXPECT_EQ(heard[i].name, expected[i].name) << "event " << i;
  }
  std::vector<std::string> const nameSpaces = {"Event"};
  EXPECT_EQ(reactor()->nameSpaces(), nameSpaces);
}

TEST(Schema, TypesAreRegisteredInTheirOrder) {
  std::vector<std::string> const expected = {"ActionKind",
                                             "TriggerType",
                                             "Trigger",
                                             "EventConfig",
                                             "EventStatus",
                                             "CounterSource",
                                             "CounterPluginStatus",
                                             "CounterType",
                                             "CounterValue",
                                             "EventMgrPlugin",
                                             "Plugins",
                                             "Config",
                                             "Status"};
  std::vector<std::string> registered;
  for (QorType const* type : reactor()->types()) registered.push_back(type->name().str());
  EXPECT_EQ(registered, expected);
}

// The registration made the type objects before it described any, in the
// order of the types' names: the classes reached the Entity type in it.
TEST(Schema, TypeObjectsWereMadeInTheOrderOfTheirNames) {
  std::vector<std::string> const expected = {
      "Config",         "CounterPluginStatus", "CounterSource", "EventConfig",
      "EventMgrPlugin", "EventStatus",         "Plugins",       "Status",
      "Trigger"};
  std::vector<std::string> derived;
  for (Qor::Ptr<QorType> const& type : Qor::Entity::_fwkType()->derivedTypes())
    derived.push_back(type->name().str());
  EXPECT_EQ(derived, expected);
}

// The initialiser calls the registration at least twice (its first accessor,
// then once more at the end) and the accessors later find their objects; the
// reactor, ready from the start, was asked once.
TEST(Schema, ReadinessIsAskedOnceWhenTheReactorIsReady) {
  for (Type const& type : types) type.type();
  EXPECT_EQ(reactor()->readinessQueries(), 1u);
}

}  // namespace
