// Status: the status of every handler and every counter plug-in.
#pragma once

#include "Event/Event.def"
#include "Event/model/CounterPluginStatus.h"
#include "Event/model/EventStatus.h"
#include "Event/model/Model.h"

namespace Event {

class EVENT_API Status : public Qor::Entity {
  EVENT_ENTITY_COMMON(Status)
  explicit Status(Name name);

  // The first expansion also declares the map types that the private fields use, so it must stay
  // above them. The second adds creation by key alone, which suits members that need nothing else.
  EVENT_OWNED_Status(EVENT_DECLARE_OWNED)
  EVENT_OWNED_Status(EVENT_DECLARE_OWNED_BY_KEY)

 private:
  EVENT_OWNED_Status(EVENT_OWNED_FIELD)
};

class EVENT_API Status::NotifieeConst : public Qor::Entity::NotifieeConst {
  EVENT_NOTIFIEE_COMMON(Status)
  EVENT_OWNED_Status(EVENT_OWNED_CALLBACKS)
};
EVENT_NOTIFIEE(Status)

}  // namespace Event
