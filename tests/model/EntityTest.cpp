// The entity classes: construction, attribute names, and what every class
// answers alike.
#include <gtest/gtest.h>

#include <string>

#include "Recorder.h"
#include "Settings.h"

namespace {

// Builds entities through the factories and makePtr, then reads them back through their public
// accessors. The first test compares attribute names by id with the answer of the Qor::Entity base
// class and checks the state that nine fresh entities share. The others pin the starting values of
// a status, a counter source and a trigger, and the settings given to a handler. No entity is
// bound, filed or changed after it is made, so what is read comes from construction alone.
TEST(EntityTest, AttributeStringNamesTheClassesOwnIdsOnly) {
  auto const trigger = Event::triggerFactory("t");
  auto const handler = test::makeEventConfig("h", "h");
  auto const status = Qor::makePtr<Event::EventStatus>("e", "e");
  auto const source = Event::counterSourceFactory("s");
  auto const cps = Event::counterPluginStatusFactory("c");
  auto const plugin = Event::eventMgrPluginFactory("p", nullptr);
  auto const plugins = Event::pluginsFactory("ps");
  auto const config = Event::configFactory("cf");
  auto const root = Event::statusFactory("st");
  struct Case {
    Qor::Entity const* entity;
    Qor::AttributeId id;
    char const* name;  // null: the layer's answer
  };
  // Most null rows sit just past the last id a class names, so a range that is one too wide shows
  // up. For the handler, 258 to 278 are its own, 279 lies above, 257 just below, and 6 belongs to
  // the base.
  Case const cases[] = {
      {trigger.ptr(), 258, "genId"},
      {trigger.ptr(), 259, nullptr},
      {handler.ptr(), 258, "handlerName"},
      {handler.ptr(), 259, "triggerType"},
      {handler.ptr(), 266, "delay"},
      {handler.ptr(), 278, "vrfName"},
      {handler.ptr(), 279, nullptr},
      {handler.ptr(), 257, nullptr},
      {handler.ptr(), 6, nullptr},
      {status.ptr(), 258, "handlerName"},
      {status.ptr(), 268, "pastTimeout"},
      {status.ptr(), 269, nullptr},
      {source.ptr(), 258, nullptr},  // counterNamesMetadata has no entry
      {source.ptr(), 259, "counterNames"},
      {source.ptr(), 260, nullptr},
      {cps.ptr(), 258, "counterSources"},
      {cps.ptr(), 259, nullptr},
      {plugin.ptr(), 258, "counterStatus"},
      {plugin.ptr(), 259, "getCounterValue"},
      {plugin.ptr(), 260, "registerCounter"},
      {plugin.ptr(), 261, "unregisterCounter"},
      {plugin.ptr(), 262, nullptr},
      {plugins.ptr(), 258, "plugin"},
      {plugins.ptr(), 259, nullptr},
      {config.ptr(), 258, "event"},
      {config.ptr(), 259, "defaultTriggerType"},
      {config.ptr(), 267, "defaultCommand"},
      {config.ptr(), 276, "defaultLogPoll"},
      {config.ptr(), 277, nullptr},
      {root.ptr(), 258, "event"},
      {root.ptr(), 259, "counterPlugin"},
      {root.ptr(), 260, nullptr},
  };
  for (Case const& c : cases) {
    // All rows share one assertion, so a failure is told apart by entity name and id, for example
    // "t 259".
    SCOPED_TRACE(test::cat(c.entity->name().view(), " ", std::to_string(c.id)));
    // The qualified call switches off virtual dispatch and asks the base class on the same object.
    // A null row thus means "the override must pass this id on", without writing down what the
    // base answers.
    Qor::String8 const expected =
        c.name ? Qor::String8(c.name) : c.entity->Qor::Entity::attributeString(c.id);
    EXPECT_EQ(c.entity->attributeString(c.id), expected);
  }
  // What the layer answers for its own ids.
  EXPECT_EQ(handler->attributeString(6), Qor::String8("isNondestructing"));
  // The null rows only compare a class with its base and would pass if both gave the same wrong
  // text. Ids 5 and 6 are therefore checked against fixed names as well.
  EXPECT_EQ(source->attributeString(5), Qor::String8("zeroReferences"));

  // The casts give the braced list a single element type, which the range loop needs to deduce it.
  // The pointers own nothing; the Ptr variables above keep the entities alive.
  for (Qor::Entity const* e :
       {static_cast<Qor::Entity const*>(trigger.ptr()),
        static_cast<Qor::Entity const*>(handler.ptr()),
        static_cast<Qor::Entity const*>(status.ptr()),
        static_cast<Qor::Entity const*>(source.ptr()), static_cast<Qor::Entity const*>(cps.ptr()),
        static_cast<Qor::Entity const*>(plugin.ptr()),
        static_cast<Qor::Entity const*>(plugins.ptr()),
        static_cast<Qor::Entity const*>(config.ptr()),
        static_cast<Qor::Entity const*>(root.ptr())}) {
    EXPECT_TRUE(e->qorHasAttrLogInterface()) << e->name();
    EXPECT_FALSE(e->isNondestructing()) << e->name();
    // The one reference is the local Ptr: construction must leave no reference of its own behind.
    EXPECT_EQ(e->references(), 1u) << e->name();
    EXPECT_EQ(e->parent(), nullptr) << e->name();
    EXPECT_EQ(e->notifieeList().count(), 0u) << e->name();
    EXPECT_EQ(e->notifieeList().version(), 0u) << e->name();
  }
}

TEST(EntityTest, ANewStatusStartsAtZero) {
  // The name and the handler name differ here, so swapped constructor arguments would fail. The
  // table test passes "e" twice and could not show that.
  auto const s = Qor::makePtr<Event::EventStatus>("e", "handler");
  EXPECT_EQ(s->name(), Qor::Name("e"));
  EXPECT_EQ(s->handlerName(), Qor::String8("handler"));
  EXPECT_EQ(s->notificationCount(), 0u);
  EXPECT_EQ(s->lastNotificationTime(), 0.0);
  EXPECT_FALSE(s->asynchronous());
  EXPECT_EQ(s->delay(), 0.0);
  EXPECT_EQ(s->actionCount(), 0u);
  EXPECT_EQ(s->lastActionTime(), 0.0);
  EXPECT_EQ(s->detectionCount(), 0u);
  EXPECT_EQ(s->lastDetectionTime(), 0.0);
  EXPECT_FALSE(s->reacting());
  EXPECT_FALSE(s->pastTimeout());

  auto const source = Event::counterSourceFactory("s");
  // The extra parentheses keep the preprocessor from splitting the braced value at its comma into
  // two macro arguments.
  EXPECT_EQ(source->counterNamesMetadata(), (Event::CounterSource::CounterNamesMetadata{0, 0}));
  EXPECT_EQ(source->counterNames().count(), 0u);
  EXPECT_EQ(source->counterNames().version(), 0u);
  EXPECT_EQ(Event::triggerFactory("t")->genId(), 0u);
}

// EventConfigIs hands the arguments on unchanged and nobody is told.
TEST(EntityTest, AHandlerKeepsEverySettingItWasMadeWith) {
  // The four doubles differ from one another and so do the strings, so two arguments swapped on
  // the way to the constructor would show up in the checks below.
  test::Settings s;
  s.triggerType = Event::TriggerType::onMaintenance;
  s.operstatus = true;
  s.ip = false;
  s.ip6 = true;
  s.intfName = "eth0";
  s.actionKind = Event::ActionKind::actionKindCli;
  s.command = "show version";
  s.delay = 1.5;
  s.asynchronous = true;
  s.timeout = 2.5;
  s.thresholdCount = 3;
  s.threshold = 4.5;
  s.pollInterval = 5.5;
  s.countersCondition = "c";
  s.logRegex = "l";
  s.maintenanceUnitName = "mu";
  s.maintenanceOper = "mo";
  s.maintenanceStage = "ms";
  s.maintenanceBgpPeer = "mb";
  s.vrfName = "v";
  auto const h = test::makeEventConfig("name", "key", s);
  EXPECT_EQ(h->references(), 1u);
  // The entity name and the handler name are separate: "name" and "key" must each come back from
  // their own accessor.
  EXPECT_EQ(h->name(), Qor::Name("name"));
  EXPECT_EQ(h->handlerName(), Qor::String8("key"));
  EXPECT_EQ(h->triggerType(), Event::TriggerType::onMaintenance);
  EXPECT_TRUE(h->operstatus());
  EXPECT_FALSE(h->ip());
  EXPECT_TRUE(h->ip6());
  EXPECT_EQ(h->intfName(), Qor::String8("eth0"));
  EXPECT_EQ(h->actionKind(), Event::ActionKind::actionKindCli);
  EXPECT_EQ(h->command(), Qor::String8("show version"));
  // Exact comparison of doubles is fine here: 1.5, 2.5, 4.5 and 5.5 have exact binary forms, and
  // the values are stored, not calculated.
  EXPECT_EQ(h->delay(), 1.5);
  EXPECT_TRUE(h->asynchronous());
  EXPECT_EQ(h->timeout(), 2.5);
  EXPECT_EQ(h->thresholdCount(), 3u);
  EXPECT_EQ(h->threshold(), 4.5);
  EXPECT_EQ(h->pollInterval(), 5.5);
  EXPECT_EQ(h->countersCondition(), Qor::String8("c"));
  EXPECT_EQ(h->logRegex(), Qor::String8("l"));
  EXPECT_EQ(h->maintenanceUnitName(), Qor::String8("mu"));
  EXPECT_EQ(h->maintenanceOper(), Qor::String8("mo"));
  EXPECT_EQ(h->maintenanceStage(), Qor::String8("ms"));
  EXPECT_EQ(h->maintenanceBgpPeer(), Qor::String8("mb"));
  EXPECT_EQ(h->vrfName(), Qor::String8("v"));
  EXPECT_EQ(h->parent(), nullptr);
  EXPECT_EQ(h->fwkHmNext(), nullptr);
}

}  // namespace
