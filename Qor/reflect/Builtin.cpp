#include "Qor/reflect/Builtin.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <string>

namespace Qor {

namespace {

// How each built-in type is named and written as text, and read back.
template <class T>
struct Traits;
template <>
struct Traits<bool> {
  static constexpr char const* name = "bool";
  static String8 text(bool v) { return v ? "true" : "false"; }
  static bool parse(std::string const& s, std::size_t& used) {
    if (s.rfind("true", 0) == 0) return used = 4, true;
    if (s.rfind("false", 0) == 0) return used = 5, false;
    used = 0;
    return false;
  }
};
template <>
struct Traits<unsigned long long> {
  static constexpr char const* name = "U64";
  static String8 text(unsigned long long v) { return format("%llu", v); }
  static unsigned long long parse(std::string const& s, std::size_t& used) {
    char* end = nullptr;
    unsigned long long const v = std::strtoull(s.c_str(), &end, 0);
    used = std::size_t(end - s.c_str());
    return v;
  }
};
template <>
struct Traits<unsigned int> {
  static constexpr char const* name = "U32";
  static String8 text(unsigned int v) { return format("%u", v); }
  static unsigned int parse(std::string const& s, std::size_t& used) {
    return static_cast<unsigned int>(Traits<unsigned long long>::parse(s, used));
  }
};
template <>
struct Traits<long long> {
  static constexpr char const* name = "S64";
  static String8 text(long long v) { return format("%lld", v); }
  static long long parse(std::string const& s, std::size_t& used) {
    char* end = nullptr;
    long long const v = std::strtoll(s.c_str(), &end, 0);
    used = std::size_t(end - s.c_str());
    return v;
  }
};
template <>
struct Traits<double> {
  static constexpr char const* name = "double";
  static String8 text(double v) { return format("%.17g", v); }
  static double parse(std::string const& s, std::size_t& used) {
    char* end = nullptr;
    double const v = std::strtod(s.c_str(), &end);
    used = std::size_t(end - s.c_str());
    return v;
  }
};
template <>
struct Traits<String8> {
  static constexpr char const* name = "String8";
  static String8 text(String8 const& v) { return v; }
  static String8 parse(std::string const& s, std::size_t& used) {
    used = s.size();
    return String8(s);
  }
};
template <>
struct Traits<Name> {
  static constexpr char const* name = "Name";
  static String8 text(Name const& v) { return String8(v); }
  static Name parse(std::string const& s, std::size_t& used) {
    used = s.size();
    return Name(s);
  }
};
template <>
struct Traits<void*> {
  static constexpr char const* name = "void*";
  static String8 text(void* v) { return format("%p", v); }
  static void* parse(std::string const& s, std::size_t& used) {
    return reinterpret_cast<void*>(
        static_cast<std::uintptr_t>(Traits<unsigned long long>::parse(s, used)));
  }
};

template <class T>
T parseWhole(String8 const& text) {
  std::string const s = text.str();
  std::size_t used = 0;
  T value = Traits<T>::parse(s, used);
  if (used != s.size()) throwJunkAfter(String8::IteratorConst(text, used), text);
  return value;
}

template <class T>
class BuiltinType final : public QorType {
 public:
  BuiltinType() : QorType(Traits<T>::name, nullptr, nullptr, 0) {
    isNondestructingIs(true);
    isValueIs(true);
  }
  Ptr<GenericIf> genericIf(void const* value, bool isConst) const override {
    return BuiltinValue<T>::handedOut(value ? *static_cast<T const*>(value) : T{}, isConst);
  }
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    return BuiltinValue<T>::handedOut(parseWhole<T>(text), isConst);
  }
  using QorType::genericIf;
};

template <class T>
QorType* builtinType() {
  static QorType* const type = new BuiltinType<T>;
  return type;
}

}  // namespace

#define QOR_DEFINE_BUILTIN(T)                  \
  template <>                                  \
  QorType* Builtin<T>::_fwkType() {            \
    return builtinType<T>();                   \
  }                                            \
  template <>                                  \
  T strepToValue<T>(String8 const& text, T*) { \
    return parseWhole<T>(text);                \
  }
QOR_BUILTIN_TYPES(QOR_DEFINE_BUILTIN)
QOR_DEFINE_BUILTIN(void*)
#undef QOR_DEFINE_BUILTIN

QorType* Name::_fwkType() { return builtinType<Name>(); }

Ptr<GenericIf> valueIf(Name const& value, bool isConst) {
  return Name::_fwkType()->genericIf(static_cast<void const*>(&value), isConst);
}

// ---------------------------------------------------------------- value interfaces

template <class T>
BuiltinValue<T>::~BuiltinValue() = default;

namespace {
// The spare value interface of each type: the one made last, of which the
// spare holds a reference until another takes its place. Like the type
// objects, the last one lives until the process ends.
template <class T>
BuiltinValue<T>* spare = nullptr;

// A new value interface, which becomes the spare unless thread-safe pointers
// are on. Out of line, so that handing out the spare stays a short path.
template <class T>
[[gnu::noinline]] Ptr<GenericIf> newSpare(T value, bool isConst) {
  auto made = makePtr<BuiltinValue<T>>(std::move(value), isConst);
  made->hasNotificationActiveIs(true);
  if (!VFPtrInterface::enableThreadSafePointers) {
    if (spare<T>) spare<T>->deleteRef();
    spare<T> = made.ptr();
    spare<T>->newRef();
  }
  return made;
}
}  // namespace

// A value read and dropped, as a generic get or set does, leaves the spare
// with its one reference and unchanged: the next is then the spare again,
// with no allocation. One that is still held, or was changed, gives way to a
// new one. With thread-safe pointers on, two threads could both find the
// spare free, so every value is new and the spare is left alone.
template <class T>
Ptr<GenericIf> BuiltinValue<T>::handedOut(T value, bool isConst) {
  BuiltinValue* const reused = spare<T>;
  if (reused && !enableThreadSafePointers && reused->unchangedSinceMade()) {
    reused->value_ = std::move(value);
    reused->isConstIs(isConst);
    return Ptr<GenericIf>(reused);
  }
  return newSpare(std::move(value), isConst);
}

template <class T>
Ptr<GenericIf> BuiltinValue<T>::clone() {
  return handedOut(value_, isConst());
}

template <class T>
QorType* BuiltinValue<T>::type() const {
  if constexpr (std::is_same_v<T, Name>)
    return Name::_fwkType();
  else
    return Builtin<T>::_fwkType();
}

template <class T>
void* BuiltinValue<T>::voidPtrIs(Ptr<QorType const> const& asked) const {
  if (asked.ptr() != type()) throwTypeException(Traits<T>::name);
  return const_cast<T*>(&value_);
}

template <class T>
AttributeId BuiltinValue<T>::attributeId(String8 name) const {
  return name == String8("value") ? valueId : GenericIf::attributeId(std::move(name));
}

template <class T>
Ptr<GenericIf> BuiltinValue<T>::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                            Ptr<GenericIf> const& value) {
  if (op.attributeId != valueId) return GenericIf::attributeOp(op, key, value);
  if (op.operationId != Op::get) throwOpNotSupportedException("value", op.operationId, false);
  return clone();
}

template <class T>
String8 BuiltinValue<T>::strRep() const {
  return Traits<T>::text(value_);
}

// After the members: an explicit instantiation takes only those defined
// before it.
#define QOR_INSTANTIATE_BUILTIN(T) template class BuiltinValue<T>;
QOR_BUILTIN_TYPES(QOR_INSTANTIATE_BUILTIN)
QOR_INSTANTIATE_BUILTIN(void*)
QOR_INSTANTIATE_BUILTIN(Name)
#undef QOR_INSTANTIATE_BUILTIN

}  // namespace Qor
