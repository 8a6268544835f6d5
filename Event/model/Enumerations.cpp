/*
 * Converts the package's enumerations between numbers, names and text. One table per enumeration,
 * built from its macro rows, serves the private templates, and the public functions stamped out by
 * macro only forward to those. Conversions into an enumeration search the table and throw when
 * nothing matches, while conversion to text falls back to a numbered form. The strepToValue
 * specialisations in Qor go through Event::sequenceToValue, so they end in the same name search.
 */
#include "Event/model/Enumerations.h"

#include <array>
#include <ostream>
#include <string_view>

#include "Qor/core/Exception.h"

namespace Event {
namespace {

struct Enumerator {
  std::string_view name;
  U32 value;
};

// The enumerators of each enumeration, in value order, and its name.
template <class Enum>
struct Table;
// Each row ends in a comma, so the rows expand straight into the array's braces and their number
// sets its length; an enumeration without rows would not compile.
#define EVENT_ENUMERATOR_ROW(Enum, name, value) Enumerator{#name, value},
#define EVENT_ENUMERATION_TABLE(Enum)                                                        \
  template <>                                                                                \
  struct Table<Enum> {                                                                       \
    static constexpr std::string_view name = #Enum;                                          \
    static constexpr std::array enumerators{EVENT_ENUMERATORS_##Enum(EVENT_ENUMERATOR_ROW)}; \
  };
EVENT_ENUMERATIONS(EVENT_ENUMERATION_TABLE)
#undef EVENT_ENUMERATION_TABLE
#undef EVENT_ENUMERATOR_ROW

template <class Enum>
Enum fromNumber(unsigned int value) {
  for (Enumerator const& e : Table<Enum>::enumerators)
    if (e.value == value) return Enum(value);
  Qor::throwRangeException(Qor::String8(Table<Enum>::name));
}

// The match is exact, so case and spaces count. The numbered form that toText writes for an
// unnamed value is refused here, because it is no enumerator's name.
template <class Enum>
Enum fromText(Qor::String8 const& text) {
  for (Enumerator const& e : Table<Enum>::enumerators)
    if (e.name == text.view()) return Enum(e.value);
  Qor::throwRangeException(Qor::String8(Table<Enum>::name));
}

template <class Enum>
Qor::String8 toText(Enum value) {
  for (Enumerator const& e : Table<Enum>::enumerators)
    if (e.value == U32(value)) return Qor::String8(e.name);
  // A string_view need not end in a null character, so the length is passed as the precision of
  // the name.
  return Qor::format("%.*s(%d)", static_cast<int>(Table<Enum>::name.size()),
                     Table<Enum>::name.data(), static_cast<int>(U32(value)));
}

template <class Enum>
Enum fromSequence(Qor::String8::IteratorConst& position, Qor::String8::IteratorConst const& end) {
  // The null pointer carries no data; its type alone selects the String8 overload.
  return fromText<Enum>(Qor::sequenceToValue(position, end, static_cast<Qor::String8*>(nullptr)));
}

}  // namespace

#define EVENT_DEFINE_ENUMERATION(Enum)                                                     \
  Enum Enum##Instance(unsigned int value) { return fromNumber<Enum>(value); }              \
  Enum Enum##Instance(Qor::String8 text) { return fromText<Enum>(text); }                  \
  Qor::String8 stringValue(Enum value) { return toText(value); }                           \
  std::ostream& operator<<(std::ostream& out, Enum value) { return out << toText(value); } \
  Qor::String8 valueToStrep(Enum const& value) {                                           \
    return Qor::format("'%s'", toText(value).c_str());                                     \
  }                                                                                        \
  Enum sequenceToValue(Qor::String8::IteratorConst& position,                              \
                       Qor::String8::IteratorConst const& end, Enum*) {                    \
    return fromSequence<Enum>(position, end);                                              \
  }
EVENT_ENUMERATIONS(EVENT_DEFINE_ENUMERATION)
#undef EVENT_DEFINE_ENUMERATION

}  // namespace Event

namespace Qor {

namespace {
template <class Enum>
Enum wholeText(String8 const& text) {
  // The lambda reads one value at the position it is given, and the typed null picks this
  // enumeration's overload.
  return readWhole(text, [](String8::IteratorConst& position, String8::IteratorConst const& end) {
    return Event::sequenceToValue(position, end, static_cast<Enum*>(nullptr));
  });
}
}  // namespace

#define EVENT_DEFINE_STREP(Enum)                                             \
  template <>                                                                \
  Event::Enum strepToValue<Event::Enum>(String8 const& text, Event::Enum*) { \
    return wholeText<Event::Enum>(text);                                     \
  }
EVENT_ENUMERATIONS(EVENT_DEFINE_STREP)
#undef EVENT_DEFINE_STREP

}  // namespace Qor
