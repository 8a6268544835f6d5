// The library's load-time initialiser, and the section that names its types.
//
// Before any other use of the library, the initialiser makes every type
// object, files each in the layer's type tree under its full name and fills
// the attribute-descriptor cache. Its first accessor call registers the schema
// when the layer's introspection reactor is ready then; when it is not, every
// later accessor call and the initialiser's last call try again. Nothing made
// here is torn down: it all lives until the process ends.
#include <algorithm>
#include <array>
#include <cstddef>
#include <ios>
#include <iterator>
#include <string_view>

#include "Event/Event.def"
#include "Event/Event.h"
#include "Event/schema/AttrCache.h"
#include "Event/schema/Registration.h"
#include "Qor/reflect/Attr.h"
#include "Qor/reflect/Type.h"

namespace Event::schema {

namespace {

Qor::QorAttr const* cache[std::size_t(CachedAttr::count)] = {};

// Each entry is written right after its own lookup, through the accessor each
// time, so that a failure leaves the entries after it null.
template <class C>
void lookUpCached() {
  for (std::size_t i = 0; i < std::size(Cached<C>::names); ++i)
    cache[std::size_t(Cached<C>::first) + i] =
        C::_fwkType()->rootAttr()->attr(Cached<C>::names[i]).ptr();
}

void initialise() {
#define EVENT_INIT_ENUMERATION(E) Qor::QorType::typeNodeIs(_fwkType_##E(), "Event::" #E);
#define EVENT_INIT_ENTITY(C)                             \
  Qor::QorType::typeNodeIs(C::_fwkType(), "Event::" #C); \
  lookUpCached<C>();
#define EVENT_INIT_VALUE_CLASS(C) Qor::QorType::typeNodeIs(C::_fwkType(), "Event::" #C);
  EVENT_TYPES(EVENT_INIT_ENUMERATION, EVENT_INIT_ENTITY, EVENT_INIT_VALUE_CLASS)
#undef EVENT_INIT_VALUE_CLASS
#undef EVENT_INIT_ENTITY
#undef EVENT_INIT_ENUMERATION
  qorInitEvent();
}

// The library's own use of the standard streams: set up before the
// initialiser runs, torn down at exit.
std::ios_base::Init const streams;

struct Initialiser {
  Initialiser() { initialise(); }
};
Initialiser const initialiser;

// ---------------------------------------------------------------- .qor.type

// The section holds the full name of every type, each with its NUL, last type
// first. It is for readers of the library file; the library never reads it.
#define EVENT_TYPE_NAME(T) #T,
constexpr std::string_view typeNames[] = {
    EVENT_TYPES(EVENT_TYPE_NAME, EVENT_TYPE_NAME, EVENT_TYPE_NAME)};
#undef EVENT_TYPE_NAME
constexpr std::string_view nameSpace = "Event::";

constexpr std::size_t typeSectionSize = [] {
  std::size_t size = 0;
  for (std::string_view name : typeNames) size += nameSpace.size() + name.size() + 1;
  return size;
}();

using TypeSection = std::array<char, typeSectionSize>;

constexpr TypeSection fullNamesLastFirst() {
  TypeSection names{};
  auto at = names.begin();
  for (auto name = std::rbegin(typeNames); name != std::rend(typeNames); ++name) {
    at = std::ranges::copy(nameSpace, at).out;
    at = std::ranges::copy(*name, at).out;
    *at++ = '\0';
  }
  return names;
}

}  // namespace

// Byte-aligned: left alone, the compiler aligns an array this large for
// vector loads. Nothing refers to it, so the link names its symbol as a root
// of the section collection (Event/CMakeLists.txt); that keeps the section
// with no flag beyond writable and allocated. Not exported.
extern "C" {
__attribute__((section(".qor.type"), used, aligned(1),
               visibility("hidden"))) constinit TypeSection event_qor_type_section =
    fullNamesLastFirst();
}

Qor::QorAttr const* attrDescriptor(CachedAttr entry) noexcept { return cache[std::size_t(entry)]; }

}  // namespace Event::schema
