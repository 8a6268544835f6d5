// The attribute-descriptor cache as the initialiser left it, with the schema
// registered: each entry holds what its class's root descriptor answers for
// its name, and counterNamesMetadata, which the schema doesn't declare, none.
#include "Event/schema/AttrCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Event/Event.h"
#include "Qor/reflect/Type.h"

namespace {

using Event::schema::CachedAttr;

// One row of the table: a cache slot, the class it belongs to, and the name and id by which the
// same descriptor can be found without that slot.
struct Entry {
  CachedAttr entry;
  // A function rather than the type itself, so building the table asks for no type; each is
  // fetched when a test calls it.
  Qor::QorType* (*type)();
  Qor::QorAttr const* (*byId)(Qor::AttributeId);
  std::string name;
  Qor::AttributeId id;
};

// ENTRY(Trigger, genId, 258) becomes CachedAttr::Trigger_genId, Trigger's _fwkType and
// attrDescriptor functions, "genId" and 258. A row for an attribute without an enumerator doesn't
// compile.
#define ENTRY(C, attr, id)                                                                        \
  {                                                                                               \
    CachedAttr::C##_##attr, &Event::C::_fwkType, &Event::schema::attrDescriptor<Event::C>, #attr, \
        id                                                                                        \
  }
// Rows stand in the order of the CachedAttr enumerators. Ids are distinct only within a class: 258
// is genId in Trigger but event in Config.
std::vector<Entry> const entries = {
    ENTRY(Trigger, isNondestructing, 6),
    ENTRY(Trigger, genId, 258),
    ENTRY(EventConfig, isNondestructing, 6),
    ENTRY(EventConfig, triggerType, 259),
    ENTRY(EventConfig, operstatus, 260),
    ENTRY(EventConfig, ip, 261),
    ENTRY(EventConfig, ip6, 262),
    ENTRY(EventConfig, intfName, 263),
    ENTRY(EventConfig, actionKind, 264),
    ENTRY(EventConfig, command, 265),
    ENTRY(EventConfig, delay, 266),
    ENTRY(EventConfig, asynchronous, 267),
    ENTRY(EventConfig, timeout, 268),
    ENTRY(EventConfig, thresholdCount, 269),
    ENTRY(EventConfig, threshold, 270),
    ENTRY(EventConfig, pollInterval, 271),
    ENTRY(EventConfig, countersCondition, 272),
    ENTRY(EventConfig, logRegex, 273),
    ENTRY(EventConfig, maintenanceUnitName, 274),
    ENTRY(EventConfig, maintenanceOper, 275),
    ENTRY(EventConfig, maintenanceStage, 276),
    ENTRY(EventConfig, maintenanceBgpPeer, 277),
    ENTRY(EventConfig, vrfName, 278),
    ENTRY(EventStatus, isNondestructing, 6),
    ENTRY(EventStatus, notificationCount, 259),
    ENTRY(EventStatus, lastNotificationTime, 260),
    ENTRY(EventStatus, asynchronous, 261),
    ENTRY(EventStatus, delay, 262),
    ENTRY(EventStatus, actionCount, 263),
    ENTRY(EventStatus, lastActionTime, 264),
    ENTRY(EventStatus, detectionCount, 265),
    ENTRY(EventStatus, lastDetectionTime, 266),
    ENTRY(EventStatus, reacting, 267),
    ENTRY(EventStatus, pastTimeout, 268),
    ENTRY(CounterSource, isNondestructing, 6),
    ENTRY(CounterSource, counterNamesMetadata, 258),
    ENTRY(CounterSource, counterNames, 259),
    ENTRY(CounterPluginStatus, isNondestructing, 6),
    ENTRY(CounterPluginStatus, counterSources, 258),
    ENTRY(EventMgrPlugin, isNondestructing, 6),
    ENTRY(Plugins, isNondestructing, 6),
    ENTRY(Plugins, plugin, 258),
    ENTRY(Config, isNondestructing, 6),
    ENTRY(Config, event, 258),
    ENTRY(Status, isNondestructing, 6),
    ENTRY(Status, event, 258),
    ENTRY(Status, counterPlugin, 259),
};
#undef ENTRY

// A new enumerator without a row shows in the count, and a row out of place shows in the loop:
// Trigger's genId is the second row, so its enumerator must be 1.
TEST(AttrCache, HasFortySevenEntriesInLookupOrder) {
  ASSERT_EQ(entries.size(), 47u);
  EXPECT_EQ(unsigned(CachedAttr::count), 47u);
  for (std::size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(unsigned(entries[i].entry), i) << entries[i].name;
}

TEST(AttrCache, EachEntryHoldsTheRegisteredDescriptorOfItsName) {
  for (Entry const& expected : entries) {
    Qor::QorType* const type = expected.type();
    SCOPED_TRACE(type->name().str() + "." + expected.name);
    Qor::QorAttr const* const held = Event::schema::attrDescriptor(expected.entry);
    EXPECT_EQ(held, type->rootAttr()->attr(expected.name).ptr());
    EXPECT_EQ(expected.byId(expected.id), held);
    // Null on both sides would satisfy the two comparisons above, so the missing descriptor is
    // checked by itself, and the row is left before held is dereferenced.
    if (expected.name == "counterNamesMetadata") {
      EXPECT_EQ(held, nullptr);
      continue;
    }
    ASSERT_NE(held, nullptr);
    // This holds for isNondestructing too, so each class has a descriptor of its own for id 6
    // rather than one shared between them.
    EXPECT_EQ(held->owner(), type);
    EXPECT_EQ(held->id(), expected.id);
  }
}

// Other classes have rows for 258, so a lookup by id that ignored the class would answer here.
// EventConfig goes from 6 straight to 259, and EventMgrPlugin has 6 alone.
TEST(AttrCache, AnAttributeWithoutAnEntryAnswersNull) {
  // handlerName has no change callback; 154 is registered but not cached.
  EXPECT_EQ(Event::schema::attrDescriptor<Event::EventConfig>(258), nullptr);
  EXPECT_EQ(Event::schema::attrDescriptor<Event::Config>(154), nullptr);
  EXPECT_EQ(Event::schema::attrDescriptor<Event::EventMgrPlugin>(258), nullptr);
}

}  // namespace
