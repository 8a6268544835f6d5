// Type objects, the factories and creation by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>

#include "Qor/reflect/Type.h"
#include "Recorder.h"

namespace {

using test::Hold;
using test::listen;
using test::Log;

// Each row holds functions rather than type objects, so building the table calls no accessor; the
// first calls come from the test bodies.
struct TypeCase {
  char const* name;
  Qor::QorType* (*accessor)();
  Qor::QorType* (*base)();  // null: no base type
};

// The table stores this function's address, and the test compares that address with a row's base
// to learn where the type must be filed.
Qor::QorType* entityType() { return Qor::Entity::_fwkType(); }
Qor::QorType* ptrInterfaceType() { return Qor::PtrInterface::_fwkType(); }

TypeCase const typeCases[] = {
    {"Trigger", &Event::Trigger::_fwkType, &entityType},
    {"EventConfig", &Event::EventConfig::_fwkType, &entityType},
    {"EventStatus", &Event::EventStatus::_fwkType, &entityType},
    {"CounterSource", &Event::CounterSource::_fwkType, &entityType},
    {"CounterPluginStatus", &Event::CounterPluginStatus::_fwkType, &entityType},
    {"EventMgrPlugin", &Event::EventMgrPlugin::_fwkType, &entityType},
    {"Plugins", &Event::Plugins::_fwkType, &entityType},
    {"Config", &Event::Config::_fwkType, &entityType},
    {"Status", &Event::Status::_fwkType, &entityType},
    {"CounterValue", &Event::CounterValue::_fwkType, &ptrInterfaceType},
    {"ActionKind", &Event::_fwkType_ActionKind, nullptr},
    {"TriggerType", &Event::_fwkType_TriggerType, nullptr},
    {"CounterType", &Event::_fwkType_CounterType, nullptr},
};

// Entries are matched by object identity, not by name, so 0 means not filed and 2 means filed
// twice.
std::size_t timesDerived(Qor::QorType* base, Qor::QorType* type) {
  auto const& derived = base->derivedTypes();
  return std::count_if(derived.begin(), derived.end(),
                       [type](Qor::Ptr<Qor::QorType> const& d) { return d.ptr() == type; });
}

// Each type object is made once, never destroyed, and filed once with its
// base type; the enumerations' have none.
TEST(TypeObjectTest, EachTypeHasOneLastingTypeObject) {
  for (TypeCase const& c : typeCases) {
    SCOPED_TRACE(c.name);
    Qor::QorType* const type = c.accessor();
    ASSERT_NE(type, nullptr);
    // A second call must give the same pointer, which would fail if the accessor built a new
    // object each time.
    EXPECT_EQ(c.accessor(), type);
    EXPECT_EQ(type->name(), Qor::Name(c.name));
    EXPECT_TRUE(type->isNondestructing());
    EXPECT_EQ(type->flags(), 0u);
    if (c.base) {
      EXPECT_EQ(type->base(), c.base());
      // An exact count is asked for because a mere search would miss a double entry.
      EXPECT_EQ(timesDerived(c.base(), type), 1u);
    } else {
      EXPECT_EQ(type->base(), nullptr);
    }
    // Both bases are checked for every row, so a type filed under the wrong one fails too.
    // CounterValue, for example, must count 0 here and 1 under PtrInterface, and an enumeration 0
    // in both.
    EXPECT_EQ(timesDerived(entityType(), type), c.base == &entityType ? 1u : 0u);
    EXPECT_EQ(timesDerived(ptrInterfaceType(), type), c.base == &ptrInterfaceType ? 1u : 0u);
  }
}

TEST(TypeObjectTest, AnEntityAnswersItsClassesTypeObject) {
  auto const status = Event::statusFactory("s");
  EXPECT_EQ(status->fwkType(), Event::Status::_fwkType());
  // Seen through a pointer to its base class, the entity must still answer with the type of its
  // real class.
  Qor::Ptr<Qor::Entity> const asEntity = status;
  EXPECT_EQ(asEntity->fwkType(), Event::Status::_fwkType());
  EXPECT_EQ(Event::counterSourceFactory("c")->fwkType(), Event::CounterSource::_fwkType());
  EXPECT_EQ(Qor::makePtr<Event::CounterValue>()->fwkType(), Event::CounterValue::_fwkType());
  EXPECT_EQ(Event::eventMgrPluginFactory("p", nullptr)->fwkType(),
            Event::EventMgrPlugin::_fwkType());
}

// The root entities are made by name; the directory is not used and the
// entity is filed nowhere.
TEST(TypeObjectTest, RootTypesMakeEntitiesByName) {
  int directory = 0;
  // The second pointer is the address of an int and serves only as a value that is not null:
  // newEntity must not read through it.
  for (Qor::Dir* dir : {static_cast<Qor::Dir*>(nullptr), reinterpret_cast<Qor::Dir*>(&directory)}) {
    Qor::Ptr<Qor::Entity> const status = Event::Status::_fwkType()->newEntity("x", dir);
    ASSERT_TRUE(status);
    // newEntity returns a plain Entity pointer, so the cast is what proves which class was made.
    EXPECT_NE(dynamic_cast<Event::Status*>(status.ptr()), nullptr);
    EXPECT_EQ(status->name(), Qor::Name("x"));
    EXPECT_EQ(status->parent(), nullptr);
    // The local pointer accounts for the single reference; anything else that kept the entity
    // would raise the count.
    EXPECT_EQ(status->references(), 1u);
  }
  EXPECT_NE(dynamic_cast<Event::Config*>(Event::Config::_fwkType()->newEntity("c", nullptr).ptr()),
            nullptr);
  EXPECT_NE(
      dynamic_cast<Event::Plugins*>(Event::Plugins::_fwkType()->newEntity("p", nullptr).ptr()),
      nullptr);
  EXPECT_NE(
      dynamic_cast<Event::Trigger*>(Event::Trigger::_fwkType()->newEntity("t", nullptr).ptr()),
      nullptr);
  // The others have no such construction.
  EXPECT_THROW(Event::EventConfig::_fwkType()->newEntity("h", nullptr), Qor::TypeException);
  EXPECT_THROW(Event::CounterSource::_fwkType()->newEntity("c", nullptr), Qor::TypeException);
}

// A factory's result holds the only reference: dropping it ends the entity.
TEST(FactoryTest, TheResultIsTheOnlyReference) {
  Log log;
  // The tag carries only the recorder's type, from which R is taken; its value is never used.
  auto const check = [&log](auto entity, char const* name, auto recorderTag) {
    using R = typename decltype(recorderTag)::type;
    // The parameter is itself the one reference counted; a caller that kept its own pointer would
    // make this 2.
    EXPECT_EQ(entity->references(), 1u);
    EXPECT_EQ(entity->name(), Qor::Name(name));
    EXPECT_EQ(entity->parent(), nullptr);
    // The recorder must hold weakly, since a counted reference would keep the entity alive past
    // the assignment below.
    auto weak = listen<R>(entity.ptr(), log, name, Hold::weak);
    // Whatever attaching the recorder logged is dropped, so that the comparison sees only what the
    // release causes.
    log.clear();
    entity = nullptr;
    // The whole log is compared, so an extra notification fails as well as a missing one; for
    // "config" it must be just "config.onZeroReferences".
    EXPECT_EQ(log, (Log{test::cat(name, ".onZeroReferences")}));
    // The recorder outlives its entity, so its notifier must have been reset to null rather than
    // left dangling.
    EXPECT_EQ(weak->notifier(), nullptr);
  };
  check(Event::configFactory("config"), "config", std::type_identity<test::ConfigRecorder>());
  check(Event::statusFactory("status"), "status", std::type_identity<test::StatusRecorder>());
  check(Event::pluginsFactory("plugins"), "plugins", std::type_identity<test::PluginsRecorder>());
  check(Event::triggerFactory("trigger"), "trigger", std::type_identity<test::TriggerRecorder>());
  check(Event::counterPluginStatusFactory("cps"), "cps",
        std::type_identity<test::CounterPluginStatusRecorder>());
  check(Event::counterSourceFactory("source"), "source",
        std::type_identity<test::CounterSourceRecorder>());
  check(Event::eventMgrPluginFactory("plugin", nullptr), "plugin",
        std::type_identity<test::EventMgrPluginRecorder>());
}

TEST(FactoryTest, APluginKeepsItsCounterStatus) {
  // A null status is a valid argument and reads back as null.
  auto const none = Event::eventMgrPluginFactory("none", nullptr);
  EXPECT_EQ(none->counterStatus(), nullptr);

  auto const status = Event::counterPluginStatusFactory("cps");
  {
    auto const plugin = Event::eventMgrPluginFactory("plugin", status);
    EXPECT_EQ(plugin->counterStatus(), status);
    // One reference is the local pointer's and the other the plugin's.
    EXPECT_EQ(status->references(), 2u);
    EXPECT_EQ(status->parent(), nullptr);  // held, not owned
  }
  // The plugin ended with the inner scope and gave its reference back, while the status lives on
  // through the local pointer.
  EXPECT_EQ(status->references(), 1u);
}

}  // namespace
