// Generic access to the keyed collections and to Config's defaults: lookups,
// counts, adds from argument lists, deletes, and the refusals that leave the
// collection as it was.
#include "Support.h"

namespace {

using namespace schematest;
using Event::Config;
using Event::Plugins;
using Event::Status;
using schematest::PrintTo;

// A Status with an event "a" and a counter plug-in "p", itself with a source.
struct StatusModel {
  // The initializer makes the entity before the constructor body runs, so the body can fill it.
  // Both collections then hold exactly one member under different keys, "a" and "p", which lets a
  // lookup in the wrong one be noticed.
  Qor::Ptr<Status> status = Event::statusFactory("status");
  StatusModel() {
    status->eventIs("a");
    status->counterPluginIs("p")->counterSourcesIs("s");
  }
};

// ---------------------------------------------------------------- get, count, contains

struct Lookup {
  // Doubles as the suffix of the generated test's name, so it has to be unique in the table and
  // made of characters that gtest accepts there.
  char const* name;
  Qor::AttributeId id;
  GenericIf::AttributeOp::OpId op;
  // An empty function stands for a request without a key. A filled one is called once per request,
  // so the const and the writable pass each get a key of their own.
  std::function<IfPtr()> key;
  std::string expected;  // the member's name, "null", a value, or a failure
};

class CollectionLookup : public testing::TestWithParam<Lookup> {};

// Each outcome is folded into one string, so a single column of the table can hold a failure, a
// null answer, a member's name or a plain value. The same expected text has to hold for both
// passes, which works because no row uses an operation that a const interface refuses.
TEST_P(CollectionLookup, OnStatus) {
  Lookup const& c = GetParam();
  StatusModel model;
  for (bool isConst : {false, true}) {
    auto gi = interfaceOn(model.status.ptr(), isConst);
    IfPtr got;
    std::string const failure = failureOf([&] {
      // The result goes out through a captured variable because failureOf hands back only the
      // failure text. If the call throws, got stays null and the text alone decides the answer.
      got = gi->attributeOp({c.id, c.op}, c.key ? c.key() : nullptr, nullptr);
    });
    std::string answer = failure;
    // "none" is what failureOf gives when nothing was thrown. A null result is then a proper
    // answer of its own: asking for the absent "b" gives "null", whereas asking without a key is a
    // failure, "type: handlerName".
    if (failure == "none") {
      if (!got) {
        // Null has to be sorted out first, since both branches below read through got. An
        // interface on an entity is then told by its name, and one that holds no entity, such as a
        // count or a bool, by its text form.
        answer = "null";
      } else if (Qor::Entity* const member = entityOf(got)) {
        answer = member->name().str();
        EXPECT_EQ(got->isConst(), isConst) << "a member comes as the asking interface is";
      } else {
        answer = got->strRep().str();
        EXPECT_EQ(got->isConst(), isConst);
      }
    }
    EXPECT_EQ(answer, c.expected) << (isConst ? "const" : "writable");
  }
}

// Some rows are chosen to tell near cases apart. "EventContainsAbsent" asks event for "p", a key
// that exists in counterPlugin, so "false" shows that the maps are not mixed. Operations 4 and 256
// also run on the const interface and still answer "not supported", so neither is taken for a
// modifying operation, unlike 128, which a const interface refuses as such.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollectionLookup,
    testing::Values(
        Lookup{"EventGet", 258, Op::get, [] { return text("a"); }, "a"},
        Lookup{"EventGetAbsent", 258, Op::get, [] { return text("b"); }, "null"},
        Lookup{"EventGetWithoutKey", 258, Op::get, nullptr, "type: handlerName"},
        Lookup{"EventGetWithANameKey", 258, Op::get, [] { return name("a"); }, "type: Name"},
        Lookup{"PluginGet", 259, Op::get, [] { return name("p"); }, "p"},
        Lookup{"PluginGetWithoutKey", 259, Op::get, nullptr, "type: name"},
        Lookup{"PluginGetWithATextKey", 259, Op::get, [] { return text("p"); }, "type: String8"},
        Lookup{"EventCountIgnoresTheKey", 258, Op::count, [] { return text("zz"); }, "1"},
        Lookup{"EventContains", 258, Op::contains, [] { return text("a"); }, "true"},
        Lookup{"EventContainsAbsent", 258, Op::contains, [] { return text("p"); }, "false"},
        Lookup{"PluginContainsWithoutKey", 259, Op::contains, nullptr, "type: name"},
        Lookup{"EventOperationFour", 258, 4, nullptr,
               "not supported: event does not support operation 4"},
        Lookup{"PluginOperationAboveTheModifying", 259, 256, [] { return name("p"); },
               "not supported: counterPlugin does not support operation 256"}),
    [](testing::TestParamInfo<Lookup> const& param) { return std::string(param.param.name); });

// Two members under 259 against one under 258 make the counts differ, so an id that reached the
// wrong map would show at once.
TEST(CollectionInterface, EachIdOfStatusAnswersItsOwnMap) {
  StatusModel model;
  model.status->counterPluginIs("q");
  auto gi = interfaceOn(model.status.ptr());
  EXPECT_EQ(u32Of(gi->attributeOp({258, Op::count}, nullptr, nullptr)), 1u);
  EXPECT_EQ(u32Of(gi->attributeOp({259, Op::count}, nullptr, nullptr)), 2u);
  // Versions are compared only for being equal or different. The test relies on no particular
  // starting number or step.
  unsigned int const eventVersion = u32Of(gi->attributeOp({258, Op::version}, nullptr, nullptr));
  unsigned int const pluginVersion = u32Of(gi->attributeOp({259, Op::version}, nullptr, nullptr));
  // Removing "q" has to move the version of 259 and leave that of 258 alone, which shows that each
  // collection keeps its own.
  model.status->counterPluginDel("q");
  EXPECT_EQ(u32Of(gi->attributeOp({258, Op::version}, nullptr, nullptr)), eventVersion);
  EXPECT_NE(u32Of(gi->attributeOp({259, Op::version}, nullptr, nullptr)), pluginVersion);
}

TEST(CollectionInterface, ConfigEventGetAnswersTheMember) {
  auto config = Event::configFactory("config");
  auto member = handler(config, "h");
  // A const interface is enough for a get, and the member's interface that comes back is const
  // too, although the member itself was made through a writable Config.
  auto gi = interfaceOn(config.ptr(), true);
  auto got = gi->attributeOp({Config::eventId, Op::get}, text("h"), nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(entityOf(got), member.ptr());
  EXPECT_TRUE(got->isConst());
  // A key without a member gives a null interface and raises nothing, so callers have to test the
  // result before using it.
  EXPECT_EQ(gi->attributeOp({Config::eventId, Op::get}, text("x"), nullptr), nullptr);
}

// ---------------------------------------------------------------- add to Config's event

TEST(CollectionInterface, AddToConfigMakesTheMemberOnceAndThenUpdatesIt) {
  // The same set request is sent three times: for a new name, with equal values, and with changed
  // values. It makes the member, then does nothing, then updates the member in place. The
  // collection's version moves only in the first case.
  auto config = Event::configFactory("config");
  auto gi = interfaceOn(config.ptr());
  Listener onConfig(config.ptr());
  // Taken before the first add, so that the later comparison shows the add itself moved the
  // version.
  unsigned int const version = u32Of(gi->attributeOp({258, Op::version}, nullptr, nullptr));

  // For event the value is a whole argument list with the handler's name in front, and the key
  // stays null. The two explicit numbers and texts are the ones checked below as delay 7.5 and
  // command "run".
  auto made = gi->attributeOp({258, Op::set}, nullptr, list(handlerEntries("h", 7.5, "run")));
  ASSERT_TRUE(made);
  auto* const member = dynamic_cast<Event::EventConfig*>(entityOf(made));
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->name(), Qor::Name("h"));
  EXPECT_EQ(member->parent().ptr(), config.ptr());
  EXPECT_EQ(member->delay(), 7.5);
  EXPECT_EQ(member->command(), Qor::String8("run"));
  EXPECT_EQ(member->intfName(), Qor::String8("eth0"));
  EXPECT_EQ(member->triggerType(), Event::TriggerType::onBoot);
  EXPECT_EQ(u32Of(gi->attributeOp({258, Op::count}, nullptr, nullptr)), 1u);
  unsigned int const afterAdd = u32Of(gi->attributeOp({258, Op::version}, nullptr, nullptr));
  EXPECT_NE(afterAdd, version);
  // One report for the whole add: the collection's id and the new key. The scalars set while the
  // member is made do not show up at its parent.
  EXPECT_EQ(onConfig.reports(), (std::vector<std::string>{"258:h"}));

  // Attached after the member exists, so whatever it hears comes from a later update and not from
  // the making.
  Listener onMember(member);
  // Equal values reach the same member again. Count and version stay as they were and the member
  // reports nothing, so repeating a request has no visible effect.
  auto again = gi->attributeOp({258, Op::set}, nullptr, list(handlerEntries("h", 7.5, "run")));
  EXPECT_EQ(entityOf(again), member);
  EXPECT_EQ(u32Of(gi->attributeOp({258, Op::count}, nullptr, nullptr)), 1u);
  EXPECT_EQ(u32Of(gi->attributeOp({258, Op::version}, nullptr, nullptr)), afterAdd);
  EXPECT_TRUE(onMember.reports().empty());

  // Both values differ now, 7.5 to 1.0 and "run" to "stop", so the member reports its two
  // attributes, 265 for the command and 266 for the delay. The parent's list still holds the
  // single report of the add.
  gi->attributeOp({258, Op::set}, nullptr, list(handlerEntries("h", 1.0, "stop")));
  EXPECT_EQ(member->delay(), 1.0);
  EXPECT_EQ(onMember.reports(), (std::vector<std::string>{"265", "266"})) << "in attribute order";
  EXPECT_EQ(onConfig.reports().size(), 1u) << "an update is the member's alone";
  EXPECT_EQ(u32Of(gi->attributeOp({258, Op::version}, nullptr, nullptr)), afterAdd);
}

// Key and value are both optional here, since some refusals are about one that is absent and
// others about one that should not be there.
struct RefusedAdd {
  char const* name;
  std::function<IfPtr()> key;
  std::function<IfPtr()> value;
  std::string expected;
};

// Works on its own copy and drops entries from the end. The count must not exceed the number of
// entries, because the subtraction is unsigned and would wrap to a huge size.
std::vector<IfPtr> without(std::vector<IfPtr> entries, std::size_t count) {
  entries.resize(entries.size() - count);
  return entries;
}
// The position counts from zero: 0 is the handler's name and 1 the trigger type. Using at() makes
// a position beyond the list throw instead of writing past its end.
std::vector<IfPtr> replaced(std::vector<IfPtr> entries, std::size_t position, IfPtr entry) {
  entries.at(position) = std::move(entry);
  return entries;
}

class ConfigAddRefusal : public testing::TestWithParam<RefusedAdd> {};

TEST_P(ConfigAddRefusal, ChangesNothingAndTellsNobody) {
  RefusedAdd const& c = GetParam();
  auto config = Event::configFactory("config");
  auto member = handler(config, "h");
  auto gi = interfaceOn(config.ptr());
  unsigned int const version = config->event().version();
  // The listeners are attached after "h" is made, so the setup is not among the reports and an
  // empty list means that the request itself was silent.
  Listener onConfig(config.ptr());
  Listener onMember(member.ptr());

  EXPECT_EQ(failureOfOp(*gi, Config::eventId, Op::set, c.key ? c.key() : nullptr,
                        c.value ? c.value() : nullptr),
            c.expected);
  EXPECT_EQ(config->event().count(), 1u);
  EXPECT_EQ(config->event().version(), version);
  EXPECT_EQ(member->delay(), 5.0);
  EXPECT_TRUE(onConfig.reports().empty());
  EXPECT_TRUE(onMember.reports().empty());
}

// The texts show what each refusal names. A missing or null entry is named after the argument it
// should fill, as "vrfName" or "ip6", while an entry of a wrong type is named after the type it
// has, as "bool" or "U32". A key is refused before the value is looked at, so
// "KeyGivenWithoutValue" still answers "bad index".
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigAddRefusal,
    testing::Values(
        RefusedAdd{"OneEntryTooMany", nullptr,
                   [] {
                     auto entries = handlerEntries("n");
                     entries.push_back(text("surplus"));
                     return list(entries);
                   },
                   "unknown argument: too many arguments for event"},
        RefusedAdd{"LastEntryMissing", nullptr,
                   [] { return list(without(handlerEntries("n"), 1)); }, "type: vrfName"},
        RefusedAdd{"EmptyList", nullptr, [] { return list({}); }, "type: handlerName"},
        RefusedAdd{"BoolForTheTriggerType", nullptr,
                   [] { return list(replaced(handlerEntries("n"), 1, Qor::valueIf(true))); },
                   "type: bool"},
        RefusedAdd{"ActionKindForTheTriggerType", nullptr,
                   [] {
                     // This is an enumeration value too, but in the wrapper of another
                     // enumeration. The wrapper's type decides, so it is refused rather than
                     // converted by its number.
                     return list(replaced(handlerEntries("n"), 1,
                                          enumIf(Event::ActionKind::actionKindCli)));
                   },
                   "type: ActionKind"},
        RefusedAdd{"NullEntry", nullptr,
                   [] { return list(replaced(handlerEntries("n"), 4, nullptr)); }, "type: ip6"},
        RefusedAdd{"UpdateWithAWrongLastEntry", nullptr,
                   [] {
                     // This names the existing member and carries a new delay of 1.0 ahead of the
                     // bad last entry. Since the delay has to remain 5.0, the entries must all be
                     // checked before the first one is applied.
                     auto entries = handlerEntries("h", 1.0);
                     entries.back() = u32(3);
                     return list(entries);
                   },
                   "type: U32"},
        RefusedAdd{"KeyGiven", [] { return text("h"); }, [] { return list(handlerEntries("n")); },
                   "bad index: no key is taken by event"},
        RefusedAdd{"KeyGivenWithoutValue", [] { return text("h"); }, nullptr,
                   "bad index: no key is taken by event"},
        RefusedAdd{"ValueNotAList", nullptr, [] { return text("n"); },
                   "type: Qor::GenericIf::List_"},
        RefusedAdd{"NoValue", nullptr, nullptr, "type: Qor::GenericIf::List_"}),
    [](testing::TestParamInfo<RefusedAdd> const& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- collections keyed alone

struct KeyedAlone {
  // Describes a collection whose members are made from their key alone, so an add is a list with
  // one entry. The owner is held as a plain entity, which lets one test body serve unrelated
  // classes.
  char const* name;
  std::function<Qor::Ptr<Qor::Entity>()> owner;
  Qor::AttributeId id;
  std::function<IfPtr(char const*)> key;
  // The argument's name as a null key reports it: "type: handlerName" for Status's event, "type:
  // name" for the other two rows.
  char const* keyName;
  char const* collection;
};

class AddByKey : public testing::TestWithParam<KeyedAlone> {};

// A first add makes and reports the member, a second one finds it, and two malformed ones are
// refused. The count of 1 and the single report at the end cover all four requests together.
TEST_P(AddByKey, MakesOnceAndAnnouncesOnce) {
  KeyedAlone const& c = GetParam();
  auto owner = c.owner();
  auto gi = interfaceOn(owner.ptr());
  Listener onOwner(owner.ptr());

  auto made = gi->attributeOp({c.id, Op::set}, nullptr, list({c.key("new")}));
  ASSERT_TRUE(made);
  Qor::Entity* const member = entityOf(made);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->name(), Qor::Name("new"));
  EXPECT_EQ(member->parent().ptr(), owner.ptr());
  EXPECT_EQ(onOwner.reports(), (std::vector<std::string>{std::to_string(c.id) + ":new"}));

  // A fresh key interface with the same text has to find the same member, so keys are matched by
  // value and not by the identity of their interface.
  auto again = gi->attributeOp({c.id, Op::set}, nullptr, list({c.key("new")}));
  EXPECT_EQ(entityOf(again), member);
  EXPECT_EQ(onOwner.reports().size(), 1u) << "an existing member is answered as it is";

  // Two keys are one too many. The list is refused as a whole, so "x" is not made either, which
  // the count of 1 below confirms.
  EXPECT_EQ(failureOfOp(*gi, c.id, Op::set, nullptr, list({c.key("x"), c.key("y")})),
            std::string("unknown argument: too many arguments for ") + c.collection);
  EXPECT_EQ(failureOfOp(*gi, c.id, Op::set, nullptr, list({nullptr})),
            std::string("type: ") + c.keyName);
  EXPECT_EQ(u32Of(gi->attributeOp({c.id, Op::count}, nullptr, nullptr)), 1u);
  EXPECT_EQ(onOwner.reports().size(), 1u);
}

// Attribute ids belong to a class: 258 is event on Status but counterSources on
// CounterPluginStatus. The failure texts therefore differ although the number is the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddByKey,
    testing::Values(KeyedAlone{"StatusEvent", [] { return Event::statusFactory("s"); }, 258, text,
                               "handlerName", "event"},
                    KeyedAlone{"StatusCounterPlugin", [] { return Event::statusFactory("s"); }, 259,
                               name, "name", "counterPlugin"},
                    KeyedAlone{"CounterSources",
                               [] { return Event::counterPluginStatusFactory("c"); }, 258, name,
                               "name", "counterSources"}),
    [](testing::TestParamInfo<KeyedAlone> const& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- the plug-in registry

TEST(CollectionInterface, PluginAddFilesReplacesAndRefuses) {
  // Here the value is an interface on a ready plug-in, not an argument list, and the plug-in's own
  // name becomes the key. The set answers null, unlike an add to the other collections, which
  // answers the member.
  auto plugins = Event::pluginsFactory("plugins");
  auto gi = interfaceOn(plugins.ptr());
  Listener onPlugins(plugins.ptr());
  auto first = Event::eventMgrPluginFactory("p", nullptr);

  EXPECT_EQ(gi->attributeOp({Plugins::pluginId, Op::set}, nullptr, interfaceOn(first.ptr())),
            nullptr);
  EXPECT_EQ(plugins->plugin("p"), first);
  EXPECT_EQ(onPlugins.reports(), (std::vector<std::string>{"258:p"}));

  // A const interface on the plug-in is accepted as a value. Filing the same object once more
  // raises no report, whichever constness it is passed with.
  gi->attributeOp({Plugins::pluginId, Op::set}, nullptr, interfaceOn(first.ptr(), true));
  EXPECT_EQ(onPlugins.reports().size(), 1u) << "the same plug-in again changes nothing";

  // Read after "p" is filed. Replacing the plug-in under an existing name is reported again but
  // leaves both count and version as they were, so the version alone does not show a replacement.
  unsigned int const version = plugins->plugin().version();
  auto second = Event::eventMgrPluginFactory("p", nullptr);
  gi->attributeOp({Plugins::pluginId, Op::set}, nullptr, interfaceOn(second.ptr()));
  EXPECT_EQ(plugins->plugin("p"), second);
  EXPECT_EQ(onPlugins.reports(), (std::vector<std::string>{"258:p", "258:p"}));
  EXPECT_EQ(plugins->plugin().count(), 1u);
  EXPECT_EQ(plugins->plugin().version(), version);

  // Named "p" as well, so only its class can be the reason for the refusal.
  auto config = Event::configFactory("p");
  EXPECT_EQ(failureOfOp(*gi, Plugins::pluginId, Op::set, nullptr, interfaceOn(config.ptr())),
            "type: Config");
  EXPECT_EQ(failureOfOp(*gi, Plugins::pluginId, Op::set, name("p"), interfaceOn(first.ptr())),
            "bad index: no key is taken by plugin");
  EXPECT_EQ(failureOfOp(*gi, Plugins::pluginId, Op::set, nullptr, text("p")), "type: String8");
  // Matching at position 0 with a result of 0 means that the text begins with "range: ". The rest
  // of the message is left open on purpose of the comparison, so its wording may change.
  EXPECT_EQ(failureOfOp(*gi, Plugins::pluginId, Op::set).rfind("range: ", 0), 0u)
      << "a null plug-in is the registry's to refuse";
  EXPECT_EQ(failureOfOp(*gi, Plugins::pluginId, Op::enqueue),
            "not supported: plugin does not support operation 130");
  // After all the refusals "second" is still filed and the two reports are those of the first
  // filing and of the replacement.
  EXPECT_EQ(plugins->plugin("p"), second);
  EXPECT_EQ(onPlugins.reports().size(), 2u);

  auto got = gi->attributeOp({Plugins::pluginId, Op::get}, name("p"), nullptr);
  EXPECT_EQ(entityOf(got), second.ptr()) << "the plug-in, not its record";
}

// ---------------------------------------------------------------- delete

struct Deletion {
  char const* name;
  std::function<Qor::Ptr<Qor::Entity>()> owner;  // holds a member "m"
  Qor::AttributeId id;
  std::function<IfPtr(char const*)> key;
  // Tells whether leaving the collection also clears the member's parent. The test looks at the
  // parent only where this is set; the plug-in registry's row leaves it unset.
  bool owns;
};

class DeleteByKey : public testing::TestWithParam<Deletion> {};

// The order matters: the const refusal and the absent key come first and must leave "m" in place,
// because the real delete then has to find it and make the first report.
TEST_P(DeleteByKey, AnswersTheMemberAndTellsOnce) {
  Deletion const& c = GetParam();
  auto owner = c.owner();
  auto gi = interfaceOn(owner.ptr());
  auto constGi = interfaceOn(owner.ptr(), true);
  Listener onOwner(owner.ptr());

  EXPECT_EQ(failureOfOp(*constGi, c.id, Op::del, c.key("m")),
            "const: attempting to modify a const instance");
  EXPECT_EQ(gi->attributeOp({c.id, Op::del}, c.key("absent"), nullptr), nullptr);
  EXPECT_TRUE(onOwner.reports().empty());

  // The answer is an interface on the removed member. It has to stay alive while the raw pointer
  // below is used, since the owner no longer lists the member.
  auto removed = gi->attributeOp({c.id, Op::del}, c.key("m"), nullptr);
  ASSERT_TRUE(removed);
  Qor::Entity* const member = entityOf(removed);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->name(), Qor::Name("m"));
  if (c.owns) {
    EXPECT_EQ(member->parent(), nullptr);
  }
  EXPECT_EQ(onOwner.reports(), (std::vector<std::string>{std::to_string(c.id) + ":m"}));
  EXPECT_EQ(u32Of(gi->attributeOp({c.id, Op::count}, nullptr, nullptr)), 0u);
  // A second delete of the same key is like one of a key that was not there: null, no failure and
  // no further report.
  EXPECT_EQ(gi->attributeOp({c.id, Op::del}, c.key("m"), nullptr), nullptr);
  EXPECT_EQ(onOwner.reports().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteByKey,
                         testing::Values(Deletion{"ConfigEvent",
                                                  [] {
                                                    auto c = Event::configFactory("c");
                                                    // The returned pointer can be dropped here, because
                                                    // the Config holds its member from then on.
                                                    handler(c, "m");
                                                    return Qor::Ptr<Qor::Entity>(c);
                                                  },
                                                  258, text, true},
                                         Deletion{"StatusCounterPlugin",
                                                  [] {
                                                    auto s = Event::statusFactory("s");
                                                    s->counterPluginIs("m");
                                                    return Qor::Ptr<Qor::Entity>(s);
                                                  },
                                                  259, name, true},
                                         Deletion{"Plugin",
                                                  [] {
                                                    auto p = Event::pluginsFactory("p");
                                                    p->pluginIs(
                                                        Event::eventMgrPluginFactory("m", nullptr));
                                                    return Qor::Ptr<Qor::Entity>(p);
                                                  },
                                                  258, name, false}),
                         [](testing::TestParamInfo<Deletion> const& param) {
                           return std::string(param.param.name);
                         });

// ---------------------------------------------------------------- Config's defaults

struct Default {
  Qor::AttributeId id;
  std::string value;  // as its interface writes it
};

class ConfigDefault : public testing::TestWithParam<Default> {};

TEST_P(ConfigDefault, IsAnsweredWithOrWithoutAnEntity) {
  auto config = Event::configFactory("config");
  // The same defaults have to come from an interface on a Config and from one without an entity,
  // unlike the collections, which need an entity. Comparing constness with the asking interface
  // lets one check serve both.
  for (IfPtr const& gi : {interfaceOn(config.ptr()), noEntity<Config>(true)}) {
    auto got = gi->attributeOp({GetParam().id, Op::get}, nullptr, nullptr);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->strRep().str(), GetParam().value);
    EXPECT_EQ(got->isConst(), gi->isConst());
  }
}

// The values are compared as text, so a double without a fraction appears without a decimal point:
// the delay default 20.0 is "20". The command's default is ":" and not an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigDefault,
    testing::Values(
        Default{Config::defaultIntfNameId, ""}, Default{Config::defaultMaintenanceUnitNameId, ""},
        Default{Config::defaultMaintenanceOperId, ""},
        Default{Config::defaultMaintenanceStageId, ""},
        Default{Config::defaultMaintenanceBgpPeerId, ""}, Default{Config::defaultVrfNameId, ""},
        Default{Config::defaultCommandId, ":"}, Default{Config::defaultDelayId, "20"},
        Default{Config::defaultAsynchronousId, "false"}, Default{Config::defaultTimeoutId, "10"},
        Default{Config::defaultThresholdCountId, "1"}, Default{Config::defaultThresholdId, "0"},
        Default{Config::defaultPollIntervalId, "30"},
        Default{Config::defaultCountersConditionId, ""}, Default{Config::defaultLogRegexId, ""},
        Default{Config::defaultLogPollId, "1"}));

// The enumeration defaults come back in the enumerations' own wrappers.
TEST(CollectionInterface, EnumerationDefaultsComeInTheirWrappers) {
  auto gi = interfaceOn(Event::configFactory("config").ptr());
  auto trigger = gi->attributeOp({Config::defaultTriggerTypeId, Op::get}, nullptr, nullptr);
  // The type object is checked before the value, because a number alone would not show which
  // enumeration the answer belongs to.
  EXPECT_EQ(trigger->type(), Event::_fwkType_TriggerType());
  EXPECT_EQ(Event::schema::unwrap<Event::TriggerType>(*trigger), Event::TriggerType::none);
  auto kind = gi->attributeOp({Config::defaultActionKindId, Op::get}, nullptr, nullptr);
  EXPECT_EQ(kind->type(), Event::_fwkType_ActionKind());
  EXPECT_EQ(Event::schema::unwrap<Event::ActionKind>(*kind), Event::ActionKind::actionKindBash);
}

TEST(CollectionInterface, DefaultsAreOnlyRead) {
  auto config = Event::configFactory("config");
  auto gi = interfaceOn(config.ptr());
  EXPECT_EQ(failureOfOp(*gi, Config::defaultVrfNameId, Op::get, text("k")),
            "bad index: no key is taken by defaultVrfName");
  EXPECT_EQ(failureOfOp(*gi, Config::defaultDelayId, Op::set, nullptr, Qor::valueIf(1.0)),
            "not supported: defaultDelay does not support operation 128");
  EXPECT_EQ(failureOfOp(*gi, Config::defaultDelayId, Op::count),
            "not supported: defaultDelay does not support operation 1");
  // The same set on a const interface fails for its constness and not as an unsupported operation,
  // so constness is checked first.
  EXPECT_EQ(failureOfOp(*interfaceOn(config.ptr(), true), Config::defaultDelayId, Op::set, nullptr,
                        Qor::valueIf(1.0)),
            "const: attempting to modify a const instance");
  // The value 3.0 is passed along with a get and ignored: the answer is still the default of 20.0.
  EXPECT_EQ(Qor::valueOf<double>(
                *gi->attributeOp({Config::defaultDelayId, Op::get}, nullptr, Qor::valueIf(3.0))),
            20.0)
      << "a get does not look at the value";
}

// Status has its collections at 258 and 259, so 260 is the first id beyond them. Both classes hand
// such an id on, and it ends as an unknown attribute rather than an unsupported operation.
TEST(CollectionInterface, IdsAfterTheDefaultsGoToTheBase) {
  auto gi = interfaceOn(Event::configFactory("config").ptr());
  EXPECT_EQ(failureOfOp(*gi, 277, Op::get).rfind("unknown attribute: ", 0), 0u);
  EXPECT_EQ(failureOfOp(*interfaceOn(Event::statusFactory("s").ptr()), 260, Op::get)
                .rfind("unknown attribute: ", 0),
            0u);
}

// ---------------------------------------------------------------- without an entity

struct WithoutEntity {
  char const* name;
  std::function<IfPtr()> make;
  Qor::AttributeId id;
  GenericIf::AttributeOp::OpId op;
  std::function<IfPtr()> key;
  std::function<IfPtr()> value;
  std::string expected;
};

class CollectionWithoutEntity : public testing::TestWithParam<WithoutEntity> {};

// Arguments are checked before the entity is needed. A get without a key therefore complains about
// "handlerName", and only a well-formed request gets as far as naming the class.
TEST_P(CollectionWithoutEntity, IsRefusedNamingTheClassOnceTheArgumentsPass) {
  WithoutEntity const& c = GetParam();
  auto gi = c.make();
  EXPECT_EQ(failureOfOp(*gi, c.id, c.op, c.key ? c.key() : nullptr, c.value ? c.value() : nullptr),
            c.expected);
}

// Rows come in pairs that show this order: a complete list for Config answers "type: Config",
// while the list with only a name stops at its second argument, "triggerType". An operation that
// the collection does not have is refused as such even without an entity.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollectionWithoutEntity,
    testing::Values(
        WithoutEntity{"ConfigGet", unbound<Config>, 258, Op::get, [] { return text("a"); }, nullptr,
                      "type: Config"},
        WithoutEntity{"ConfigGetWithoutKey", unbound<Config>, 258, Op::get, nullptr, nullptr,
                      "type: handlerName"},
        WithoutEntity{"ConfigCount", unbound<Config>, 258, Op::count, nullptr, nullptr,
                      "type: Config"},
        WithoutEntity{"ConfigAdd", unbound<Config>, 258, Op::set, nullptr,
                      [] { return list(handlerEntries("a")); }, "type: Config"},
        WithoutEntity{"ConfigAddOfAShortList", unbound<Config>, 258, Op::set, nullptr,
                      [] { return list({text("a")}); }, "type: triggerType"},
        WithoutEntity{"StatusVersion", unbound<Status>, 259, Op::version, nullptr, nullptr,
                      "type: Status"},
        WithoutEntity{"StatusContains", unbound<Status>, 259, Op::contains,
                      [] { return name("a"); }, nullptr, "type: Status"},
        WithoutEntity{"CounterSourcesDelete", unbound<Event::CounterPluginStatus>, 258, Op::del,
                      [] { return name("a"); }, nullptr, "type: CounterPluginStatus"},
        WithoutEntity{"PluginAdd", unbound<Plugins>, 258, Op::set, nullptr,
                      [] { return interfaceOn(Event::eventMgrPluginFactory("p", nullptr).ptr()); },
                      "type: Plugins"},
        WithoutEntity{"PluginUnknownOperation", unbound<Plugins>, 258, 132, nullptr, nullptr,
                      "not supported: plugin does not support operation 132"}),
    [](testing::TestParamInfo<WithoutEntity> const& param) {
      return std::string(param.param.name);
    });

}  // namespace
