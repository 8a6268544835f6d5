// Loads libEvent.so into a program that links only the layer, with the
// introspection reactor held unready (EVENT_READY_AT_LOAD false) or left
// ready, and checks what the load did; then that the library exports its
// type-object accessors but not the registration or the type-object classes,
// and stays mapped after dlclose. Prints each failure and exits non-zero.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "Event/schema/AttrCache.h"
#include "Qor/reflect/Reactor.h"
#include "Qor/reflect/Type.h"

namespace {

int failures = 0;

void check(bool ok, std::string const& what) {
  if (ok) return;
  std::printf("FAILED: %s\n", what.c_str());
  ++failures;
}

char const* const typeNames[] = {"ActionKind",
                                 "TriggerType",
                                 "Trigger",
                                 "EventConfig",
                                 "EventStatus",
                                 "CounterSource",
                                 "CounterPluginStatus",
                                 "CounterType",
                                 "CounterValue",
                                 "EventMgrPlugin",
                                 "Plugins",
                                 "Config",
                                 "Status"};

// Every type is in the type tree, registered or not; registered, it holds
// descriptors.
void checkTypes(bool registered) {
  for (char const* name : typeNames) {
    std::string const fullName = std::string("Event::") + name;
    Qor::QorType* const type = Qor::QorType::typeNode(fullName);
    check(type != nullptr, fullName + " is in the type tree");
    if (!type) continue;
    check(type->name().str() == name, fullName + " is the type named " + name);
    check(type->attributeQ().empty() != registered,
          fullName + " holds descriptors exactly when registered");
    check(type->rootAttr()->attrs().empty() != registered,
          fullName + "'s root answers names exactly when registered");
  }
}

// Reads the cache through the library's exported accessor.
void checkCache(void* library, bool registered) {
  using Read = Qor::QorAttr const* (*)(Event::schema::CachedAttr) noexcept;
  auto const read =
      reinterpret_cast<Read>(dlsym(library, "_ZN5Event6schema14attrDescriptorENS0_10CachedAttrE"));
  check(read != nullptr, "the cache can be read");
  if (!read) return;
  unsigned held = 0;
  for (unsigned i = 0; i < unsigned(Event::schema::CachedAttr::count); ++i)
    held += read(Event::schema::CachedAttr(i)) != nullptr;
  // Registered, all but counterNamesMetadata's entry hold a descriptor.
  check(held == (registered ? 46u : 0u),
        "cache entries holding a descriptor: " + std::to_string(held));
}

void checkLoad(void* library, unsigned asked) {
  Qor::Ptr<Qor::IntrospectionReactor> const reactor = Qor::IntrospectionReactor::global();
  if (EVENT_READY_AT_LOAD) {
    // The first accessor ran the registration; nothing asked again.
    check(asked == 1, "readiness asked once, not " + std::to_string(asked));
    check(reactor->nameSpaces().size() == 1 && reactor->nameSpaces()[0] == "Event",
          "the name space Event was registered");
    check(reactor->types().size() == 13, "13 types were registered");
  } else {
    // Once for each type's accessor, once at the end of the initialiser.
    check(asked == 14, "readiness asked 14 times, not " + std::to_string(asked));
    check(reactor->events().empty(), "the reactor heard nothing");
    check(reactor->nameSpaces().empty() && reactor->types().empty(),
          "no name space or type was registered");
  }
  checkTypes(EVENT_READY_AT_LOAD);
  checkCache(library, EVENT_READY_AT_LOAD);
}

void checkSymbols(void* library) {
  for (char const* exported :
       {"_ZN5Event7Trigger8_fwkTypeEv", "_ZN5Event11EventConfig8_fwkTypeEv",
        "_ZN5Event11EventStatus8_fwkTypeEv", "_ZN5Event13CounterSource8_fwkTypeEv",
        "_ZN5Event19CounterPluginStatus8_fwkTypeEv", "_ZN5Event14EventMgrPlugin8_fwkTypeEv",
        "_ZN5Event7Plugins8_fwkTypeEv", "_ZN5Event6Config8_fwkTypeEv",
        "_ZN5Event6Status8_fwkTypeEv", "_ZN5Event12CounterValue8_fwkTypeEv",
        "_ZN5Event19_fwkType_ActionKindEv", "_ZN5Event20_fwkType_TriggerTypeEv",
        "_ZN5Event20_fwkType_CounterTypeEv"})
    check(dlsym(library, exported) != nullptr, std::string(exported) + " is exported");
  // The registration, and the vtables and type information of the
  // type-object classes.
  for (char const* internal :
       {"qorInitEvent", "_Z12qorInitEventv", "_ZTVN5Event7Trigger5_TypeE",
        "_ZTIN5Event7Trigger5_TypeE", "_ZTVN5Event11EventConfig5_TypeE",
        "_ZTVN5Event11EventStatus5_TypeE", "_ZTVN5Event13CounterSource5_TypeE",
        "_ZTVN5Event19CounterPluginStatus5_TypeE", "_ZTVN5Event14EventMgrPlugin5_TypeE",
        "_ZTVN5Event7Plugins5_TypeE", "_ZTVN5Event6Config5_TypeE", "_ZTIN5Event6Config5_TypeE",
        "_ZTVN5Event6Status5_TypeE", "_ZTVN5Event12CounterValue5_TypeE",
        "_ZTVN5Event16ActionKind__TypeE", "_ZTIN5Event16ActionKind__TypeE",
        "_ZTVN5Event17TriggerType__TypeE", "_ZTVN5Event17CounterType__TypeE"})
    check(dlsym(library, internal) == nullptr, std::string(internal) + " is not exported");
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  Qor::Ptr<Qor::IntrospectionReactor> const reactor = Qor::IntrospectionReactor::global();
  reactor->readyIs(EVENT_READY_AT_LOAD);
  unsigned const askedBefore = reactor->readinessQueries();
  void* const library = dlopen(EVENT_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::printf("FAILED: dlopen: %s\n", dlerror());
    return 1;
  }
  checkLoad(library, reactor->readinessQueries() - askedBefore);
  checkSymbols(library);

  check(dlclose(library) == 0, "dlclose");
  bool const mapped = dlopen(EVENT_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD) != nullptr;
  check(mapped, "the library is still mapped after dlclose");
  // The type tree still holds the library's type objects.
  if (mapped)
    check(Qor::QorType::typeNode("Event::Config")->name().str() == "Config",
          "the type objects outlive dlclose");

  if (failures) return 1;
  std::printf("ok\n");
  return 0;
}
