// The text form of a reference to an entity of the package: its full name,
// resolved in the root directory, or "null". A counter value is read the same
// way, by the layer's reader for counted objects.
#pragma once

#include <type_traits>
#include <typeinfo>

#include "Event/Event.def"
#include "Event/model/Model.h"
#include "Qor/reflect/Builtin.h"
#include "Qor/reflect/Dir.h"

namespace Qor {

// Reads one reference to a C; a reference to another class raises the
// conversion failure. The layer's reader for entities serves entity classes,
// its reader for counted objects the others.
template <class C>
Ptr<C> sequenceToValue(String8::IteratorConst& position, String8::IteratorConst const& end,
                       Ptr<C>*) {
  using Read = std::conditional_t<std::is_base_of_v<Entity, C>, Entity, PtrInterface>;
  Ptr<Read> const found = sequenceToValueOfPtr(position, end, static_cast<Read*>(nullptr));
  if (!found) return nullptr;
  if (C* const typed = dynamic_cast<C*>(found.ptr())) return Ptr<C>(typed);
  cannotConvert(position, end, typeid(C));
}

// The reference that the whole text is.
template <class C>
Ptr<C> wholeReference(String8 const& text) {
  return readWhole(text, [](String8::IteratorConst& position, String8::IteratorConst const& end) {
    return sequenceToValue(position, end, static_cast<Ptr<C>*>(nullptr));
  });
}

}  // namespace Qor

namespace Event {
#define EVENT_CLASS_FORWARD(C) class C;
EVENT_ENTITY_CLASSES(EVENT_CLASS_FORWARD)
#undef EVENT_CLASS_FORWARD
class CounterValue;
}  // namespace Event

namespace Qor {
#define EVENT_DECLARE_REFERENCE(C) \
  template <>                      \
  EVENT_API Ptr<Event::C> strepToValue<Ptr<Event::C>>(String8 const& text, Ptr<Event::C>*);
EVENT_ENTITY_CLASSES(EVENT_DECLARE_REFERENCE)
EVENT_DECLARE_REFERENCE(CounterValue)
#undef EVENT_DECLARE_REFERENCE
}  // namespace Qor
