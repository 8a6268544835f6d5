// EventConfig: one handler's configuration, a member of Config's event.
//
// Made by Config with every setting; its name is its handlerName.
#pragma once

#include "Event/Event.def"
#include "Event/model/Enumerations.h"
#include "Event/model/Model.h"

namespace Event {

class EVENT_API EventConfig : public Qor::Entity {
  EVENT_ENTITY_COMMON(EventConfig)
  EventConfig(Name name, String8 handlerName EVENT_SCALARS_EventConfig(EVENT_SETTING_PARAM));
  // Makes one holding its only reference.
  static Qor::Ptr<EventConfig> EventConfigIs(
      Name name, String8 handlerName EVENT_SCALARS_EventConfig(EVENT_SETTING_PARAM));

  EVENT_KEYS_EventConfig(EVENT_DECLARE_KEY)
  EVENT_SCALARS_EventConfig(EVENT_DECLARE_SCALAR)
  String8 const& fwkKey() const noexcept { return handlerName_; }

 private:
  EVENT_KEYS_EventConfig(EVENT_FIELD)
  EVENT_SCALARS_EventConfig(EVENT_FIELD)
  EVENT_MEMBER_LINK(EventConfig)
};

class EVENT_API EventConfig::NotifieeConst : public Qor::Entity::NotifieeConst {
  EVENT_NOTIFIEE_COMMON(EventConfig)
  EVENT_SCALARS_EventConfig(EVENT_SCALAR_CALLBACK)
};
EVENT_NOTIFIEE(EventConfig)

}  // namespace Event
