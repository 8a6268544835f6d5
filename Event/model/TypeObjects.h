// The classes of the package's type objects: the library's own, exported by
// no one. Each declares the operations it overrides; the bodies of the
// generic-interface factories live with the generic interfaces.
#pragma once

#include "Event/Event.h"
#include "Qor/reflect/Type.h"

#define EVENT_HIDDEN __attribute__((visibility("hidden")))

namespace Event {

// The type of an entity class: it makes generic interfaces on its entities.
template <class C>
class EVENT_HIDDEN EntityType : public Qor::QorType {
 public:
  using QorType::genericIf;
  using QorType::QorType;
  Qor::Ptr<Qor::GenericIf> genericIf_(Qor::PtrInterface* object, bool isConst) const override;
  Qor::Ptr<Qor::GenericIf> genericIf(Qor::String8 const& text, bool isConst) const override;
  // The entity of a whole-entity record; the bodies live with the adapters.
  Qor::Ptr<Qor::Entity> newEntity(Qor::Ptr<Qor::NboAttrLog::In> const& in, std::uint32_t flags,
                                  unsigned int n, Qor::PtrInterface* entry) const override;
  using QorType::newEntity;
  // The child adapter of a member of one of the class's owning collections.
  void childAttrLogIs(Qor::Ptr<Qor::QorAttr const> const& attribute,
                      Qor::Ptr<Qor::PtrInterface> const& member,
                      Qor::Ptr<Qor::NboAttrLog::Out> const& out) const override;
};
#define EVENT_DECLARE_STREAM_TYPE(C)                                                              \
  template <>                                                                                     \
  Qor::Ptr<Qor::Entity> EntityType<C>::newEntity(Qor::Ptr<Qor::NboAttrLog::In> const& in,         \
                                                 std::uint32_t, unsigned int, Qor::PtrInterface*) \
      const;                                                                                      \
  template <>                                                                                     \
  void EntityType<C>::childAttrLogIs(Qor::Ptr<Qor::QorAttr const> const&,                         \
                                     Qor::Ptr<Qor::PtrInterface> const&,                          \
                                     Qor::Ptr<Qor::NboAttrLog::Out> const&) const;
EVENT_ENTITY_CLASSES(EVENT_DECLARE_STREAM_TYPE)
#undef EVENT_DECLARE_STREAM_TYPE

// The type of an entity class that a factory makes alone: it also makes a new
// entity from a list of the factory's arguments.
template <class C>
class EVENT_HIDDEN FactoryType : public EntityType<C> {
 public:
  using EntityType<C>::genericIf;
  using EntityType<C>::EntityType;
  Qor::Ptr<Qor::GenericIf> genericIf(Qor::GenericIf const* arguments, bool isConst) const override;
};

// The type of a root entity, which can also be made by name. The directory
// is not used: the new entity is filed nowhere.
template <class C>
class EVENT_HIDDEN RootType : public FactoryType<C> {
 public:
  using FactoryType<C>::FactoryType;
  using FactoryType<C>::newEntity;
  Qor::Ptr<Qor::Entity> newEntity(Name const& name, Qor::Dir*) const override {
    return Qor::makePtr<C>(name);
  }
};

#define EVENT_TYPE_CLASS(C, Base)                \
  class EVENT_HIDDEN C::_Type : public Base<C> { \
   public:                                       \
    using Base<C>::Base;                         \
  };
EVENT_TYPE_CLASS(Trigger, RootType)
EVENT_TYPE_CLASS(Plugins, RootType)
EVENT_TYPE_CLASS(Config, RootType)
EVENT_TYPE_CLASS(Status, RootType)
EVENT_TYPE_CLASS(EventConfig, EntityType)
EVENT_TYPE_CLASS(EventStatus, EntityType)
EVENT_TYPE_CLASS(CounterSource, FactoryType)
EVENT_TYPE_CLASS(CounterPluginStatus, FactoryType)
EVENT_TYPE_CLASS(EventMgrPlugin, FactoryType)
#undef EVENT_TYPE_CLASS

// The type of a counter value: it makes the wrapper of a value object.
class EVENT_HIDDEN CounterValue::_Type : public Qor::QorType {
 public:
  using QorType::genericIf;
  using QorType::QorType;
  Qor::Ptr<Qor::GenericIf> genericIf_(Qor::PtrInterface* object, bool isConst) const override;
  Qor::Ptr<Qor::GenericIf> genericIf(Qor::String8 const& text, bool isConst) const override;
};

// The type of an enumeration: it makes the wrapper of a value, from the
// value's address or from its text form.
template <class Enum>
class EVENT_HIDDEN EnumType : public Qor::QorType {
 public:
  using QorType::genericIf;
  using QorType::QorType;
  Qor::Ptr<Qor::GenericIf> genericIf(void const* value, bool isConst) const override;
  Qor::Ptr<Qor::GenericIf> genericIf(Qor::String8 const& text, bool isConst) const override;
};

#define EVENT_ENUM_TYPE_CLASS(Enum)                         \
  class EVENT_HIDDEN Enum##__Type : public EnumType<Enum> { \
   public:                                                  \
    using EnumType::EnumType;                               \
  };
EVENT_ENUMERATIONS(EVENT_ENUM_TYPE_CLASS)
#undef EVENT_ENUM_TYPE_CLASS

}  // namespace Event
