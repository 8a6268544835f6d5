// EventStatus: one handler's run-time status, a member of Status's event.
//
// Every attribute but handlerName starts at zero; its name is its handlerName.
#pragma once

#include "Event/Event.def"
#include "Event/model/Model.h"

namespace Event {

class EVENT_API EventStatus : public Qor::Entity {
  EVENT_ENTITY_COMMON(EventStatus)
  EventStatus(Name name, String8 handlerName);

  EVENT_KEYS_EventStatus(EVENT_DECLARE_KEY)
  EVENT_SCALARS_EventStatus(EVENT_DECLARE_SCALAR)
  String8 const& fwkKey() const noexcept { return handlerName_; }

 private:
  EVENT_KEYS_EventStatus(EVENT_FIELD)
  EVENT_SCALARS_EventStatus(EVENT_FIELD)
  EVENT_MEMBER_LINK(EventStatus)
};

class EVENT_API EventStatus::NotifieeConst : public Qor::Entity::NotifieeConst {
  EVENT_NOTIFIEE_COMMON(EventStatus)
  EVENT_SCALARS_EventStatus(EVENT_SCALAR_CALLBACK)
};
EVENT_NOTIFIEE(EventStatus)

}  // namespace Event
