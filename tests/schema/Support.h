// What the tests of the generic interfaces share: value and list interfaces,
// the add list of a handler, a listener, and failures told by kind and text.
#pragma once

#include <gtest/gtest.h>

#include <Event/Event.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace schematest {

using Qor::GenericIf;
using Op = GenericIf::Op;
using IfPtr = Qor::Ptr<GenericIf>;
using KeyPtr = Qor::Ptr<GenericIf const>;

// A case of a table prints as its name; a file brings this in with
// "using schematest::PrintTo;" beside its cases, where the test framework looks.
template <class Case>
requires requires(Case const& c) { std::string(c.name); }
void PrintTo(Case const& c, std::ostream* out) { *out << c.name; }

inline IfPtr interfaceOn(Qor::PtrInterface* object, bool isConst = false) {
  return Qor::QorType::genericIf(object, isConst);
}
template <class C>
IfPtr noEntity(bool isConst) {
  return C::_fwkType()->genericIf_(nullptr, isConst);
}
// A writable one, for tables.
template <class C>
IfPtr unbound() {
  return noEntity<C>(false);
}

inline IfPtr text(char const* value) { return Qor::valueIf(Qor::String8(value)); }
inline IfPtr name(char const* value) { return Qor::valueIf(Qor::Name(value)); }
inline IfPtr u32(unsigned int value) { return Qor::valueIf(value); }

inline IfPtr list(std::vector<IfPtr> entries) {
  GenericIf::List made;
  for (IfPtr& entry : entries) made.entryIs(std::move(entry));
  auto wrapped = Qor::makePtr<GenericIf::List_>(std::move(made));
  wrapped->hasNotificationActiveIs(true);
  return wrapped;
}

// The package's own wrapper of an enumeration value.
template <class Enum>
IfPtr enumIf(Enum value) {
  return Event::schema::wrap(value, false);
}

// The add list of Config's event: the key, then every setting in row order.
// The settings are those of handler(); a position may be replaced.
inline std::vector<IfPtr> handlerEntries(char const* handlerName, double delay = 5.0,
                                         char const* command = "true") {
  return {text(handlerName),
          enumIf(Event::TriggerType::onBoot),
          Qor::valueIf(false),
          Qor::valueIf(false),
          Qor::valueIf(false),
          text("eth0"),
          enumIf(Event::ActionKind::actionKindBash),
          text(command),
          Qor::valueIf(delay),
          Qor::valueIf(false),
          Qor::valueIf(10.0),
          u32(1),
          Qor::valueIf(0.0),
          Qor::valueIf(30.0),
          text(""),
          text(""),
          text(""),
          text(""),
          text(""),
          text(""),
          text("")};
}

inline Qor::Ptr<Event::EventConfig> handler(Qor::Ptr<Event::Config> const& config,
                                            char const* handlerName) {
  return config->eventIs(handlerName, Event::TriggerType::onBoot, false, false, false, "eth0",
                         Event::ActionKind::actionKindBash, "true", 5.0, false, 10.0, 1, 0.0, 30.0,
                         "", "", "", "", "", "", "");
}

// What a change handler hears: "id" or "id:key".
struct Heard {
  std::vector<std::string> reports;
  void attachTo(GenericIf& gi) {
    gi.changeHandlerIs([this](Qor::AttributeId id, KeyPtr const& key) {
      reports.push_back(key ? std::to_string(id) + ":" + key->strRep().str() : std::to_string(id));
    });
  }
};

// An entity's interface that only listens.
struct Listener {
  IfPtr gi;
  Heard heard;
  explicit Listener(Qor::PtrInterface* entity) : gi(interfaceOn(entity)) { heard.attachTo(*gi); }
  std::vector<std::string> const& reports() const { return heard.reports; }
};

// A failure as "kind: text", or "none" when the call answered.
inline std::string failureOf(std::function<void()> const& request) {
  try {
    request();
  } catch (Qor::ConstException const& e) {
    return std::string("const: ") + e.what();
  } catch (Qor::BadIndexAttrException const& e) {
    return std::string("bad index: ") + e.what();
  } catch (Qor::ArgTypeException const& e) {
    return std::string("type: ") + e.what();
  } catch (Qor::OpNotSupportedException const& e) {
    return std::string("not supported: ") + e.what();
  } catch (Qor::UnknownArgException const& e) {
    return std::string("unknown argument: ") + e.what();
  } catch (Qor::UnknownAttrException const& e) {
    return std::string("unknown attribute: ") + e.what();
  } catch (Qor::RangeException const& e) {
    return std::string("range: ") + e.what();
  } catch (Qor::Exception const& e) {
    return std::string("other: ") + e.what();
  }
  return "none";
}

inline std::string failureOfOp(GenericIf& gi, Qor::AttributeId id, GenericIf::AttributeOp::OpId op,
                               KeyPtr const& key = nullptr, IfPtr const& value = nullptr) {
  return failureOf([&] { gi.attributeOp({id, op}, key, value); });
}

inline unsigned int u32Of(IfPtr const& value) { return Qor::valueOf<unsigned int>(*value); }
inline std::string textOf(IfPtr const& value) { return Qor::valueOf<Qor::String8>(*value).str(); }
inline std::string textOf(KeyPtr const& value) { return Qor::valueOf<Qor::String8>(*value).str(); }

// The entity that an interface wraps.
inline Qor::Entity* entityOf(IfPtr const& gi) {
  auto const* const typed = dynamic_cast<Qor::GenericIfEntity const*>(gi.ptr());
  return typed ? typed->entity() : nullptr;
}

}  // namespace schematest
