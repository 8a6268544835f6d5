// The attribute-descriptor cache: for each entity class, the descriptors of
// isNondestructing and of each attribute that has a change callback of its
// own, as the class's root descriptor answered for their names at load.
//
// The stream adapters hand an entry to the layer's read-only error. An entry
// is a plain pointer holding no reference, which is safe because type objects
// and their descriptors live until the process ends. The load-time initialiser
// writes each entry once, before any other use of the library, and nothing
// writes it again; a lookup that found nothing (always so for
// counterNamesMetadata, which the schema doesn't declare, and for every entry
// when the schema wasn't registered) left null. Reading an entry is an index;
// reading it by attribute id scans the class's few entries.
#pragma once

#include <cstddef>
#include <iterator>

#include "Event/Event.def"
#include "Event/model/Model.h"
#include "Qor/reflect/Attr.h"

namespace Event {
#define EVENT_CLASS_FORWARD(C) class C;
EVENT_ENTITY_CLASSES(EVENT_CLASS_FORWARD)
#undef EVENT_CLASS_FORWARD
}  // namespace Event

namespace Event::schema {

// The attributes of an entity class that have an entry after its
// isNondestructing, in the order of their lookups: those with a change
// callback of their own, which are the scalars, the queue's bounds and the
// keyed collections.
#define EVENT_CACHED(C, ENTRY) \
  EVENT_SCALARS_##C(ENTRY) EVENT_TOUCHED_##C(ENTRY) EVENT_COLLECTIONS_##C(ENTRY)

#define EVENT_CACHE_ENTRY(C, id, name, ...) C##_##name,
#define EVENT_CACHE_CLASS(C) C##_isNondestructing, EVENT_CACHED(C, EVENT_CACHE_ENTRY)
// Every entry, as Class_attribute, in the order that the initialiser writes
// them.
enum class CachedAttr : unsigned { EVENT_ENTITY_CLASSES(EVENT_CACHE_CLASS) count };
#undef EVENT_CACHE_CLASS
#undef EVENT_CACHE_ENTRY

// A class's entries: the first, and the ids and names of all, in order.
template <class C>
struct Cached;

#define EVENT_CACHE_ID(C, id, ...) , id
#define EVENT_CACHE_NAME(C, id, name, ...) , #name
#define EVENT_CACHE_OF(C)                                                                          \
  template <>                                                                                      \
  struct Cached<C> {                                                                               \
    static constexpr CachedAttr first = CachedAttr::C##_isNondestructing;                          \
    static constexpr AttributeId ids[] = {                                                         \
        Qor::Entity::isNondestructingId EVENT_CACHED(C, EVENT_CACHE_ID)};                          \
    static constexpr char const* names[] = {"isNondestructing" EVENT_CACHED(C, EVENT_CACHE_NAME)}; \
  };
EVENT_ENTITY_CLASSES(EVENT_CACHE_OF)
#undef EVENT_CACHE_OF
#undef EVENT_CACHE_NAME
#undef EVENT_CACHE_ID
#undef EVENT_CACHED

// The entry, or null. Exported for the tests; the package's own header
// doesn't include this one.
EVENT_API Qor::QorAttr const* attrDescriptor(CachedAttr entry) noexcept;

// The entry of the class's attribute with that id, or null when the attribute
// has none.
template <class C>
Qor::QorAttr const* attrDescriptor(AttributeId id) noexcept {
  for (std::size_t i = 0; i < std::size(Cached<C>::ids); ++i)
    if (Cached<C>::ids[i] == id) return attrDescriptor(CachedAttr(unsigned(Cached<C>::first) + i));
  return nullptr;
}

}  // namespace Event::schema
