// The generic interfaces of values that are not entities: one enumeration
// value (ActionKind_GenericIf_ and its two sisters), and a counter value
// (CounterValue::GenericIf_).
//
// An enumeration wrapper owns a copy of its value, which may be any number,
// also one that names no enumerator; only valIs changes it. Its one
// attribute, "value" (id 1), answers a new non-const copy to every request,
// so nothing on it is refused for being const: no request modifies it.
//
// A counter-value wrapper holds a counted reference to its object, or none,
// and serves the object's attributes by the ordinary contract of attributeOp:
// const refusal first, ids it does not own to the layer's base, then key,
// operation and value. A wrapper without an object refuses get and set with
// the type failure naming "CounterValue": there is nothing to read or write,
// and no value to answer in its place.
//
// Every operation takes constant time; those that answer an interface make a
// new one, with its notification turned on.
#pragma once

#include "Event/Event.def"
#include "Event/model/CounterValue.h"
#include "Event/model/Enumerations.h"
#include "Event/model/Model.h"
#include "Qor/reflect/GenericIf.h"

namespace Event {

template <class Enum>
class EVENT_API EnumGenericIf : public Qor::GenericIf {
 public:
  static constexpr AttributeId valueId = 1;

  EnumGenericIf(Enum value, bool isConst) noexcept : GenericIf(isConst), value_(value) {}
  ~EnumGenericIf() override;

  Enum value() const noexcept { return value_; }

  void hasNotificationActiveIs(bool active) override;
  Qor::QorType* type() const override;
  void* voidPtrIs(Qor::Ptr<Qor::QorType const> const& type) const override;
  AttributeId attributeId(String8 name) const override;
  Qor::Ptr<GenericIf> attributeOp(AttributeOp const& op, Qor::Ptr<GenericIf const> const& key,
                                  Qor::Ptr<GenericIf> const& value) override;
  String8 strRep() const override;
  void qorDoZombieReactors(bool marked) override;
  using GenericIf::clone;
  Qor::Ptr<GenericIf> clone() override;
  // A plain store: no range check, no const check, nobody told.
  virtual void valIs(Enum value) noexcept { value_ = value; }

 private:
  Enum value_;
};

#define EVENT_ENUM_GENERIC_IF(Enum)          \
  extern template class EnumGenericIf<Enum>; \
  using Enum##_GenericIf_ = EnumGenericIf<Enum>;
EVENT_ENUMERATIONS(EVENT_ENUM_GENERIC_IF)
#undef EVENT_ENUM_GENERIC_IF

class EVENT_API CounterValue::GenericIf_ : public Qor::GenericIfPtrInterface {
 public:
  // Takes a reference on obj when it is not null.
  GenericIf_(CounterValue* obj, bool isConst) noexcept
      : GenericIfPtrInterface(isConst), obj_(obj) {}
  ~GenericIf_() override;

  void hasNotificationActiveIs(bool active) override;
  Qor::QorType* type() const override;
  void* voidPtrIs(Qor::Ptr<Qor::QorType const> const& type) const override;
  AttributeId attributeId(String8 name) const override;
  Qor::Ptr<GenericIf> attributeOp(AttributeOp const& op, Qor::Ptr<GenericIf const> const& key,
                                  Qor::Ptr<GenericIf> const& value) override;
  void qorDoZombieReactors(bool marked) override;
  using GenericIf::clone;
  Qor::Ptr<GenericIf> clone() override;

  // The held object, or null; no reference is taken.
  virtual CounterValue* obj() const noexcept { return obj_.ptr(); }
  virtual CounterValue* obj() noexcept { return obj_.ptr(); }
  // Holds obj instead, also on a const wrapper; nobody is told.
  virtual void objIs(CounterValue* obj) noexcept;

  Qor::PtrInterface* object() const override { return obj(); }

 private:
  Qor::Ptr<CounterValue> obj_;
};

}  // namespace Event
