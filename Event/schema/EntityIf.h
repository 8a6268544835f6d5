// The shared part of every entity's generic interface, and of its adapter.
//
// An interface holds its entity (a counted notifier) and owns its adapter, a
// weak notifiee at the tail of the entity's list that relays each change
// callback to the interface. The interface asks the gate whether to report
// the change now; a deferred change comes back through handleNotification,
// and a keyed one carries its key when it is the only one deferred.
#pragma once

#include <type_traits>
#include <utility>

#include "Event/model/Enumerations.h"
#include "Event/model/Factories.h"
#include "Event/model/Model.h"
#include "Qor/reflect/Builtin.h"
#include "Qor/reflect/GenericIf.h"
#include "Qor/reflect/Type.h"

namespace Event::schema {

using Qor::GenericIf;
using Op = GenericIf::Op;
using AttributeOp = GenericIf::AttributeOp;

// The type object of each type that the model names: a class's own, a
// built-in value's, a name's, an enumeration's.
template <class T>
Qor::QorType* typeOf() {
  if constexpr (std::is_base_of_v<Qor::PtrInterface, T>)
    return T::_fwkType();
  else
    return Qor::Builtin<T>::_fwkType();
}
template <>
inline Qor::QorType* typeOf<Name>() {
  return Name::_fwkType();
}
template <>
inline Qor::QorType* typeOf<TriggerType>() {
  return _fwkType_TriggerType();
}
template <>
inline Qor::QorType* typeOf<ActionKind>() {
  return _fwkType_ActionKind();
}
template <>
inline Qor::QorType* typeOf<CounterType>() {
  return _fwkType_CounterType();
}

// An interface on a copy of a value, and the value an interface holds.
template <class T>
Qor::Ptr<GenericIf> wrap(T const& value, bool isConst) {
  return typeOf<T>()->genericIf(static_cast<void const*>(&value), isConst);
}
template <class T>
T const& unwrap(GenericIf const& value) {
  return Qor::heldValue<T, &typeOf<T>>(value);
}

// A request that needs the entity, on an interface that wraps none.
[[noreturn]] inline void throwNoEntity(Qor::QorType const* type) {
  GenericIf::throwTypeException(type->name().c_str());
}

// A scalar attribute: get through the reader, and set through the writer
// when it has one. The writer is whatever member of C takes a T: an entity's
// takes Qor::In<T>, a value object's may take another form. Both are template
// arguments, so that each attribute's access calls its reader or writer
// directly.
template <class C, class T, auto read, auto write = nullptr>
Qor::Ptr<GenericIf> scalarOp(GenericIf const& self, C* entity, AttributeOp const& op,
                             Qor::Ptr<GenericIf const> const& key, Qor::Ptr<GenericIf> const& value,
                             char const* name) {
  if (key) GenericIf::throwBadIndexAttrException(name);
  if (op.operationId == Op::get) {
    if (!entity) throwNoEntity(C::_fwkType());
    T const copy = (entity->*read)();
    return wrap(copy, self.isConst());
  }
  if constexpr (!std::is_null_pointer_v<decltype(write)>) {
    if (op.operationId == Op::set) {
      if (!value) GenericIf::throwTypeException(name);
      T const newValue = unwrap<T>(*value);
      if (!entity) throwNoEntity(C::_fwkType());
      (entity->*write)(newValue);
      return nullptr;
    }
  }
  GenericIf::throwOpNotSupportedException(name, op.operationId, false);
}

// The pending key and count of one keyed collection, kept by the adapter.
template <class Key>
struct Pending {
  Key key{};
  unsigned char count = 0;
};

template <class C, class Self>
class EntityIf : public Qor::GenericIfEntity {
 public:
  explicit EntityIf(bool isConst) : GenericIfEntity(isConst) {}
  ~EntityIf() override;

  C* obj() const noexcept { return static_cast<C*>(notifier()); }
  Qor::QorType* type() const override { return C::_fwkType(); }
  void* voidPtrIs(Qor::Ptr<Qor::QorType const> const& type) const override;
  AttributeId attributeId(String8 name) const override;
  void notifierIs(Qor::Ptr<Qor::PtrInterface const> const& notifier) override;
  void hasNotificationActiveIs(bool active) override;
  void qorDoZombieReactors(bool marked) override;
  using GenericIf::clone;
  Qor::Ptr<GenericIf> clone() override;

  // The change members that the adapter calls.
  void onIsNondestructing() { forwardTouch(Qor::Entity::isNondestructingId); }
  void forwardScalar(AttributeId id) {
    if (qorOnAttribute(id, nullptr)) return;
    actsm()->touch();
    onAttribute(id);
  }
  void forwardTouch(AttributeId id) {
    if (qorOnAttribute(id, nullptr)) return;
    actsm()->touch();
  }
  template <class Key>
  void forwardKeyed(AttributeId id, Pending<Key>& pending, Key const& key) {
    pending.key = key;
    if (qorOnAttribute(id, &pending.count)) return;
    actsm()->touch();
    Qor::Ptr<GenericIf const> keyIf = wrap(key, isConst());
    onAttribute(id, keyIf);
  }
  // Replays a deferred keyed change: with its key when it was the only one.
  template <class Key>
  void replayKeyed(AttributeId id, Pending<Key>& pending, bool forced) {
    Key const key = pending.key;
    unsigned char const count = std::exchange(pending.count, 0);
    if (count > 1 || forced)
      onAttribute(id);
    else if (count == 1)
      forwardKeyed(id, pending, key);
  }

 protected:
  Qor::Entity* qorNotifierOf(Qor::PtrInterface const* candidate) const override {
    return const_cast<C*>(dynamic_cast<C const*>(candidate));
  }
  // Delivers what the gate took: one attribute by its id, or, for every
  // attribute, each item of Self in order. Self gives replay(id, forced),
  // false for an id it does not forward, and forEachItem(f).
  void deliverNoted(Qor::ActivityConfig* config);
  // Makes the adapter and binds both to the entity; Self's constructor calls
  // it, once Self is what it is.
  void attach(Qor::Ptr<C> const& entity, Self* self);

  // The adapter; Self reads it through its typed adapter().
  Qor::Ptr<Qor::PtrInterface::NotifieeConst> adapter_;
};

// The shared part of an adapter: its back pointer and its framework duties.
template <class C, class Interface>
class AdapterBase : public C::Notifiee {
 public:
  // The adapter holds no count on its interface: the interface owns it.
  AdapterBase(Qor::Ptr<C> const& entity, Qor::Ptr<Interface> const& back) : back_(back.ptr()) {
    this->isRegisteredNotifieeIs(true);
    this->notifierIs(entity);
    this->isWeakReferenceIs(true);
  }
  Qor::Ptr<Interface> qorReactorAdapter() const { return Qor::Ptr<Interface>(back_); }
  Qor::Ptr<Qor::PtrInterface> qorReactor() const override {
    return Qor::Ptr<Qor::PtrInterface>(back_);
  }
  Interface* qorRawReactor() const noexcept override { return back_; }
  void qorReactorAdapterIs(Qor::Ptr<Interface> const& back) noexcept { back_ = back.ptr(); }

  void onIsNondestructing() override {
    if (back_) back_->onIsNondestructing();
  }
  void onNotificationException(AttributeId id) override {
    if (back_) back_->Qor::PtrInterface::NotifieeConst::onNotificationException(id);
  }
  void onZeroReferences() override {
    if (back_) back_->Qor::PtrInterface::NotifieeConst::onZeroReferences();
    this->hasNotificationActiveIs(false);
  }
  // Leaves or rejoins the entity's list, and takes the interface along: the
  // interface's state is always its adapter's, however the adapter was
  // switched. Each side stops once the states match.
  void hasNotificationActiveIs(bool active) override {
    if (active == this->hasNotificationActive()) return;
    C::Notifiee::hasNotificationActiveIs(active);
    if (back_) back_->hasNotificationActiveIs(active);
  }
  // A zombie stands in no list; brought back, it rejoins it, and the
  // interface with it.
  virtual void qorDoZombieReactors(bool marked) {
    if (marked == this->qorMarkedForDeletion()) return;
    if (this->notifier()) this->hasNotificationActiveIs(!marked);
    this->qorMarkedForDeletionIs(marked);
  }

 protected:
  Interface* back_;
};

// ---------------------------------------------------------------- EntityIf

template <class C, class Self>
void EntityIf<C, Self>::attach(Qor::Ptr<C> const& entity, Self* self) {
  adapter_ = Self::GenericIf_Adapter_::GenericIf_Adapter_Is(entity, Qor::Ptr<Self>(self));
  adapter_->hasNotificationActiveIs(true);
  notifierIs(entity);
}

template <class C, class Self>
EntityIf<C, Self>::~EntityIf() = default;

template <class C, class Self>
void* EntityIf<C, Self>::voidPtrIs(Qor::Ptr<Qor::QorType const> const& asked) const {
  Qor::QorType const* const t = asked.ptr();
  if (t == C::_fwkType() || t == Qor::Entity::_fwkType() || t == Qor::PtrInterface::_fwkType())
    return obj();
  throwTypeException(C::_fwkType()->name().c_str());
}

template <class C, class Self>
AttributeId EntityIf<C, Self>::attributeId(String8 name) const {
  if (Qor::Ptr<Qor::QorAttr> const found = C::_fwkType()->attr(name)) return found->id();
  return GenericIfEntity::attributeId(std::move(name));
}

template <class C, class Self>
void EntityIf<C, Self>::notifierIs(Qor::Ptr<Qor::PtrInterface const> const& notifier) {
  if (adapter_) adapter_->notifierIs(notifier);
  GenericIfEntity::notifierIs(notifier);
  isRegisteredNotifieeIs(false);
}

template <class C, class Self>
void EntityIf<C, Self>::hasNotificationActiveIs(bool active) {
  if (active == hasNotificationActive()) return;
  GenericIfEntity::hasNotificationActiveIs(active);
  if (adapter_) adapter_->hasNotificationActiveIs(active);
}

template <class C, class Self>
void EntityIf<C, Self>::qorDoZombieReactors(bool marked) {
  if (marked == qorMarkedForDeletion()) return;
  if (adapter_) static_cast<Self*>(this)->adapter()->qorDoZombieReactors(marked);
  qorMarkedForDeletionIs(marked);
}
template <class C, class Self>
Qor::Ptr<GenericIf> EntityIf<C, Self>::clone() {
  auto made = Qor::makePtr<Self>(Qor::Ptr<C>(obj()), isConst());
  made->hasNotificationActiveIs(true);
  return made;
}

template <class C, class Self>
void EntityIf<C, Self>::deliverNoted(Qor::ActivityConfig* config) {
  AttributeId const id = notedAttributeId();
  notedAttributeIdIs(0);
  Qor::ActivitySm* const sm = actsm();
  Self& self = static_cast<Self&>(*this);
  if (id == allAttributes || id == allAttributesForced) {
    notedAttributeIdIs(id);
    GenericIfEntity::handleNotification(config);
    bool const forced = id == allAttributesForced;
    Self::forEachItem([&](AttributeId item) {
      redispatch(sm);
      replayReport(item, [&] { self.replay(item, forced); });
    });
    return;
  }
  bool replayed = true;
  replayReport(id, [&] { replayed = self.replay(id, false); });
  if (!replayed) {
    notedAttributeIdIs(id);
    GenericIfEntity::handleNotification(config);
  }
}

}  // namespace Event::schema
