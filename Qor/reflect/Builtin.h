// The built-in value types and their generic interfaces.
//
// Builtin<T>::_fwkType() is the type object of a built-in value type; its
// genericIf makes an interface holding a copy of a value, from the value's
// address or from its text form. A value interface answers voidPtrIs only for
// its own type, and its one attribute, "value" (id 1), with a copy.
#pragma once

#include "Qor/core/Export.h"
#include "Qor/core/String.h"
#include "Qor/reflect/GenericIf.h"
#include "Qor/reflect/Type.h"

namespace Qor {

template <class T>
struct Builtin {
  static QorType* _fwkType();
};

// The value of a whole text: one value and nothing after it ("junk at column
// ..." otherwise).
template <class T>
T strepToValue(String8 const& text, T*);

template <class T>
class QOR_API BuiltinValue : public GenericIf {
 public:
  static constexpr AttributeId valueId = 1;

  BuiltinValue(T value, bool isConst) : GenericIf(isConst), value_(std::move(value)) {}
  ~BuiltinValue() override;

  // An interface on a copy of value, with its notification on: the spare of
  // T when nobody else holds it and nothing changed it, else a new one.
  static Ptr<GenericIf> handedOut(T value, bool isConst);

  T const& value() const noexcept { return value_; }
  void valIs(T value) { value_ = std::move(value); }

  Ptr<GenericIf> clone() override;
  QorType* type() const override;
  void* voidPtrIs(Ptr<QorType const> const& type) const override;
  AttributeId attributeId(String8 name) const override;
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override;
  String8 strRep() const override;

 private:
  T value_;
};

#define QOR_BUILTIN_TYPES(TYPE) \
  TYPE(bool) TYPE(unsigned int) TYPE(unsigned long long) TYPE(long long) TYPE(double) TYPE(String8)

#define QOR_DECLARE_BUILTIN(T)                        \
  template <>                                         \
  QOR_API QorType* Builtin<T>::_fwkType();            \
  template <>                                         \
  QOR_API T strepToValue<T>(String8 const& text, T*); \
  extern template class BuiltinValue<T>;
QOR_BUILTIN_TYPES(QOR_DECLARE_BUILTIN)
QOR_DECLARE_BUILTIN(void*)
#undef QOR_DECLARE_BUILTIN
extern template class BuiltinValue<Name>;

// The interface on a copy of a value: valueIf(3u), valueIf(String8("x")).
// It is what the type object's genericIf makes, without the call through it.
template <class T>
Ptr<GenericIf> valueIf(T const& value, bool isConst = false) {
  return BuiltinValue<T>::handedOut(value, isConst);
}
QOR_API Ptr<GenericIf> valueIf(Name const& value, bool isConst = false);

// The value that an interface holds as T, asked through voidPtrIs for the
// type object that typeObject gives. A type object lives until the process
// ends, so each is held once here rather than counted at every call; the hold
// is never released, so that it outlasts the static destructors too.
template <class T, QorType* (*typeObject)()>
T const& heldValue(GenericIf const& value) {
  static Ptr<QorType const> const& type = *new Ptr<QorType const>(typeObject());
  return *static_cast<T const*>(value.voidPtrIs(type));
}

// The value that an interface holds as T (through voidPtrIs); it raises what
// the interface raises for another type.
template <class T>
T const& valueOf(GenericIf const& value) {
  return heldValue<T, &Builtin<T>::_fwkType>(value);
}

}  // namespace Qor
