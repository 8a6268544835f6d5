// The enumeration and counter-value wrappers, and the type objects' makers
// of them.
#include "Event/schema/Values.h"

#include <utility>

#include "Event/model/TypeObjects.h"
#include "Event/schema/EntityIf.h"
#include "Event/schema/References.h"

namespace Event {

namespace {
using Qor::GenericIf;
using IfPtr = Qor::Ptr<GenericIf>;
using KeyPtr = Qor::Ptr<GenericIf const>;
using TypePtr = Qor::Ptr<Qor::QorType const>;

// Every wrapper is handed out with its notification on, whatever the layer
// gives a new notifiee.
template <class Wrapper, class Held>
IfPtr handedOut(Held held, bool isConst) {
  auto made = Qor::makePtr<Wrapper>(held, isConst);
  made->hasNotificationActiveIs(true);
  return made;
}
}  // namespace

// ---------------------------------------------------------------- enumerations

template <class Enum>
EnumGenericIf<Enum>::~EnumGenericIf() = default;

// A wrapper has no adapter or other companion to pass these on to.
template <class Enum>
void EnumGenericIf<Enum>::hasNotificationActiveIs(bool active) {
  GenericIf::hasNotificationActiveIs(active);
}
template <class Enum>
void EnumGenericIf<Enum>::qorDoZombieReactors(bool marked) {
  GenericIf::qorDoZombieReactors(marked);
}

template <class Enum>
Qor::QorType* EnumGenericIf<Enum>::type() const {
  return schema::typeOf<Enum>();
}

// Only the enumeration's own type: reading the number as another
// enumeration or as a U32 would bypass the type check of a set.
template <class Enum>
void* EnumGenericIf<Enum>::voidPtrIs(TypePtr const& asked) const {
  if (asked.ptr() != type()) throwTypeException(type()->name().c_str());
  return const_cast<Enum*>(&value_);
}

template <class Enum>
AttributeId EnumGenericIf<Enum>::attributeId(String8 name) const {
  return name == String8("value") ? valueId : GenericIf::attributeId(std::move(name));
}

// Nothing here modifies the wrapper, so the const flag, the operation, the
// key and the value play no part: every request answers a copy.
template <class Enum>
IfPtr EnumGenericIf<Enum>::attributeOp(AttributeOp const& op, KeyPtr const&, IfPtr const&) {
  if (op.attributeId != valueId) throwUnknownAttrException(type()->name().c_str());
  return handedOut<EnumGenericIf>(value_, false);
}

template <class Enum>
String8 EnumGenericIf<Enum>::strRep() const {
  return valueToStrep(value_);
}

template <class Enum>
IfPtr EnumGenericIf<Enum>::clone() {
  return handedOut<EnumGenericIf>(value_, isConst());
}

template <class Enum>
IfPtr EnumType<Enum>::genericIf(void const* value, bool isConst) const {
  Enum const held = value ? *static_cast<Enum const*>(value) : Enum{};
  return handedOut<EnumGenericIf<Enum>>(held, isConst);
}

template <class Enum>
IfPtr EnumType<Enum>::genericIf(String8 const& text, bool isConst) const {
  return handedOut<EnumGenericIf<Enum>>(Qor::strepToValue(text, static_cast<Enum*>(nullptr)),
                                        isConst);
}

#define EVENT_INSTANTIATE(Enum)       \
  template class EnumGenericIf<Enum>; \
  template class EnumType<Enum>;
EVENT_ENUMERATIONS(EVENT_INSTANTIATE)
#undef EVENT_INSTANTIATE

// ---------------------------------------------------------------- counter values

CounterValue::GenericIf_::~GenericIf_() = default;

void CounterValue::GenericIf_::hasNotificationActiveIs(bool active) {
  GenericIfPtrInterface::hasNotificationActiveIs(active);
}
void CounterValue::GenericIf_::qorDoZombieReactors(bool marked) {
  GenericIfPtrInterface::qorDoZombieReactors(marked);
}

Qor::QorType* CounterValue::GenericIf_::type() const { return CounterValue::_fwkType(); }

void* CounterValue::GenericIf_::voidPtrIs(TypePtr const& asked) const {
  if (asked.ptr() == CounterValue::_fwkType() || asked.ptr() == Qor::PtrInterface::_fwkType())
    return obj();
  throwTypeException(type()->name().c_str());
}

// The registered descriptors decide once the schema is loaded; until then
// the model file's names give the same ids.
AttributeId CounterValue::GenericIf_::attributeId(String8 name) const {
  if (Qor::Ptr<Qor::QorAttr> const found = CounterValue::_fwkType()->attr(name)) return found->id();
  return GenericIfPtrInterface::attributeId(std::move(name));
}

IfPtr CounterValue::GenericIf_::attributeOp(AttributeOp const& op, KeyPtr const& key,
                                            IfPtr const& value) {
  refuseIfConst(op);
  switch (op.attributeId) {
#define EVENT_VALUE_OP(C, id, name, Cap, Type) \
  case id:                                     \
    return schema::scalarOp<C, Type, &C::name, &C::name##Is>(*this, obj(), op, key, value, #name);
    EVENT_VALUES_CounterValue(EVENT_VALUE_OP)
#undef EVENT_VALUE_OP
    default:
      return GenericIfPtrInterface::attributeOp(op, key, value);
  }
}

IfPtr CounterValue::GenericIf_::clone() { return handedOut<GenericIf_>(obj(), isConst()); }

void CounterValue::GenericIf_::objIs(CounterValue* newObj) noexcept {
  if (newObj != obj_.ptr()) obj_ = Qor::Ptr<CounterValue>(newObj);
}

// An object of another class gives a wrapper on none.
IfPtr CounterValue::_Type::genericIf_(Qor::PtrInterface* object, bool isConst) const {
  return handedOut<CounterValue::GenericIf_>(dynamic_cast<CounterValue*>(object), isConst);
}

IfPtr CounterValue::_Type::genericIf(String8 const& text, bool isConst) const {
  Qor::Ptr<CounterValue> const named =
      Qor::strepToValue(text, static_cast<Qor::Ptr<CounterValue>*>(nullptr));
  return genericIf_(named.ptr(), isConst);
}

}  // namespace Event

namespace Qor {
template <>
Ptr<Event::CounterValue> strepToValue<Ptr<Event::CounterValue>>(String8 const& text,
                                                                Ptr<Event::CounterValue>*) {
  return wholeReference<Event::CounterValue>(text);
}
}  // namespace Qor
