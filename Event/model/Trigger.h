// Trigger: a root entity whose generation tells users that triggers changed.
#pragma once

#include "Event/Event.def"
#include "Event/model/Model.h"

namespace Event {

class EVENT_API Trigger : public Qor::Entity {
  EVENT_ENTITY_COMMON(Trigger)
  explicit Trigger(Name name);
  EVENT_SCALARS_Trigger(EVENT_DECLARE_SCALAR)

 private:
  EVENT_SCALARS_Trigger(EVENT_FIELD)
};

class EVENT_API Trigger::NotifieeConst : public Qor::Entity::NotifieeConst {
  EVENT_NOTIFIEE_COMMON(Trigger)
  EVENT_SCALARS_Trigger(EVENT_SCALAR_CALLBACK)
};
EVENT_NOTIFIEE(Trigger)

}  // namespace Event
