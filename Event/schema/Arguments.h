// Argument lists: the entries of a Qor::GenericIf::List_, matched by position to
// the parameters of a collection's add, a list constructor or a plug-in's call.
//
// A list is read in two passes over a copy of its entries, which holds them
// until the values are copied out: first every entry is checked and asked for
// its value, then, once the whole list has passed, the values are copied. So a
// refused list has had no effect, and a caller that checks before it acts
// changes nothing and notifies nobody.
//
// A parameter is named in the failure that its missing entry raises. Only a
// counted pointer may be given as a null entry, and it is then null.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Event/schema/EntityIf.h"

namespace Event::schema {

// What an argument of type T is asked for: the type object of its class for a
// counted pointer, of its value type otherwise.
template <class T>
struct ArgumentType {
  static Qor::QorType* object() { return typeOf<T>(); }
  static constexpr bool nullAllowed = false;
};
template <class C>
struct ArgumentType<Qor::Ptr<C>> {
  static Qor::QorType* object() { return C::_fwkType(); }
  static constexpr bool nullAllowed = true;
};

// The value that an argument's interface holds as the given type: null for a
// null argument where that is allowed; a missing one is refused naming it, and
// the interface itself refuses one of another type.
void* argumentValue(GenericIf const* argument, char const* name, Qor::QorType* type,
                    bool nullAllowed);

// A copy of the value that argumentValue found.
template <class T>
T argumentCopy(void* held) {
  if constexpr (ArgumentType<T>::nullAllowed)
    return T(static_cast<typename T::element_type*>(held));
  else
    return *static_cast<T const*>(held);
}

// One argument given alone: a key, or the value of a request.
template <class T>
T argumentOf(GenericIf const* argument, char const* name) {
  return argumentCopy<T>(
      argumentValue(argument, name, ArgumentType<T>::object(), ArgumentType<T>::nullAllowed));
}

// The untyped walk over a list's entries.
class ArgumentList {
 public:
  // Refuses anything but an argument list.
  explicit ArgumentList(GenericIf const* list);
  // The next entry's value; refuses a missing entry naming the parameter.
  void* next(char const* name, Qor::QorType* type, bool nullAllowed);
  // Refuses an entry left over, naming whose list it is.
  void end(char const* owner) const;

 private:
  std::vector<Qor::Ptr<GenericIf>> entries_;
  std::size_t position_ = 0;
};

template <class Parameters>
struct Arguments;

// Reads the list as the parameters T..., named by names, of owner's list.
template <class... T>
struct Arguments<std::tuple<T...>> {
  static constexpr std::size_t count = sizeof...(T);
  using Names = std::array<char const*, count>;

  static std::tuple<T...> read(GenericIf const* list, char const* owner, Names const& names) {
    return read(list, owner, names, std::index_sequence_for<T...>{});
  }

 private:
  template <std::size_t... I>
  static std::tuple<T...> read(GenericIf const* list, char const* owner, Names const& names,
                               std::index_sequence<I...>) {
    ArgumentList entries(list);
    // A braced list is evaluated in order, so the entries are taken in order.
    std::array<void*, count> const held{
        entries.next(names[I], ArgumentType<T>::object(), ArgumentType<T>::nullAllowed)...};
    entries.end(owner);
    return std::tuple<T...>(argumentCopy<T>(held[I])...);
  }
};

// The parameters of a function or member function, as values.
template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using Parameters = std::tuple<std::remove_cvref_t<P>...>;
  static constexpr std::size_t arity = sizeof...(P);
};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...)> : Signature<R (*)(P...)> {};

}  // namespace Event::schema
