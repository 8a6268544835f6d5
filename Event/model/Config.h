// Config: the configured handlers, and the defaults of their settings.
#pragma once

#include "Event/Event.def"
#include "Event/model/EventConfig.h"
#include "Event/model/Model.h"

namespace Event {

class EVENT_API Config : public Qor::Entity {
  EVENT_ENTITY_COMMON(Config)
  explicit Config(Name name);

  EVENT_OWNED_Config(EVENT_DECLARE_OWNED)
  // Makes the member; the key must be new (else NameInUseException).
  Qor::Ptr<EventConfig> newEvent(
      String8 handlerName EVENT_SCALARS_EventConfig(EVENT_SETTING_PARAM));
  // Makes the member, or writes each setting that differs, one by one.
  Qor::ValidPtr<EventConfig> eventIs(
      String8 handlerName EVENT_SCALARS_EventConfig(EVENT_SETTING_PARAM));

#define EVENT_DECLARE_CONSTANT(C, id, name, Type, value) \
  static Type name();                                    \
  static constexpr AttributeId name##Id = id;
  EVENT_CONSTANTS_Config(EVENT_DECLARE_CONSTANT)
#undef EVENT_DECLARE_CONSTANT

 private:
  EVENT_OWNED_Config(EVENT_OWNED_FIELD)
};

class EVENT_API Config::NotifieeConst : public Qor::Entity::NotifieeConst {
  EVENT_NOTIFIEE_COMMON(Config)
  EVENT_OWNED_Config(EVENT_OWNED_CALLBACKS)
};
EVENT_NOTIFIEE(Config)

}  // namespace Event
