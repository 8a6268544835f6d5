// A client that knows the package only through the layer: it loads the
// library, finds its types by name and works on handlers by attribute name,
// hearing every change. It includes no header of the package.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qor/reflect/Builtin.h"
#include "Qor/reflect/GenericIf.h"
#include "Qor/reflect/Type.h"

namespace {

using Qor::GenericIf;
using IfPtr = Qor::Ptr<GenericIf>;
using Op = GenericIf::Op;

// Raised by check and read once, at the end of main, where a nonzero count turns into exit status
// 1.
int failures = 0;

// A failed check is reported and counted but does not stop the run, so one run can print several
// failures.
void check(bool ok, char const* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

// Exits instead of returning null, so callers use the result without a test. It can answer for the
// package's types only after main has loaded the library.
Qor::QorType* typeNamed(char const* fullName) {
  Qor::QorType* const type = Qor::QorType::typeNode(fullName);
  if (!type) {
    std::fprintf(stderr, "no type %s\n", fullName);
    std::exit(1);
  }
  return type;
}

IfPtr text(char const* value) { return Qor::valueIf(Qor::String8(value)); }
// Makes an enumeration value from its type's name and its own name alone, since no header here
// declares the enumeration.
IfPtr enumerator(char const* type, char const* name) {
  return typeNamed(type)->genericIf(Qor::String8(name), false);
}

// The argument list of a new handler: its name and its twenty settings.
IfPtr handlerArguments(char const* name, double delay) {
  // The entries carry no names, so their position is what tells them apart: the name comes first
  // and the delay ninth, after the command text. Moving one entry shifts the meaning of those
  // behind it.
  auto list = Qor::makePtr<GenericIf::List_>(
      GenericIf::List{text(name),
                      enumerator("Event::TriggerType", "onBoot"),
                      Qor::valueIf(false),
                      Qor::valueIf(false),
                      Qor::valueIf(false),
                      text("eth0"),
                      enumerator("Event::ActionKind", "actionKindBash"),
                      text("logger up"),
                      Qor::valueIf(delay),
                      Qor::valueIf(false),
                      Qor::valueIf(10.0),
                      Qor::valueIf(1u),
                      Qor::valueIf(0.0),
                      Qor::valueIf(30.0),
                      text(""),
                      text(""),
                      text(""),
                      text(""),
                      text(""),
                      text(""),
                      text("")});
  list->hasNotificationActiveIs(true);
  return list;
}

}  // namespace

int main() {
  // RTLD_NOW resolves the library's undefined functions during the load, so a missing one is
  // reported here and not at a later call. This must come before the first typeNamed of a package
  // type.
  void* const library = dlopen(EVENT_LIBRARY_FILE, RTLD_NOW | RTLD_GLOBAL);
  if (!library) {
    std::fprintf(stderr, "cannot load the library: %s\n", dlerror());
    return 1;
  }

  Qor::QorType* const configType = typeNamed("Event::Config");
  std::vector<std::string> attributes;
  for (auto const& attr : configType->attributeQ()) attributes.push_back(attr->name().str());
  check(attributes.size() > 18, "Config lists its attributes");

  auto name = Qor::makePtr<GenericIf::List_>(GenericIf::List{Qor::valueIf(Qor::Name("config"))});
  // The cast selects the overload that takes an argument list; enumerator uses the one that takes
  // a string.
  IfPtr config = configType->genericIf(static_cast<GenericIf const*>(name.ptr()), false);
  check(bool(config), "a Config is made from an argument list");

  // One entry for each call of the handler: the attribute id, then a colon and the key if there is
  // one. Adding h1 gives the id of event followed by ":h1".
  std::vector<std::string> heard;
  config->changeHandlerIs([&](Qor::AttributeId id, Qor::Ptr<GenericIf const> const& key) {
    heard.push_back(std::to_string(id) + (key ? ":" + key->strRep().str() : std::string()));
  });
  Qor::AttributeId const event = config->attributeId("event");

  // The key argument is null because the new member's key is the first entry of its argument list.
  // The answer is the handler itself, which the steps below go on to change.
  IfPtr handler = config->attributeOp({event, Op::set}, nullptr, handlerArguments("h1", 5.0));
  config->attributeOp({event, Op::set}, nullptr, handlerArguments("h2", 7.0));
  check(handler && handler->strRep().view().find("h1") != std::string_view::npos,
        "an added handler is answered");

  IfPtr const count = config->attributeOp({event, Op::count}, nullptr, nullptr);
  check(Qor::valueOf<unsigned int>(*count) == 2, "two handlers are counted");

  std::vector<std::string> handlerHeard;
  handler->changeHandlerIs([&](Qor::AttributeId id, Qor::Ptr<GenericIf const> const&) {
    handlerHeard.push_back(std::to_string(id));
  });
  Qor::AttributeId const delay = handler->attributeId("delay");
  // The handler was made with 5.0, so 2.5 is a real change. It is heard on the handler alone: the
  // list kept for the Config must still hold just its three collection entries at the end.
  handler->attributeOp({delay, Op::set}, nullptr, Qor::valueIf(2.5));
  IfPtr const read = handler->attributeOp({delay, Op::get}, nullptr, nullptr);
  check(Qor::valueOf<double>(*read) == 2.5, "a change is read back");
  check(handlerHeard == std::vector<std::string>{std::to_string(delay)}, "the change is heard");

  std::vector<std::string> walked;
  // The iterator is tested, advanced, read and finally deleted through the object that made it.
  // The loop does not release it, so the iterDel after it is needed.
  GenericIf::AttributeIteratorConst it = config->attributeIteratorConst(event);
  for (; config->attributeIterator_nonNull(it); config->attributeIterator_iterInc(it))
    walked.push_back(config->attributeIterator_iterKey(it)->strRep().str());
  config->attributeIterator_iterDel(it);
  check(walked.size() == 2, "both handlers are walked");

  IfPtr const removed = config->attributeOp({event, Op::del}, text("h2"), nullptr);
  check(bool(removed), "a handler is deleted by key");
  // A deletion is heard with the same id and key as an addition, which is why the h2 entry stands
  // here twice.
  check(heard == std::vector<std::string>{std::to_string(event) + ":h1",
                                          std::to_string(event) + ":h2",
                                          std::to_string(event) + ":h2"},
        "every change of the collection is heard in order");

  // A plug-in, made and called by name.
  Qor::QorType* const pluginType = typeNamed("Event::EventMgrPlugin");
  // The constructor's second argument is a null pointer, given as a null entry so that the list
  // keeps its two places.
  auto pluginArgs =
      Qor::makePtr<GenericIf::List_>(GenericIf::List{Qor::valueIf(Qor::Name("uptime")), nullptr});
  IfPtr plugin = pluginType->genericIf(static_cast<GenericIf const*>(pluginArgs.ptr()), false);
  auto callArgs = Qor::makePtr<GenericIf::List_>(
      GenericIf::List{text("system"), text("uptime"), Qor::valueIf(30.0)});
  // A method is called as a get on its attribute, with the argument list in the place where the
  // collection operations take a key.
  IfPtr const called =
      plugin->attributeOp({plugin->attributeId("registerCounter"), Op::get}, callArgs, nullptr);
  check(!called, "a plug-in call answers nothing");

  // Handles such as config and plugin are still held here and are released when main returns, so
  // their code must remain mapped past this call. LoadTest.cpp checks that it does.
  dlclose(library);
  if (failures) return 1;
  std::puts("the generic client worked on the package by name");
  return 0;
}
