// The type objects of the package, and the factories.
//
// Each type object is made by the first call of its accessor, kept in a
// cache of its own and never destroyed. The type-object classes are the
// library's own: none is exported.
#include "Event/Event.h"
#include "Event/model/TypeObjects.h"

// The schema registration, further out.
EVENT_HIDDEN void qorInitEvent();

namespace Event {

namespace {

// Makes the type object of a type once; a class's is filed with its base.
// The registration makes every type object, this one too, when it runs.
template <class TypeObject>
Qor::QorType* typeObject(Qor::QorType*& cache, char const* name, Qor::QorType* base) {
  if (cache) return cache;
  qorInitEvent();
  if (cache) return cache;
  auto* const made = new TypeObject(name, nullptr, base, 0);
  cache = made;
  made->isNondestructingIs(true);
  if (base) base->derivedTypeQEnq(Qor::Ptr<Qor::QorType>(made));
  return cache;
}

}  // namespace

#define EVENT_CLASS_ACCESSOR(C, base)             \
  Qor::QorType* C::_fwkType() {                   \
    static Qor::QorType* cache = nullptr;         \
    return typeObject<C::_Type>(cache, #C, base); \
  }
EVENT_CLASS_ACCESSOR(Trigger, Qor::Entity::_fwkType())
EVENT_CLASS_ACCESSOR(EventConfig, Qor::Entity::_fwkType())
EVENT_CLASS_ACCESSOR(EventStatus, Qor::Entity::_fwkType())
EVENT_CLASS_ACCESSOR(CounterSource, Qor::Entity::_fwkType())
EVENT_CLASS_ACCESSOR(CounterPluginStatus, Qor::Entity::_fwkType())
EVENT_CLASS_ACCESSOR(EventMgrPlugin, Qor::Entity::_fwkType())
EVENT_CLASS_ACCESSOR(Plugins, Qor::Entity::_fwkType())
EVENT_CLASS_ACCESSOR(Config, Qor::Entity::_fwkType())
EVENT_CLASS_ACCESSOR(Status, Qor::Entity::_fwkType())
EVENT_CLASS_ACCESSOR(CounterValue, Qor::PtrInterface::_fwkType())
#undef EVENT_CLASS_ACCESSOR

#define EVENT_ENUMERATION_ACCESSOR(Enum)                    \
  Qor::QorType* _fwkType_##Enum() {                         \
    static Qor::QorType* cache = nullptr;                   \
    return typeObject<Enum##__Type>(cache, #Enum, nullptr); \
  }
EVENT_ENUMERATIONS(EVENT_ENUMERATION_ACCESSOR)
#undef EVENT_ENUMERATION_ACCESSOR

Qor::QorType* CounterValue::fwkType() const { return _fwkType(); }

#define EVENT_FACTORY(C, factory) \
  Qor::Ptr<C> factory(Name name) { return Qor::makePtr<C>(std::move(name)); }
EVENT_FACTORY(Config, configFactory)
EVENT_FACTORY(Status, statusFactory)
EVENT_FACTORY(Plugins, pluginsFactory)
EVENT_FACTORY(Trigger, triggerFactory)
EVENT_FACTORY(CounterPluginStatus, counterPluginStatusFactory)
EVENT_FACTORY(CounterSource, counterSourceFactory)
#undef EVENT_FACTORY

Qor::Ptr<EventMgrPlugin> eventMgrPluginFactory(Name name,
                                               Qor::Ptr<CounterPluginStatus> const& counterStatus) {
  return Qor::makePtr<EventMgrPlugin>(std::move(name), counterStatus);
}

}  // namespace Event
