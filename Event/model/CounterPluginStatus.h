// CounterPluginStatus: one counter plug-in's sources, a member of Status's
// counterPlugin, keyed by its name.
#pragma once

#include "Event/Event.def"
#include "Event/model/CounterSource.h"
#include "Event/model/Model.h"

namespace Event {

class EVENT_API CounterPluginStatus : public Qor::Entity {
  EVENT_ENTITY_COMMON(CounterPluginStatus)
  explicit CounterPluginStatus(Name name);

  EVENT_OWNED_CounterPluginStatus(EVENT_DECLARE_OWNED)
  EVENT_OWNED_CounterPluginStatus(EVENT_DECLARE_OWNED_BY_KEY)
  Name fwkKey() const { return name(); }

 private:
  EVENT_OWNED_CounterPluginStatus(EVENT_OWNED_FIELD)
  EVENT_MEMBER_LINK(CounterPluginStatus)
};

class EVENT_API CounterPluginStatus::NotifieeConst : public Qor::Entity::NotifieeConst {
  EVENT_NOTIFIEE_COMMON(CounterPluginStatus)
  EVENT_OWNED_CounterPluginStatus(EVENT_OWNED_CALLBACKS)
};
EVENT_NOTIFIEE(CounterPluginStatus)

}  // namespace Event
