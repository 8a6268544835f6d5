// The enumerations of the package, and their numbers and text forms.
//
// Each is a 32-bit number. A number that names no enumerator can be stored
// and written out ("TriggerType(9)"); only the conversions from a number or
// a name check it, raising RangeException with the enumeration's name.
#pragma once

#include <iosfwd>

#include "Event/Event.def"
#include "Event/model/Model.h"

namespace Event {

#define EVENT_ENUMERATOR(Enum, name, value) name = value,
enum class TriggerType : U32 { EVENT_ENUMERATORS_TriggerType(EVENT_ENUMERATOR) };
enum class ActionKind : U32 { EVENT_ENUMERATORS_ActionKind(EVENT_ENUMERATOR) };
enum class CounterType : U32 { EVENT_ENUMERATORS_CounterType(EVENT_ENUMERATOR) };
#undef EVENT_ENUMERATOR

#define EVENT_DECLARE_ENUMERATION(Enum)                                 \
  EVENT_API Enum Enum##Instance(unsigned int value);                    \
  EVENT_API Enum Enum##Instance(Qor::String8 text);                     \
  EVENT_API Qor::String8 stringValue(Enum value);                       \
  EVENT_API std::ostream& operator<<(std::ostream& out, Enum value);    \
  EVENT_API Qor::String8 valueToStrep(Enum const& value);               \
  EVENT_API Enum sequenceToValue(Qor::String8::IteratorConst& position, \
                                 Qor::String8::IteratorConst const& end, Enum*);
EVENT_ENUMERATIONS(EVENT_DECLARE_ENUMERATION)
#undef EVENT_DECLARE_ENUMERATION

}  // namespace Event

namespace Qor {

// The value of a whole text: one value and nothing after it.
template <class T>
T strepToValue(String8 const& text, T*);

#define EVENT_DECLARE_STREP(Enum) \
  template <>                     \
  EVENT_API Event::Enum strepToValue<Event::Enum>(String8 const& text, Event::Enum*);
EVENT_ENUMERATIONS(EVENT_DECLARE_STREP)
#undef EVENT_DECLARE_STREP

}  // namespace Qor
