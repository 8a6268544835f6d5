// Every request on every entity interface, with entity and without, const and
// not: each one answers or raises the layer's exception, and a refused one
// leaves the whole model as it was and tells nobody.
#include "Support.h"

#include <charconv>
#include <cstdint>
#include <ostream>
#include <type_traits>

namespace {

using namespace schematest;
using namespace Event;

// A model with a member in every collection, each keyed "x" (index 1 in the
// queue), so that requests find something to work on.
struct Model {
  Qor::Ptr<Config> config = configFactory("config");
  Qor::Ptr<Status> status = statusFactory("status");
  Qor::Ptr<Plugins> plugins = pluginsFactory("plugins");
  Qor::Ptr<Trigger> trigger = triggerFactory("trigger");
  Qor::Ptr<EventConfig> eventConfig = handler(config, "x");
  Qor::Ptr<EventStatus> eventStatus = status->eventIs("x");
  Qor::Ptr<CounterPluginStatus> pluginStatus = status->counterPluginIs("x");
  Qor::Ptr<CounterSource> source = pluginStatus->counterSourcesIs("x");
  Qor::Ptr<EventMgrPlugin> plugin = eventMgrPluginFactory("x", pluginStatus);
  // Another plug-in of the same name, for the requests to hand in.
  Qor::Ptr<EventMgrPlugin> spare = eventMgrPluginFactory("x", nullptr);

  Model() {
    handler(config, "y");
    plugins->pluginIs(plugin);
    for (char const* value : {"a", "b", "c"}) source->counterNamesEnq(value);
  }
  ~Model() {
    // An answered set of isNondestructing would keep them for ever.
    for (Qor::Entity* entity : entities()) entity->isNondestructingIs(false);
  }
  Model(Model const&) = delete;
  Model& operator=(Model const&) = delete;

  std::vector<Qor::Entity*> entities() const {
    return {config.ptr(),      status.ptr(),       plugins.ptr(), trigger.ptr(), eventConfig.ptr(),
            eventStatus.ptr(), pluginStatus.ptr(), source.ptr(),  plugin.ptr(),  spare.ptr()};
  }

  // Everything that a request could change, as text, written over out.
  void dump(std::string& out) const {
    out.clear();
    for (Qor::Entity* entity : entities()) {
      put(out, entity->isNondestructing());
      put(out, static_cast<void const*>(entity->parent().ptr()));
    }
    putMap(out, config->event(), [&](EventConfig const& e) { put(out, e); });
    putMap(out, status->event(), [&](EventStatus const& e) { put(out, e); });
    putMap(out, status->counterPlugin(), [&](CounterPluginStatus const& p) {
      putMap(out, p.counterSources(), [&](CounterSource const& s) { put(out, s); });
    });
    putMap(out, plugins->plugin(), [&](EventMgrPlugin const& p) {
      put(out, static_cast<void const*>(&p));
      put(out, static_cast<void const*>(p.counterStatus().ptr()));
    });
    put(out, *eventConfig);
    put(out, *eventStatus);
    put(out, *source);
    put(out, trigger->genId());
  }
  std::string dump() const {
    std::string out;
    dump(out);
    return out;
  }

 private:
  template <class T>
  static void putNumber(std::string& out, T value) {
    char digits[32];
    auto const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
    out += ',';
  }
  static void put(std::string& out, Qor::Text const& text) {
    out += text.view();
    out += ',';
  }
  static void put(std::string& out, bool value) { out += value ? "t," : "f,"; }
  static void put(std::string& out, unsigned int value) { putNumber(out, value); }
  static void put(std::string& out, double value) { putNumber(out, value); }
  static void put(std::string& out, void const* value) {
    putNumber(out, reinterpret_cast<std::uintptr_t>(value));
  }
  template <class E>
  requires std::is_enum_v<E>
  static void put(std::string& out, E value) { putNumber(out, U32(value)); }

  template <class Map, class Each>
  static void putMap(std::string& out, Map const& map, Each&& each) {
    out += '[';
    put(out, map.count());
    put(out, map.version());
    for (auto const* member : map) {
      put(out, member->name());
      each(*member);
    }
    out += ']';
  }
#define SWEEP_PUT(C, id, name, ...) put(out, entity.name());
  static void put(std::string& out, EventConfig const& entity) {
    EVENT_KEYS_EventConfig(SWEEP_PUT)
    EVENT_SCALARS_EventConfig(SWEEP_PUT)
  }
  static void put(std::string& out, EventStatus const& entity) {
    EVENT_KEYS_EventStatus(SWEEP_PUT)
    EVENT_SCALARS_EventStatus(SWEEP_PUT)
  }
#undef SWEEP_PUT
  static void put(std::string& out, CounterSource const& entity) {
    auto const& queue = entity.counterNames();
    put(out, queue.count());
    put(out, queue.version());
    put(out, queue.firstIndex());
    put(out, queue.nextIndex());
    for (auto const* record : queue) {
      put(out, record->qor_index());
      put(out, record->value());
    }
  }
};

struct Subject {
  char const* name;
  Qor::QorType* (*type)();
  Qor::Entity* (*pick)(Model const&);
  Qor::AttributeId lastOwnId;  // the class's own ids run from the first to this
};

std::vector<Subject> const subjects{
    {"Trigger", &Trigger::_fwkType, [](Model const& m) -> Qor::Entity* { return m.trigger.ptr(); },
     Trigger::genIdId},
    {"EventConfig", &EventConfig::_fwkType,
     [](Model const& m) -> Qor::Entity* { return m.eventConfig.ptr(); }, EventConfig::vrfNameId},
    {"EventStatus", &EventStatus::_fwkType,
     [](Model const& m) -> Qor::Entity* { return m.eventStatus.ptr(); },
     EventStatus::pastTimeoutId},
    {"CounterSource", &CounterSource::_fwkType,
     [](Model const& m) -> Qor::Entity* { return m.source.ptr(); }, CounterSource::counterNamesId},
    {"CounterPluginStatus", &CounterPluginStatus::_fwkType,
     [](Model const& m) -> Qor::Entity* { return m.pluginStatus.ptr(); },
     CounterPluginStatus::counterSourcesId},
    {"EventMgrPlugin", &EventMgrPlugin::_fwkType,
     [](Model const& m) -> Qor::Entity* { return m.plugin.ptr(); },
     EventMgrPlugin::unregisterCounterId},
    {"Plugins", &Plugins::_fwkType, [](Model const& m) -> Qor::Entity* { return m.plugins.ptr(); },
     Plugins::pluginId},
    {"Config", &Config::_fwkType, [](Model const& m) -> Qor::Entity* { return m.config.ptr(); },
     Config::defaultLogPollId},
    {"Status", &Status::_fwkType, [](Model const& m) -> Qor::Entity* { return m.status.ptr(); },
     Status::counterPluginId},
};

// The keys and values that requests are given.
std::vector<IfPtr> arguments(Model const& model) {
  return {nullptr,
          text("x"),
          name("x"),
          u32(1),
          Qor::valueIf(true),
          Qor::valueIf(2.5),
          list({}),
          list({text("x")}),
          list(handlerEntries("x", 1.0)),
          interfaceOn(model.spare.ptr()),
          Event::_fwkType_TriggerType()->genericIf(static_cast<void const*>(nullptr), false),
          Qor::QorType::genericIf(Qor::makePtr<Event::CounterValue>().ptr(), false),
          Event::CounterValue::_fwkType()->genericIf_(nullptr, false),
          Event::Config::_fwkType()->genericIf_(nullptr, false)};
}

constexpr Qor::AttributeId firstOwnId = 258;
constexpr Qor::AttributeId lastSweptId = 300;

std::vector<Qor::AttributeId> sweptIds() {
  std::vector<Qor::AttributeId> ids;
  for (Qor::AttributeId id = 0; id <= lastSweptId; ++id) ids.push_back(id);
  ids.push_back(UINT32_MAX);
  return ids;
}

// Every key is given with every value at the class's own ids, the first one
// after them, and the ids that every entity answers. Elsewhere the request goes
// to the layer's base, which is not this package's to prove: each such id takes
// one key and value, rotating so that every pair is given somewhere.
bool everyPair(Qor::AttributeId id, Qor::AttributeId lastOwnId) {
  switch (id) {
    case Qor::Entity::nameId:
    case Qor::Entity::zeroReferencesId:
    case Qor::Entity::isNondestructingId:
    case Qor::Entity::qorNboAttrLogSaForMsgChannelId:
    case Qor::Entity::qorHasAttrLogInterfaceId:
      return true;
    default:
      return id >= firstOwnId && id <= lastOwnId + 1;
  }
}
bool isRotatedPair(Qor::AttributeId id, std::size_t key, std::size_t value, std::size_t choices) {
  return key == id % choices && value == id / choices % choices;
}

constexpr GenericIf::AttributeOp::OpId sweptOps[] = {0,   1,   2,   3,   127, 128,
                                                     129, 130, 131, 132, 255, 256};

// One swept request: its ids, the positions of its key and value among the
// arguments, and whether it was refused.
struct Request {
  Qor::AttributeId id;
  GenericIf::AttributeOp::OpId op;
  std::size_t key;
  std::size_t value;
  bool refused;
};
std::ostream& operator<<(std::ostream& out, Request const& r) {
  return out << "id " << r.id << " op " << r.op << " key " << r.key << " value " << r.value;
}

// Sends the interface every swept request: every key with every value where
// everyPairAt(id) holds, one rotating pair elsewhere. judge(request) looks at
// each outcome and answers false to stop the sweep.
template <class EveryPairAt, class Judge>
void sweep(GenericIf& gi, std::vector<IfPtr> const& given, EveryPairAt&& everyPairAt,
           Judge&& judge) {
  for (Qor::AttributeId id : sweptIds()) {
    bool const all = everyPairAt(id);
    for (auto op : sweptOps) {
      for (std::size_t k = 0; k < given.size(); ++k) {
        for (std::size_t v = 0; v < given.size(); ++v) {
          if (!all && !isRotatedPair(id, k, v, given.size())) continue;
          bool refused = false;
          try {
            gi.attributeOp({id, op}, given[k], given[v]);
          } catch (Qor::Exception const&) {
            refused = true;
          }
          if (!judge(Request{id, op, k, v, refused})) return;
        }
      }
    }
  }
}

// One interface: a class's, on its entity of the model or on none, const or not.
struct Swept {
  Subject subject;
  bool withEntity;
  bool isConst;
};

std::string nameOf(Swept const& swept) {
  return std::string(swept.subject.name) + (swept.withEntity ? "" : "WithoutEntity") +
         (swept.isConst ? "Const" : "");
}
void PrintTo(Swept const& swept, std::ostream* out) { *out << nameOf(swept); }

std::vector<Swept> sweptInterfaces() {
  std::vector<Swept> all;
  for (Subject const& subject : subjects)
    for (bool withEntity : {true, false})
      for (bool isConst : {false, true}) all.push_back({subject, withEntity, isConst});
  return all;
}

class Sweep : public testing::TestWithParam<Swept> {
 protected:
  IfPtr interfaceIn(Model const& model) const {
    Swept const& s = GetParam();
    return s.withEntity ? interfaceOn(s.subject.pick(model), s.isConst)
                        : s.subject.type()->genericIf_(nullptr, s.isConst);
  }
};

TEST_P(Sweep, EveryRequestAnswersOrIsRefusedWithoutEffect) {
  Model model;
  IfPtr const gi = interfaceIn(model);
  ASSERT_EQ(gi->type(), GetParam().subject.type());
  std::vector<std::unique_ptr<Listener>> listeners;
  for (Qor::Entity* entity : model.entities())
    listeners.push_back(std::make_unique<Listener>(entity));
  Heard onSubject;
  onSubject.attachTo(*gi);
  auto heardNothing = [&] {
    if (!onSubject.reports.empty()) return false;
    for (auto const& listener : listeners)
      if (!listener->reports().empty()) return false;
    return true;
  };
  auto forgetWhatWasHeard = [&] {
    onSubject.reports.clear();
    for (auto& listener : listeners) listener->heard.reports.clear();
  };

  std::vector<IfPtr> const given = arguments(model);
  std::string before = model.dump();
  std::string after;
  std::size_t answered = 0;
  std::size_t refused = 0;
  Qor::AttributeId const lastOwnId = GetParam().subject.lastOwnId;
  sweep(
      *gi, given, [&](Qor::AttributeId id) { return everyPair(id, lastOwnId); },
      [&](Request const& request) {
        model.dump(after);
        if (!request.refused) {
          ++answered;
          before.swap(after);
          forgetWhatWasHeard();
          return true;
        }
        ++refused;
        bool const quiet = heardNothing();
        if (quiet && after == before) return true;
        ADD_FAILURE() << "refused, yet " << (quiet ? "changed the model" : "told somebody") << ": "
                      << request;
        return false;
      });
  // On an entity something is always answered: its name, for one.
  if (GetParam().withEntity) {
    EXPECT_GT(answered, 0u);
  }
  EXPECT_GT(refused, answered);
}

// The iterators of every attribute id: each maker answers or is refused, and a
// walk that was made ends, and it and its copy are disposed of.
TEST_P(Sweep, EveryIteratorEndsOrIsRefused) {
  Model model;
  IfPtr const gi = interfaceIn(model);
  std::vector<IfPtr> const given = arguments(model);
  std::string const before = model.dump();
  for (Qor::AttributeId id : sweptIds()) {
    std::vector<GenericIf::AttributeIteratorConst> made;
    try {
      made.push_back(gi->attributeIteratorConst(id));
    } catch (Qor::Exception const&) {
    }
    for (IfPtr const& key : given) {
      try {
        made.push_back(gi->attributeIteratorKeyConst(id, key));
      } catch (Qor::Exception const&) {
      }
    }
    for (auto& it : made) {
      GenericIf::AttributeIteratorConst copy = it;
      copy.iterator = gi->attributeIterator_iterClone(it);
      bool const startedOnAMember = gi->attributeIterator_nonNull(it);
      for (std::size_t steps = 0; gi->attributeIterator_nonNull(it); ++steps) {
        ASSERT_LT(steps, 10u) << "id " << id;
        EXPECT_TRUE(gi->attributeIterator_iterKey(it));
        EXPECT_TRUE(gi->attributeIterator_iterObj(it));
        gi->attributeIterator_iterInc(it);
      }
      gi->attributeIterator_iterInc(it);
      EXPECT_EQ(gi->attributeIterator_iterKey(it), nullptr);
      EXPECT_EQ(gi->attributeIterator_nonNull(copy), startedOnAMember) << "id " << id;
      gi->attributeIterator_iterDel(copy);
      gi->attributeIterator_iterDel(it);
    }
  }
  EXPECT_EQ(model.dump(), before);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, Sweep, testing::ValuesIn(sweptInterfaces()),
                         [](testing::TestParamInfo<Swept> const& param) {
                           return nameOf(param.param);
                         });

}  // namespace

// The wrappers of values that are not entities, given the same requests: each
// answers or raises, and a refused one leaves the wrapped value as it was.
namespace {

struct ValueSubject {
  char const* name;
  IfPtr (*make)(Qor::Ptr<Event::CounterValue> const& value, bool isConst);
};

std::vector<ValueSubject> const valueSubjects{
    {"ActionKind",
     [](Qor::Ptr<Event::CounterValue> const&, bool isConst) {
       Event::ActionKind const cli = Event::ActionKind::actionKindCli;
       return Event::_fwkType_ActionKind()->genericIf(static_cast<void const*>(&cli), isConst);
     }},
    {"TriggerType",
     [](Qor::Ptr<Event::CounterValue> const&, bool isConst) {
       return Event::_fwkType_TriggerType()->genericIf(static_cast<void const*>(nullptr), isConst);
     }},
    {"CounterType",
     [](Qor::Ptr<Event::CounterValue> const&, bool isConst) {
       return Event::_fwkType_CounterType()->genericIf(static_cast<void const*>(nullptr), isConst);
     }},
    {"CounterValue",
     [](Qor::Ptr<Event::CounterValue> const& value, bool isConst) {
       return Event::CounterValue::_fwkType()->genericIf_(value.ptr(), isConst);
     }},
    {"CounterValueWithoutObject",
     [](Qor::Ptr<Event::CounterValue> const&, bool isConst) {
       return Event::CounterValue::_fwkType()->genericIf_(nullptr, isConst);
     }},
};

class ValueSweep : public testing::TestWithParam<std::tuple<ValueSubject, bool>> {};

std::string valueOf(GenericIf const& gi, Event::CounterValue const& value) {
  return gi.strRep().str() + "/" + std::to_string(unsigned(value.counterType())) + "/" +
         std::to_string(value.u64Counter()) + "/" + std::to_string(value.s64Counter());
}

TEST_P(ValueSweep, EveryRequestAnswersOrIsRefusedWithoutEffect) {
  auto const& [subject, isConst] = GetParam();
  Model model;
  auto const value = Qor::makePtr<Event::CounterValue>();
  IfPtr const gi = subject.make(value, isConst);
  std::vector<IfPtr> const given = arguments(model);
  std::string before = valueOf(*gi, *value);
  // Every pair at the ids that a wrapper serves (the value, the counter
  // value's attributes, the inherited one); one rotating pair elsewhere.
  auto const served = [](Qor::AttributeId id) {
    return id <= Qor::Entity::isNondestructingId || (id >= Event::CounterValue::counterTypeId &&
                                                     id <= Event::CounterValue::s64CounterId + 1);
  };
  sweep(*gi, given, served, [&](Request const& request) {
    std::string const after = valueOf(*gi, *value);
    if (request.refused && after != before) {
      ADD_FAILURE() << "refused, yet changed: " << request;
      return false;
    }
    before = after;
    return true;
  });
}

INSTANTIATE_TEST_SUITE_P(Wrappers, ValueSweep,
                         testing::Combine(testing::ValuesIn(valueSubjects), testing::Bool()),
                         [](testing::TestParamInfo<std::tuple<ValueSubject, bool>> const& param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) ? "Const" : "");
                         });

}  // namespace
