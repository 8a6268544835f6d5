// The generic interfaces of the entity classes, expanded from the model file.
#include "Event/schema/Interfaces.h"

#include "Event/model/TypeObjects.h"
#include "Event/schema/References.h"

namespace Event {

namespace {
using schema::GenericIf;
using IfPtr = Qor::Ptr<GenericIf>;
using KeyPtr = Qor::Ptr<GenericIf const>;
}  // namespace

// A key is read, never written; a scalar through its writer.
#define EVENT_KEY_OP(C, id, name, Cap, Type) \
  case id:                                   \
    return schema::scalarOp<C, Type, &C::name>(*this, obj(), op, key, value, #name);
#define EVENT_SCALAR_OP(C, id, name, Cap, Type) \
  case id:                                      \
    return schema::scalarOp<C, Type, &C::name, &C::name##Is>(*this, obj(), op, key, value, #name);

// The replay of one deferred item, and the items in the order of a replay
// of every attribute.
#define EVENT_REPLAY_SCALAR(C, id, name, Cap, Type) \
  case id:                                          \
    forwardScalar(id);                              \
    return true;
#define EVENT_REPLAY_TOUCHED(C, id, name, Cap) \
  case id:                                     \
    forwardTouch(id);                          \
    return true;
#define EVENT_REPLAY_KEYED(C, id, name, Cap, Member, Key) \
  case id:                                                \
    replayKeyed(id, adapter()->name##Pending, forced);    \
    return true;
#define EVENT_ITEM(C, id, ...) item(id);
#define EVENT_KEYED_CHANGE(C, id, name, Cap, Member, Key) \
  void C::GenericIf_::on##Cap(Key key) { forwardKeyed(id, adapter()->name##Pending, key); }

#define EVENT_DEFINE_GENERIC_IF(C)                                                                 \
  C::GenericIf_::GenericIf_(Qor::Ptr<C> const& entity, bool isConst) : EntityIf(isConst) {         \
    attach(entity, this);                                                                          \
  }                                                                                                \
  C::GenericIf_::~GenericIf_() {                                                                   \
    /* Out of the entity's list now, whoever else still holds the adapter. */                      \
    isWeakReferenceIs(false);                                                                      \
    adapter()->notifierIs(nullptr);                                                                \
    adapter()->qorReactorAdapterIs(nullptr);                                                       \
  }                                                                                                \
  C::GenericIf_::GenericIf_Adapter_* C::GenericIf_::adapter() const noexcept {                     \
    return static_cast<GenericIf_Adapter_*>(adapter_.ptr());                                       \
  }                                                                                                \
  IfPtr C::GenericIf_::attributeOp(AttributeOp const& op, KeyPtr const& key, IfPtr const& value) { \
    refuseIfConst(op);                                                                             \
    switch (op.attributeId) {                                                                      \
      EVENT_KEYS_##C(EVENT_KEY_OP) EVENT_SCALARS_##C(EVENT_SCALAR_OP) default                      \
          : return collectionOp(op, key, value);                                                   \
    }                                                                                              \
  }                                                                                                \
  void C::GenericIf_::handleNotification(Qor::ActivityConfig* config) { deliverNoted(config); }    \
  bool C::GenericIf_::replay(AttributeId id, [[maybe_unused]] bool forced) {                       \
    switch (id) {                                                                                  \
      case Qor::Entity::isNondestructingId:                                                        \
        onIsNondestructing();                                                                      \
        return true;                                                                               \
        EVENT_SCALARS_##C(EVENT_REPLAY_SCALAR) EVENT_TOUCHED_##C(EVENT_REPLAY_TOUCHED)             \
            EVENT_COLLECTIONS_##C(EVENT_REPLAY_KEYED) default : return false;                      \
    }                                                                                              \
  }                                                                                                \
  template <class F>                                                                               \
  void C::GenericIf_::forEachItem(F&& item) {                                                      \
    item(Qor::Entity::isNondestructingId);                                                         \
    EVENT_SCALARS_##C(EVENT_ITEM) EVENT_TOUCHED_##C(EVENT_ITEM) EVENT_COLLECTIONS_##C(EVENT_ITEM)  \
  }                                                                                                \
  EVENT_COLLECTIONS_##C(EVENT_KEYED_CHANGE)
EVENT_ENTITY_CLASSES(EVENT_DEFINE_GENERIC_IF)
#undef EVENT_DEFINE_GENERIC_IF

}  // namespace Event

// ---------------------------------------------------------------- from the type objects

namespace Event {

template <class C>
Qor::Ptr<GenericIf> EntityType<C>::genericIf_(Qor::PtrInterface* object, bool isConst) const {
  auto made = Qor::makePtr<typename C::GenericIf_>(Qor::Ptr<C>(dynamic_cast<C*>(object)), isConst);
  made->hasNotificationActiveIs(true);
  return made;
}

template <class C>
Qor::Ptr<GenericIf> EntityType<C>::genericIf(Qor::String8 const& text, bool isConst) const {
  Qor::Ptr<C> const named = Qor::strepToValue(text, static_cast<Qor::Ptr<C>*>(nullptr));
  return genericIf_(named.ptr(), isConst);
}

#define EVENT_INSTANTIATE(C) template class EntityType<C>;
EVENT_ENTITY_CLASSES(EVENT_INSTANTIATE)
#undef EVENT_INSTANTIATE

}  // namespace Event

namespace Qor {
#define EVENT_DEFINE_REFERENCE(C)                                                  \
  template <>                                                                      \
  Ptr<Event::C> strepToValue<Ptr<Event::C>>(String8 const& text, Ptr<Event::C>*) { \
    return wholeReference<Event::C>(text);                                         \
  }
EVENT_ENTITY_CLASSES(EVENT_DEFINE_REFERENCE)
#undef EVENT_DEFINE_REFERENCE
}  // namespace Qor
