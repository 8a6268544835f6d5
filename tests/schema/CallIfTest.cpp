// New entities from argument lists, and the plug-in's counter status and calls
// through its generic interface.
#include "Support.h"

namespace {

using namespace schematest;
using Event::EventMgrPlugin;
using schematest::PrintTo;

// ---------------------------------------------------------------- list constructors

struct Constructed {
  char const* name;
  // Compared by address with an entity's fwkType() to tell which class was made.
  Qor::QorType* (*type)();
  std::function<IfPtr(KeyPtr const&)> construct;
};

// Ties the type and the list constructor to the same class C, so a case can't mix two classes. The
// name is passed as text because it becomes the last part of the test's name.
template <class C>
Constructed made(char const* name) {
  return {name, &C::_fwkType, [](KeyPtr const& arguments) {
            return C::GenericIf_::genericIfListConstructor(arguments);
          }};
}

class ListConstructor : public testing::TestWithParam<Constructed> {};

// Makes an entity by both routes, the class's own list constructor and its type's genericIf, and
// expects a new writable entity from each.
TEST_P(ListConstructor, MakesANamedEntityWithAWritableInterface) {
  Constructed const& c = GetParam();
  std::vector<IfPtr> entries{name("made")};
  // The plug-in takes a second argument, its counter status. The entry must be there even when
  // there is no status, and null says so.
  if (c.type() == EventMgrPlugin::_fwkType()) entries.push_back(nullptr);

  IfPtr const gi = c.construct(list(entries));
  ASSERT_TRUE(gi);
  EXPECT_FALSE(gi->isConst());
  // A plain pointer, so that it adds nothing to the reference count checked below. It stays valid
  // only while gi is held.
  Qor::Entity* const entity = entityOf(gi);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->fwkType(), c.type());
  EXPECT_EQ(entity->name(), Qor::Name("made"));
  EXPECT_EQ(entity->references(), 1u) << "the interface holds the only reference";

  IfPtr const arguments = list(entries);
  IfPtr const viaType = c.type()->genericIf(static_cast<GenericIf const*>(arguments.ptr()), true);
  ASSERT_TRUE(viaType);
  EXPECT_FALSE(viaType->isConst()) << "a new entity's interface is writable whatever was asked";
  EXPECT_EQ(entityOf(viaType)->fwkType(), c.type());
  // The addresses can be compared because gi still holds the first entity, so its memory can't
  // have been used again for the second.
  EXPECT_NE(entityOf(viaType), entity);
}

// A missing or null argument is reported by the parameter's name, one of the wrong type by the
// type that came. The name is checked first, so the plug-in gives the same messages as the other
// classes.
TEST_P(ListConstructor, RefusesABadList) {
  Constructed const& c = GetParam();
  std::string const className = c.type()->name().str();
  bool const takesAStatus = c.type() == EventMgrPlugin::_fwkType();
  std::vector<IfPtr> surplus{name("a"), name("b")};
  // Without the null in between, "b" would be read as the plug-in's counter status and not as an
  // argument too many. The list becomes "a", null, "b", and the third entry is the surplus.
  if (takesAStatus) surplus.insert(surplus.begin() + 1, nullptr);
  EXPECT_EQ(failureOf([&] { c.construct(list({})); }), "type: name");
  EXPECT_EQ(failureOf([&] { c.construct(list({nullptr})); }), "type: name");
  EXPECT_EQ(failureOf([&] { c.construct(list({text("a")})); }), "type: String8");
  EXPECT_EQ(failureOf([&] { c.construct(list(surplus)); }),
            "unknown argument: too many arguments for " + className);
  // No list at all and a value that isn't a list get the same answer, which names the list type
  // that was wanted.
  EXPECT_EQ(failureOf([&] { c.construct(nullptr); }), "type: Qor::GenericIf::List_");
  EXPECT_EQ(failureOf([&] { c.construct(name("a")); }), "type: Qor::GenericIf::List_");
}

// The name generator's results must be unique and made of letters, digits or underscores, as
// GoogleTest requires. EventConfig and EventStatus are not here because they can't be made from a
// list; a test below covers them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListConstructor,
    testing::Values(made<Event::Trigger>("Trigger"), made<Event::Config>("Config"),
                    made<Event::Status>("Status"), made<Event::Plugins>("Plugins"),
                    made<Event::CounterPluginStatus>("CounterPluginStatus"),
                    made<Event::CounterSource>("CounterSource"),
                    made<EventMgrPlugin>("EventMgrPlugin")),
    [](testing::TestParamInfo<Constructed> const& param) { return std::string(param.param.name); });

// Tries each kind of second argument: a status, an interface without an entity, an entity of
// another class, and nothing at all.
TEST(ListConstructor, ThePluginTakesItsCounterStatusOrNone) {
  auto status = Event::counterPluginStatusFactory("status");
  // The interface on the status is const, and the plug-in accepts it all the same.
  auto withStatus = EventMgrPlugin::GenericIf_::genericIfListConstructor(
      list({name("p"), interfaceOn(status.ptr(), true)}));
  EXPECT_EQ(dynamic_cast<EventMgrPlugin*>(entityOf(withStatus))->counterStatus(), status);
  EXPECT_EQ(status->parent(), nullptr) << "held, not owned";

  // A typed interface that holds no entity counts as no status, just as a null entry does.
  auto withNone = EventMgrPlugin::GenericIf_::genericIfListConstructor(
      list({name("p"), noEntity<Event::CounterPluginStatus>(false)}));
  EXPECT_EQ(dynamic_cast<EventMgrPlugin*>(entityOf(withNone))->counterStatus(), nullptr);

  auto config = Event::configFactory("config");
  EXPECT_EQ(failureOf([&] {
              EventMgrPlugin::GenericIf_::genericIfListConstructor(
                  list({name("p"), interfaceOn(config.ptr())}));
            }),
            "type: Config");
  // Leaving the entry out is not the same as passing null: the list {"p", null} makes a plug-in,
  // while {"p"} alone is refused.
  EXPECT_EQ(
      failureOf([&] { EventMgrPlugin::GenericIf_::genericIfListConstructor(list({name("p")})); }),
      "type: counterStatus");
}

TEST(ListConstructor, TypesWithoutAFactoryMakeNoEntityFromAList) {
  IfPtr const arguments = list({name("x")});
  for (Qor::QorType* type : {Event::EventConfig::_fwkType(), Event::EventStatus::_fwkType()})
    EXPECT_THROW(type->genericIf(static_cast<GenericIf const*>(arguments.ptr()), false),
                 Qor::TypeException)
        << type->name();
}

// ---------------------------------------------------------------- the plug-in's calls

struct Call {
  // Which override was reached: "get", "register" or "unregister".
  std::string operation;
  std::string source;
  std::string counterName;
  // Stays 0 for "get", which has no interval.
  double pollInterval = 0;
  // Kept only to compare addresses. It holds no reference, so the test must keep the value alive
  // itself. Null for the calls that take no value.
  Event::CounterValue* counterValue = nullptr;
};

// Overrides the plug-in's three calls to note their arguments in order, so a test can see what the
// generic interface passed on, or that it passed on nothing.
class RecordingPlugin : public EventMgrPlugin {
 public:
  using EventMgrPlugin::EventMgrPlugin;
  std::vector<Call> calls;

  void getCounterValue(Qor::String8 source, Qor::String8 counterName,
                       Qor::Ptr<Event::CounterValue> const& counterValue) override {
    calls.push_back({"get", source.str(), counterName.str(), 0, counterValue.ptr()});
  }
  void registerCounter(Qor::String8 source, Qor::String8 counterName,
                       Qor::Seconds const& pollInterval) override {
    calls.push_back({"register", source.str(), counterName.str(), pollInterval});
  }
  void unregisterCounter(Qor::String8 source, Qor::String8 counterName,
                         Qor::Seconds const& pollInterval) override {
    calls.push_back({"unregister", source.str(), counterName.str(), pollInterval});
  }
};

// A complete list for registerCounter and unregisterCounter, made anew at each call so that a test
// may add to it. 2.5 is exact in binary, so the interval can be compared with plain equality.
std::vector<IfPtr> pollArguments() { return {text("src"), text("ctr"), Qor::valueIf(2.5)}; }

TEST(PluginCall, RegisterAndUnregisterCallThePluginOnce) {
  auto plugin = Qor::makePtr<RecordingPlugin>("p", nullptr);
  // A const interface may make these calls too: being const bars changes through attributeOp, not
  // the plug-in's operations.
  for (bool isConst : {false, true}) {
    // Both rounds use the same plug-in; without this the second would end with four calls instead
    // of two.
    plugin->calls.clear();
    auto gi = interfaceOn(plugin.ptr(), isConst);
    // The text in the value's place would be the wrong type for any argument, yet the call goes
    // through, since the arguments come from the list alone. The calls return nothing, so the
    // result is null.
    EXPECT_EQ(gi->attributeOp({EventMgrPlugin::registerCounterId, Op::get}, list(pollArguments()),
                              text("not looked at")),
              nullptr);
    EXPECT_EQ(gi->attributeOp({EventMgrPlugin::unregisterCounterId, Op::get}, list(pollArguments()),
                              nullptr),
              nullptr);
    // Stops the test here if a call is missing, before the entries are read by index.
    ASSERT_EQ(plugin->calls.size(), 2u);
    EXPECT_EQ(plugin->calls[0].operation, "register");
    EXPECT_EQ(plugin->calls[1].operation, "unregister");
    for (Call const& call : plugin->calls) {
      EXPECT_EQ(call.source, "src");
      EXPECT_EQ(call.counterName, "ctr");
      EXPECT_EQ(call.pollInterval, 2.5);
    }
  }
}

// The counter value may be null but must have its entry in the list. One that is given reaches the
// plug-in as the same object, not a copy.
TEST(PluginCall, GetCounterValuePassesTheValueOrNull) {
  auto plugin = Qor::makePtr<RecordingPlugin>("p", nullptr);
  auto gi = interfaceOn(plugin.ptr());
  auto value = Qor::makePtr<Event::CounterValue>();
  gi->attributeOp({EventMgrPlugin::getCounterValueId, Op::get},
                  list({text("s"), text("c"), nullptr}), nullptr);
  gi->attributeOp({EventMgrPlugin::getCounterValueId, Op::get},
                  list({text("s"), text("c"), interfaceOn(value.ptr())}), nullptr);
  ASSERT_EQ(plugin->calls.size(), 2u);
  EXPECT_EQ(plugin->calls[0].counterValue, nullptr);
  EXPECT_EQ(plugin->calls[1].counterValue, value.ptr());
}

// The factory makes a plain EventMgrPlugin, so this reaches the base's own getCounterValue. Its
// only visible answer is the mark on the caller's value, which works even through a const
// interface to the plug-in.
TEST(PluginCall, TheDefaultGetCounterValueMarksTheCallersValue) {
  auto plugin = Event::eventMgrPluginFactory("p", nullptr);
  auto value = Qor::makePtr<Event::CounterValue>();
  interfaceOn(plugin.ptr(), true)
      ->attributeOp({EventMgrPlugin::getCounterValueId, Op::get},
                    list({text("s"), text("c"), interfaceOn(value.ptr())}), nullptr);
  EXPECT_EQ(value->counterType(), Event::CounterType::counterError);
}

// A call that must fail before it reaches the plug-in, with the exact message expected.
struct RefusedCall {
  char const* name;
  bool isConst;
  Qor::AttributeId id;
  GenericIf::AttributeOp::OpId op;
  // A function, so the list is built when the test runs and not when the cases are registered. An
  // empty one stands for a call without a key.
  std::function<KeyPtr()> key;
  std::string expected;
};

class PluginCallRefusal : public testing::TestWithParam<RefusedCall> {};

// The empty record matters as much as the message: arguments are checked in full before the
// plug-in is called, so a bad last argument leaves no trace of the good ones before it.
TEST_P(PluginCallRefusal, CallsNothing) {
  RefusedCall const& c = GetParam();
  auto plugin = Qor::makePtr<RecordingPlugin>("p", nullptr);
  auto gi = interfaceOn(plugin.ptr(), c.isConst);
  EXPECT_EQ(failureOf([&] {
              gi->attributeOp({c.id, c.op}, c.key ? c.key() : nullptr, nullptr);
            }),
            c.expected);
  EXPECT_TRUE(plugin->calls.empty());
}

// The cases also fix the order of the checks. A set on a const interface is refused as const even
// though the operation isn't supported either, and an unsupported operation is refused before the
// list is looked at, so a missing list goes unmentioned.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginCallRefusal,
    testing::Values(
        RefusedCall{"RegisterWithoutInterval", false, EventMgrPlugin::registerCounterId, Op::get,
                    [] {
                      return list({text("s"), text("c")});
                    },
                    "type: pollInterval"},
        RefusedCall{"RegisterWithOneTooMany", false, EventMgrPlugin::registerCounterId, Op::get,
                    [] {
                      // Three good arguments and a fourth: the surplus is refused rather than
                      // ignored.
                      auto entries = pollArguments();
                      entries.push_back(Qor::valueIf(1.0));
                      return list(entries);
                    },
                    "unknown argument: too many arguments for registerCounter"},
        RefusedCall{"UnregisterWithANullSource", false, EventMgrPlugin::unregisterCounterId,
                    Op::get,
                    [] {
                      // Null is refused for a text, unlike for the counter value, where it is
                      // allowed.
                      return list({nullptr, text("c"), Qor::valueIf(1.0)});
                    },
                    "type: source"},
        RefusedCall{"UnregisterWithANumberForTheInterval", false,
                    EventMgrPlugin::unregisterCounterId, Op::get,
                    [] {
                      // An integer isn't converted to an interval; the message names the type that
                      // came, U32.
                      return list({text("s"), text("c"), u32(1)});
                    },
                    "type: U32"},
        RefusedCall{"GetWithoutCounterName", true, EventMgrPlugin::getCounterValueId, Op::get,
                    [] { return list({text("s")}); }, "type: counterName"},
        RefusedCall{"GetWithoutCounterValue", true, EventMgrPlugin::getCounterValueId, Op::get,
                    [] {
                      // The third entry is absent rather than null, and only the absent one is an
                      // error.
                      return list({text("s"), text("c")});
                    },
                    "type: counterValue"},
        RefusedCall{"GetWithAPluginForTheValue", false, EventMgrPlugin::getCounterValueId, Op::get,
                    [] {
                      return list({text("s"), text("c"),
                                   interfaceOn(Event::eventMgrPluginFactory("x", nullptr).ptr())});
                    },
                    "type: EventMgrPlugin"},
        RefusedCall{"CallWithoutList", false, EventMgrPlugin::registerCounterId, Op::get, nullptr,
                    "type: Qor::GenericIf::List_"},
        RefusedCall{"CallWithATextForTheList", false, EventMgrPlugin::registerCounterId, Op::get,
                    [] { return text("s"); }, "type: Qor::GenericIf::List_"},
        RefusedCall{"SetBeforeTheListIsLookedAt", false, EventMgrPlugin::getCounterValueId, Op::set,
                    nullptr, "not supported: getCounterValue does not support operation 128"},
        RefusedCall{"CountOfACall", false, EventMgrPlugin::unregisterCounterId, Op::count,
                    [] { return list(pollArguments()); },
                    "not supported: unregisterCounter does not support operation 1"},
        RefusedCall{"SetOnConst", true, EventMgrPlugin::getCounterValueId, Op::set,
                    [] { return list(pollArguments()); },
                    "const: attempting to modify a const instance"}),
    [](testing::TestParamInfo<RefusedCall> const& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- counter status

TEST(PluginCall, CounterStatusIsOnlyRead) {
  // The status can be fetched but not replaced through the interface, whether that is const or
  // not.
  auto status = Event::counterPluginStatusFactory("status");
  auto plugin = Event::eventMgrPluginFactory("p", status);
  for (bool isConst : {false, true}) {
    auto gi = interfaceOn(plugin.ptr(), isConst);
    auto got = gi->attributeOp({EventMgrPlugin::counterStatusId, Op::get}, nullptr, nullptr);
    ASSERT_TRUE(got);
    EXPECT_EQ(entityOf(got), status.ptr());
    // The status's interface takes its const flag from the plug-in's, so a reader of a const
    // plug-in can't change the status through it.
    EXPECT_EQ(got->isConst(), isConst);
  }
  auto gi = interfaceOn(plugin.ptr());
  EXPECT_EQ(failureOfOp(*gi, EventMgrPlugin::counterStatusId, Op::get, name("k")),
            "bad index: no key is taken by counterStatus");
  EXPECT_EQ(failureOfOp(*gi, EventMgrPlugin::counterStatusId, Op::set, nullptr,
                        interfaceOn(status.ptr())),
            "not supported: counterStatus does not support operation 128");
  // The key is wrong here as well, but the const check comes first and decides the message.
  EXPECT_EQ(failureOfOp(*interfaceOn(plugin.ptr(), true), EventMgrPlugin::counterStatusId, Op::set,
                        name("k")),
            "const: attempting to modify a const instance");

  // Without a status the answer is a bare null, not an interface without an entity.
  auto none = Event::eventMgrPluginFactory("none", nullptr);
  EXPECT_EQ(interfaceOn(none.ptr())
                ->attributeOp({EventMgrPlugin::counterStatusId, Op::get}, nullptr, nullptr),
            nullptr);
}

// An id the plug-in doesn't handle itself is still reported under the plug-in's own class name,
// while isNondestructing is answered as for other entities.
TEST(PluginCall, OtherIdsGoToTheBase) {
  auto plugin = Event::eventMgrPluginFactory("p", nullptr);
  auto gi = interfaceOn(plugin.ptr());
  EXPECT_EQ(failureOfOp(*gi, 262, Op::get),
            "unknown attribute: unknown attribute of EventMgrPlugin: attribute 262");
  EXPECT_FALSE(Qor::valueOf<bool>(
      *gi->attributeOp({Qor::Entity::isNondestructingId, Op::get}, nullptr, nullptr)));
}

// The list is checked before the entity: with complete arguments the message names the missing
// entity's class, but with an empty list it names the first argument, source. counterStatus takes
// no list, so there the class is named at once.
TEST(PluginCall, WithoutEntityIsRefusedNamingTheClassOnceTheListPasses) {
  auto gi = noEntity<EventMgrPlugin>(true);
  EXPECT_EQ(failureOfOp(*gi, EventMgrPlugin::registerCounterId, Op::get, list(pollArguments())),
            "type: EventMgrPlugin");
  EXPECT_EQ(failureOfOp(*gi, EventMgrPlugin::registerCounterId, Op::get, list({})), "type: source");
  EXPECT_EQ(failureOfOp(*gi, EventMgrPlugin::counterStatusId, Op::get), "type: EventMgrPlugin");
}

}  // namespace
