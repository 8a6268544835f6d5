// The twenty settings of a handler, with plain starting values, and the calls
// that take them one by one.
#pragma once

#include <Event/Event.h>

namespace test {

// Bundles the values that creating a handler takes, so that a test changes just the fields it
// cares about and leaves the rest at their defaults. The three helpers below unpack one Settings,
// in field order, into the long argument lists of the model's calls. They differ in the call they
// reach: two go through a config, the third makes an entity without one.
struct Settings {
  Event::TriggerType triggerType = Event::TriggerType::none;
  bool operstatus = false;
  bool ip = false;
  bool ip6 = false;
  Qor::String8 intfName;
  Event::ActionKind actionKind = Event::ActionKind::actionKindBash;
  Qor::String8 command;
  double delay = 0;
  bool asynchronous = false;
  double timeout = 0;
  unsigned thresholdCount = 0;
  double threshold = 0;
  double pollInterval = 0;
  Qor::String8 countersCondition;
  Qor::String8 logRegex;
  Qor::String8 maintenanceUnitName;
  Qor::String8 maintenanceOper;
  Qor::String8 maintenanceStage;
  Qor::String8 maintenanceBgpPeer;
  Qor::String8 vrfName;
};

// The order is that of the parameters, and neighbours such as ip and ip6 share a type, so a swap
// would still compile. The argument is repeated for each field; pass a plain variable.
#define TEST_SETTINGS(s)                                                                  \
  s.triggerType, s.operstatus, s.ip, s.ip6, s.intfName, s.actionKind, s.command, s.delay, \
      s.asynchronous, s.timeout, s.thresholdCount, s.threshold, s.pollInterval,           \
      s.countersCondition, s.logRegex, s.maintenanceUnitName, s.maintenanceOper,          \
      s.maintenanceStage, s.maintenanceBgpPeer, s.vrfName

inline Qor::ValidPtr<Event::EventConfig> eventIs(Event::Config& config, Qor::String8 key,
                                                 Settings const& s = {}) {
  return config.eventIs(key, TEST_SETTINGS(s));
}

inline Qor::Ptr<Event::EventConfig> newEvent(Event::Config& config, Qor::String8 key,
                                             Settings const& s = {}) {
  return config.newEvent(key, TEST_SETTINGS(s));
}

inline Qor::Ptr<Event::EventConfig> makeEventConfig(Qor::Name name, Qor::String8 key,
                                                    Settings const& s = {}) {
  return Event::EventConfig::EventConfigIs(name, key, TEST_SETTINGS(s));
}

#undef TEST_SETTINGS

}  // namespace test
