// EventMgrPlugin: a counter plug-in. A plug-in overrides the three counter
// operations; the defaults only write a trace record ("EventMgr", level 3),
// and getCounterValue marks the value as an error.
#pragma once

#include "Event/Event.def"
#include "Event/model/CounterPluginStatus.h"
#include "Event/model/CounterValue.h"
#include "Event/model/Model.h"

namespace Event {

class EVENT_API EventMgrPlugin : public Qor::Entity {
  EVENT_ENTITY_COMMON(EventMgrPlugin)
  // A null counterStatus is kept as null. The plug-in holds it, but does not
  // become its parent.
  EventMgrPlugin(Name name, Qor::Ptr<CounterPluginStatus> const& counterStatus);

  Qor::Ptr<CounterPluginStatus> const& counterStatus() const noexcept { return counterStatus_; }
  static constexpr AttributeId counterStatusId = EVENT_COUNTER_STATUS_ID;

  virtual void getCounterValue(String8 source, String8 counterName,
                               Qor::Ptr<CounterValue> const& counterValue);
  virtual void registerCounter(String8 source, String8 counterName, Seconds const& pollInterval);
  virtual void unregisterCounter(String8 source, String8 counterName, Seconds const& pollInterval);
#define EVENT_OPERATION_ID(C, id, name, line) static constexpr AttributeId name##Id = id;
  EVENT_OPERATIONS_EventMgrPlugin(EVENT_OPERATION_ID)
#undef EVENT_OPERATION_ID

 private:
  Qor::Ptr<CounterPluginStatus> counterStatus_;
};

class EVENT_API EventMgrPlugin::NotifieeConst : public Qor::Entity::NotifieeConst {
  EVENT_NOTIFIEE_COMMON(EventMgrPlugin)
};
EVENT_NOTIFIEE(EventMgrPlugin)

}  // namespace Event
