// The value that a counter plug-in fills in: a counted object, not an entity.
// Its writers store and do nothing else.
#pragma once

#include "Event/Event.def"
#include "Event/model/Enumerations.h"
#include "Event/model/Model.h"

namespace Event {

class EVENT_API CounterValue : public Qor::PtrInterface {
  // The counters by reference, the type by value.
  template <class T>
  using ValueIn = std::conditional_t<std::is_enum_v<T>, T, T const&>;

 public:
  class _Type;
  class GenericIf_;
  static Qor::QorType* _fwkType();
  Qor::QorType* fwkType() const override;

  CounterValue() = default;
  ~CounterValue() override;

#define EVENT_VALUE_MEMBERS(C, id, name, Cap, Type)                \
  Type const& name() const noexcept { return name##_; }            \
  void name##Is(ValueIn<Type> value) noexcept { name##_ = value; } \
  static constexpr AttributeId name##Id = id;
  EVENT_VALUES_CounterValue(EVENT_VALUE_MEMBERS)
#undef EVENT_VALUE_MEMBERS

 private:
  EVENT_VALUES_CounterValue(EVENT_FIELD)  // all start at 0: counterU64
};

}  // namespace Event
