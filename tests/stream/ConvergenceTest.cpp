// Copies stay equal to their source: a source, a relay and a far copy run
// seeded histories of every change the model knows, through real links with
// the smallest output, under long stalls, bytes delivered in any slices and
// links cut at any byte and made again while the copies keep what they hold.
//
// CONVERGENCE_SEED=n replays seed n alone; CONVERGENCE_SEEDS=n runs n seeds,
// from CONVERGENCE_SEED or else from 1. A failure names its seed.
#include <Qor/attrlog/Flags.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <unordered_set>

#include "Records.h"

namespace streamtest {
namespace {

using namespace Event;
using Qor::Ptr;
namespace Flag = Qor::Flag;

constexpr std::size_t tinyCapacity = 64 * 1024;

// Moves at most `budget` bytes of what `from` offers, as a slow transport
// does; the rest stays in the output.
void trickle(Link& from, Link& to, std::size_t budget) {
  std::span<std::byte const> const bytes = from.output();
  std::size_t const n = std::min(budget, bytes.size());
  if (n == 0) return;
  std::vector<std::byte> const copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
  from.outputSent(n);
  to.receive(copy);
}

// The roots of a model in the order a user publishes them: Status before
// Plugins, so that a plug-in's status is the copy's own.
std::vector<Ptr<Qor::Entity>> rootsOf(Model const& m) {
  return {m.status, m.plugins, m.config, m.trigger};
}

// One connection that can be made again. A deferring publisher's adapters
// hold every change back for the resumable output, even with room. A
// writable one lets the copy write; a split one carries Status and Plugins
// on one link and Config and Trigger on a second, into the same copy.
struct Connection {
  Connection(Model const* source, Model const* copy) : from(source), to(copy) {}

  Model const* from;
  Model const* to;
  bool defer = false;
  bool writable = false;
  bool split = false;
  std::unique_ptr<Link> out, in;
  std::unique_ptr<Link> out2, in2;  // a split connection's second link
  int stalled = 0;

  void connect() {
    in.reset();
    out.reset();
    in2.reset();
    out2.reset();
    out = std::make_unique<Link>(Link::Side::initiator, "downstream", tinyCapacity);
    in = std::make_unique<Link>(Link::Side::acceptor, "upstream", tinyCapacity);
    if (split) {
      out2 = std::make_unique<Link>(Link::Side::initiator, "downstream", tinyCapacity);
      in2 = std::make_unique<Link>(Link::Side::acceptor, "upstream", tinyCapacity);
    }
    Access const access = writable ? Access::readWrite : Access::readOnly;
    std::vector<Ptr<Qor::Entity>> const copies = rootsOf(*to), roots = rootsOf(*from);
    for (std::size_t i = 0; i < copies.size(); ++i) inOf(i).follow(copies[i], access);
    for (std::size_t i = 0; i < roots.size(); ++i) publish(i, roots[i]);
  }

  // The pairs of links: one, or two when split.
  std::vector<std::pair<Link*, Link*>> links() const {
    std::vector<std::pair<Link*, Link*>> pairs{{out.get(), in.get()}};
    if (split) pairs.emplace_back(out2.get(), in2.get());
    return pairs;
  }
  // The links that carry root i (in rootsOf order).
  Link& outOf(std::size_t i) const { return split && i >= 2 ? *out2 : *out; }
  Link& inOf(std::size_t i) const { return split && i >= 2 ? *in2 : *in; }

 private:
  void publish(std::size_t i, Ptr<Qor::Entity> const& root) {
    Access const access = writable ? Access::readWrite : Access::readOnly;
    if (!defer) return outOf(i).publish(root, access);
    Flag::Word flags = Flag::enabled | Flag::weak | Flag::deferScheduled;
    if (!writable) flags |= Flag::readOnlyRemote;
    outOf(i).demuxer()->publishedIs(root, flags);
  }
};

void drain(Connection& c) {
  for (auto [out, in] : c.links()) pump(*out, *in, 60000);
}

// Drains both connections of a relay until neither has anything to send:
// what the far copy writes goes on past the relay only once it arrived.
void drain(Connection& nearer, Connection& farther) {
  auto const idle = [](Connection& c) {
    for (auto [out, in] : c.links())
      if (!out->output().empty() || !in->output().empty()) return false;
    return true;
  };
  for (int round = 0; round < 100; ++round) {
    drain(nearer);
    drain(farther);
    if (idle(nearer) && idle(farther)) return;
  }
  FAIL() << "the relay never went quiet";
}

void expectEqual(Model const& copy, Model const& source) {
  EXPECT_EQ(copy.dumpAll(), source.dumpAll());
  for (EventMgrPlugin* plugin : copy.plugins->plugin())
    EXPECT_EQ(plugin->counterStatus(), copy.status->counterPlugin(plugin->name()))
        << plugin->name() << " refers to another entity than the copy's own";
}

// ---------------------------------------------------------------- seeded histories

unsigned fromEnvironment(char const* name, unsigned otherwise) {
  char const* const text = std::getenv(name);
  if (!text || !*text) return otherwise;
  return unsigned(std::strtoul(text, nullptr, 10));
}

class Dice {
 public:
  explicit Dice(unsigned seed) : random_(seed) {}
  unsigned below(unsigned n) { return n == 0 ? 0 : unsigned(random_() % n); }
  unsigned between(unsigned low, unsigned high) { return low + below(high - low + 1); }
  bool percent(unsigned p) { return below(100) < p; }
  std::uint32_t word() { return std::uint32_t(random_()); }

 private:
  std::mt19937 random_;
};

// Every text that the source held, by size and hash. Each text made here
// begins with its serial number, so a piece lost, doubled or taken from
// another value gives a text that nobody held.
class Texts {
 public:
  String8 make(std::size_t size) {
    std::string text = std::to_string(++serial_) + ":";
    text.resize(size, ' ');
    for (std::size_t i = std::min(size, std::size_t(12)); i < size; ++i)
      text[i] = char('a' + (serial_ * 7 + i * 3 + i / 4099) % 26);
    String8 made(text);
    held(made);
    return made;
  }
  void held(String8 const& text) { seen_.insert(keyOf(text)); }
  bool wasHeld(String8 const& text) const { return seen_.count(keyOf(text)) != 0; }

 private:
  static std::uint64_t keyOf(String8 const& text) {
    return std::uint64_t(text.size()) << 32 | text.hash();
  }
  unsigned serial_ = 0;
  std::unordered_set<std::uint64_t> seen_;
};

// What a seed chooses before its first step.
enum Op : unsigned {
  handlerMade,     // Config::eventIs: made, or each setting that differs written
  handlerSetting,  // one of the handler's writers
  handlerRemade,   // deleted and made again at once, with other values
  handlerDeleted,  // by key or by iterator
  statusSetting,   // Status::eventIs and one of the status's writers
  statusRemade,
  statusDeleted,
  countersChanged,  // a plug-in's status or one of its sources made, deleted or made again
  queueEnq,
  queueDeq,
  queueSet,
  queueDeleted,  // by index or by iterator
  queueBounds,
  pluginFiled,
  pluginReplaced,
  pluginRefiled,  // a plug-in that was filed before, perhaps deleted at once first
  pluginDeleted,
  announced,  // a collection's or the queue's notification without a change
  emptied,    // every member of a collection or element of the queue deleted
  triggerChanged,
  nondestructing,  // a root's isNondestructing
  opCount
};

struct Profile {
  unsigned weight[opCount];
  unsigned total;
  unsigned keys;          // handler keys in use
  unsigned longTexts;     // percent of texts that take several records
  unsigned stallStarts;   // percent of steps at which a connection begins a long stall
  unsigned cutsPerMille;  // of steps at which a connection is cut
  unsigned sliceLimit;    // the largest slice that a receiver is handed
  unsigned budgetLimit;   // the most bytes that a transport moves in one step
  unsigned steps;
  // Copies that write: drawn from dice of their own, so that a seed whose
  // copies only read runs the history it always ran.
  unsigned ownWrites;      // percent of steps at which a copy that may write writes
  unsigned settlePercent;  // of steps after which every link is drained
  bool reacting;           // notifiees at the copies write in reaction
  unsigned switchPercent;  // of steps at which some adapters are switched off for the step
};

// Which roots a link carries: all four, or one side of a split connection.
enum class Carried { all, statusAndPlugins, configAndTrigger };

// Every entity that a model holds, once: roots, members and theirs, and
// what the plug-ins refer to.
std::vector<Ptr<Qor::Entity>> entitiesOf(Model const& m, Carried carried = Carried::all) {
  std::vector<Ptr<Qor::Entity>> all;
  std::set<Qor::Entity const*> seen;
  auto const add = [&](Qor::Entity* e) {
    if (e && seen.insert(e).second) all.emplace_back(e);
  };
  std::function<void(CounterPluginStatus*)> const counters = [&](CounterPluginStatus* p) {
    if (!p || seen.count(p)) return;
    add(p);
    for (CounterSource* s : p->counterSources()) add(s);
  };
  bool const statusSide = carried != Carried::configAndTrigger;
  bool const configSide = carried != Carried::statusAndPlugins;
  if (statusSide) {
    add(m.status.ptr());
    add(m.plugins.ptr());
  }
  if (configSide) {
    add(m.config.ptr());
    add(m.trigger.ptr());
    for (EventConfig* c : m.config->event()) add(c);
  }
  if (!statusSide) return all;
  for (EventStatus* s : m.status->event()) add(s);
  for (CounterPluginStatus* p : m.status->counterPlugin()) counters(p);
  for (EventMgrPlugin* p : m.plugins->plugin()) {
    add(p);
    counters(p->counterStatus().ptr());
  }
  return all;
}

// A value as a state line shows it: a text by its size, hash and beginning.
void show(std::ostream& out, String8 const& text) {
  out << text.size() << "#" << text.hash() << "'" << text.view().substr(0, 10) << "'";
}
void show(std::ostream& out, bool value) { out << value; }
void show(std::ostream& out, U32 value) { out << value; }
void show(std::ostream& out, Seconds value) { out << value; }
template <class E>
requires std::is_enum_v<E>
void show(std::ostream& out, E value) { out << unsigned(value); }

template <class T>
std::string shown(T const& value) {
  std::ostringstream out;
  show(out, value);
  return out.str();
}

#define CONVERGENCE_SHOW(C, id, name, Cap, Type) \
  out << " " #name "=";                          \
  show(out, member.name());

std::string line(CounterSource const& source) {
  std::ostringstream out;
  out << "source " << source.name() << " nd=" << source.isNondestructing() << ":";
  for (auto const& record : source.counterNames()) {
    out << " " << record->qor_index() << "=";
    show(out, record->value());
  }
  return out.str();
}

// A model's state, one line for each entity, in key order. Queues are shown
// by their elements: their bounds travel only when they are written, or in a
// new link's first synchronisation.
std::map<std::string, std::string> stateOf(Model const& m) {
  std::map<std::string, std::string> lines;
  auto const counters = [&](std::string const& where, CounterPluginStatus const& p) {
    lines[where] = "counters " + std::to_string(p.isNondestructing());
    for (CounterSource* s : p.counterSources())
      lines[where + "/" + std::string(s->name().view())] = line(*s);
  };
  {
    std::ostringstream out;
    out << "nd=" << m.config->isNondestructing() << m.status->isNondestructing()
        << m.plugins->isNondestructing() << m.trigger->isNondestructing()
        << " genId=" << m.trigger->genId();
    lines["roots"] = out.str();
  }
  for (EventConfig* c : m.config->event()) {
    EventConfig const& member = *c;
    std::ostringstream out;
    out << "nd=" << member.isNondestructing();
    EVENT_SCALARS_EventConfig(CONVERGENCE_SHOW)
    lines["config/" + c->handlerName().str()] = out.str();
  }
  for (EventStatus* s : m.status->event()) {
    EventStatus const& member = *s;
    std::ostringstream out;
    out << "nd=" << member.isNondestructing();
    EVENT_SCALARS_EventStatus(CONVERGENCE_SHOW)
    lines["status/" + s->handlerName().str()] = out.str();
  }
  for (CounterPluginStatus* p : m.status->counterPlugin())
    counters("counters/" + std::string(p->name().view()), *p);
  for (EventMgrPlugin* p : m.plugins->plugin()) {
    std::string const name(p->name().view());
    CounterPluginStatus const* const status = p->counterStatus().ptr();
    // The copy's plug-in refers to the copy's own member, as the source's
    // does, or to an entity of its own outside the model.
    std::string refers = "nothing";
    if (status && status == m.status->counterPlugin(p->name()).ptr())
      refers = "its member";
    else if (status)
      refers = "apart " + std::string(status->name().view());
    lines["plugin/" + name] =
        "refers to " + refers + " nd=" + std::to_string(p->isNondestructing());
    if (status && refers != "its member") counters("plugin/" + name + "/apart", *status);
  }
  return lines;
}
#undef CONVERGENCE_SHOW

void expectSameState(Model const& copy, Model const& source, char const* which) {
  auto const want = stateOf(source);
  auto const got = stateOf(copy);
  for (auto const& [key, text] : want) {
    auto const found = got.find(key);
    if (found == got.end())
      ADD_FAILURE() << which << " lacks " << key << ": " << text;
    else if (found->second != text)
      ADD_FAILURE() << which << " differs at " << key << ":\n  has  " << found->second
                    << "\n  want " << text;
  }
  for (auto const& [key, text] : got)
    if (!want.count(key)) ADD_FAILURE() << which << " holds what the source doesn't: " << key;
}

// A drained link end: an adapter for each entity of the model and for
// nothing else, none of them owing anything or gathering a record.
void expectSettled(Model const& m, Link const& link, char const* which,
                   Carried carried = Carried::all) {
  std::size_t bound = 0;
  for (Ptr<Qor::Entity> const& entity : entitiesOf(m, carried)) {
    Qor::Entity::AdapterPtr const adapter =
        entity->qorNboAttrLogSa(Qor::Entity::OutPtr(link.out()));
    if (!adapter) {
      ADD_FAILURE() << which << ": " << entity->fullName() << " has no adapter";
      continue;
    }
    ++bound;
    EXPECT_FALSE(adapter->flowOut()) << which << ": " << entity->fullName() << " still owes";
    EXPECT_TRUE(adapter->flag(Flag::scheduled)) << which << ": " << entity->fullName();
    EXPECT_FALSE(link.demuxer()->flowIn(adapter->entityId()))
        << which << ": " << entity->fullName() << " is still gathering a record";
  }
  EXPECT_EQ(link.demuxer()->adapterCount(), bound)
      << which << ": adapters for entities that are gone";
}

// Each link of a connection, drained, at both its ends.
void expectSettled(Model const& source, Model const& copy, Connection const& c,
                   char const* publisher, char const* follower) {
  if (!c.split) {
    expectSettled(source, *c.out, publisher);
    expectSettled(copy, *c.in, follower);
    return;
  }
  expectSettled(source, *c.out, publisher, Carried::statusAndPlugins);
  expectSettled(copy, *c.in, follower, Carried::statusAndPlugins);
  expectSettled(source, *c.out2, publisher, Carried::configAndTrigger);
  expectSettled(copy, *c.in2, follower, Carried::configAndTrigger);
}

// ---------------------------------------------------------------- copies that write

// What a copy that may write writes of its own: members under keys that
// nobody else writes, so that no two ends ever write one attribute at once.
// Every write goes out at any moment, in the middle of a synchronisation
// too, which may send the value again as it stood before the write.
struct OwnWrites {
  explicit OwnWrites(std::string p) : prefix(std::move(p)) {}
  std::string prefix;
  unsigned serial = 0;
  std::vector<String8> handlers, statuses;
  std::vector<Name> counters;  // plug-in statuses, each with the source "s"
  std::string fresh() { return prefix + std::to_string(++serial); }
};

// A handler that must exist at the copy: whenever it goes, by a deletion
// that arrives or by the end of a synchronisation, a notifiee makes it
// again, with the same settings every time.
class DefaultHandler : public Config::Notifiee {
 public:
  explicit DefaultHandler(Ptr<Config> const& config) {
    notifierIs(config);
    isRegisteredNotifieeIs(true);
    onEvent(key());
  }
  void onEvent(String8 k) override {
    if (k == key() && !notifier()->event(k)) addHandler(*notifier(), k, "keep");
  }
  static String8 key() { return "default"; }
};

// Reacts to a handler that arrives by writing: the copy's Status gains a
// member that says so, made once and never changed.
class SeenHandlers : public Config::Notifiee {
 public:
  SeenHandlers(Ptr<Config> const& config, Ptr<Status> const& status) : status_(status) {
    notifierIs(config);
    isRegisteredNotifieeIs(true);
  }
  void onEvent(String8 k) override {
    if (!notifier()->event(k)) return;
    String8 const seen("seen-" + k.str());
    if (!status_->event(seen)) status_->eventIs(seen);
  }

 private:
  Ptr<Status> status_;
};

class History {
 public:
  // Every queue that the history makes starts at index `start`.
  History(unsigned seed, U32 start);
  ~History();
  void run();

 private:
  // Values of each type a writer takes.
  void draw(bool& value) { value = dice_.percent(50); }
  void draw(U32& value) { value = dice_.percent(50) ? dice_.below(4) : dice_.word(); }
  void draw(Seconds& value) { value = dice_.below(400) / 4.0; }
  void draw(TriggerType& value) { value = TriggerTypeInstance(dice_.below(8)); }
  void draw(ActionKind& value) { value = ActionKindInstance(dice_.below(2)); }
  void draw(String8& value) { value = text(); }
  // A text from empty to several records long.
  String8 text();

  String8 handlerKey() { return String8("h" + std::to_string(dice_.below(profile_.keys))); }
  Name pluginName() { return Name("p" + std::to_string(dice_.below(3))); }
  Name sourceName() { return Name("s" + std::to_string(dice_.below(2))); }
  U32 someIndex(CounterSource const& source);
  CounterSource& sourceIs(CounterPluginStatus& p, Name const& name) {
    bool const made = !p.counterSources(name);
    Ptr<CounterSource> const source = p.counterSourcesIs(name);
    if (made) source->counterNamesMetadataIs({start_, start_});
    return *source;
  }
  CounterSource& someQueue(Model& m) {
    return sourceIs(*m.status->counterPluginIs(pluginName()), sourceName());
  }

  void makeHandler(Config& config, String8 const& key);
  void change(Model& m, std::vector<Ptr<EventMgrPlugin>>& pool);
  void writeOwn(Model& m, OwnWrites& own);
  void stepOfWriters();
  void moveBytes(Connection& c);
  void switchOff(Model& m, Connection& c, bool publisher,
                 std::vector<Qor::Entity::AdapterPtr>& off);
  void deliver(Link& from, Link& to, std::size_t budget);
  void checkCopies(char const* when);
  bool wasHeld(String8 const& text) const { return texts_.wasHeld(text); }
  template <class T>
  bool wasHeld(T const&) const {
    return true;
  }

  Dice dice_;
  U32 start_;
  Texts texts_;
  Profile profile_{};
  Model source_, relay_, far_;
  std::vector<Ptr<EventMgrPlugin>> pool_;  // plug-ins that the source may file again
  // The element that took a long value last: it may still be half sent.
  Name longPlugin_{"p0"}, longSource_{"s0"};
  U32 longIndex_ = 0;
  Connection near_{&source_, &relay_};
  Connection distant_{&relay_, &far_};
  Dice more_;
  Dice switches_;  // which adapters are switched off, and when
  OwnWrites relayWrites_{"R"}, farWrites_{"F"};
  Ptr<DefaultHandler> keeper_;  // at the far copy
  Ptr<SeenHandlers> seen_;      // at the relay
  bool writing_ = false;        // some copy writes members of its own
};

History::History(unsigned seed, U32 start)
    : dice_(seed),
      start_(start),
      more_(seed * 2654435761u + 977),
      switches_(seed * 40503u + 12345) {
  // The mix of operations: some seeds leave whole kinds out, others weigh
  // one kind heavily.
  unsigned const weights[] = {0, 1, 2, 4, 8};
  for (unsigned& w : profile_.weight) {
    w = weights[dice_.below(std::size(weights))];
    profile_.total += w;
  }
  if (profile_.total == 0) {
    profile_.weight[queueSet] = 1;
    profile_.total = 1;
  }
  profile_.keys = dice_.between(1, 8);
  profile_.longTexts = dice_.below(4) == 0 ? 0 : dice_.between(1, 25);
  profile_.stallStarts = dice_.below(8);
  profile_.cutsPerMille = dice_.below(3) == 0 ? 0 : dice_.between(1, 40);
  unsigned const slices[] = {1, 17, 300, 5000, 1u << 20};
  profile_.sliceLimit = slices[dice_.below(std::size(slices))];
  unsigned const budgets[] = {64, 3000, 40000, 200000};
  profile_.budgetLimit = budgets[dice_.below(std::size(budgets))];
  profile_.steps = dice_.between(20, 160);
  near_.defer = dice_.percent(25);
  distant_.defer = dice_.percent(25);
  // What the far copy writes goes on through the relay, whose copy must
  // then be writable too.
  near_.writable = more_.percent(50);
  distant_.writable = near_.writable && more_.percent(70);
  writing_ = near_.writable;
  distant_.split = more_.percent(25);
  profile_.ownWrites = more_.between(5, 60);
  profile_.settlePercent = more_.between(1, 8);
  profile_.reacting = more_.percent(50);
  profile_.switchPercent = switches_.percent(50) ? 0 : switches_.between(1, 30);
}

History::~History() {
  // Roots that stayed nondestructing are released with their models.
  for (Connection* c : {&near_, &distant_}) {
    c->out.reset();
    c->in.reset();
    c->out2.reset();
    c->in2.reset();
  }
  keeper_ = nullptr;
  seen_ = nullptr;
  for (Model* m : {&source_, &relay_, &far_}) {
    m->config->isNondestructingIs(false);
    m->status->isNondestructingIs(false);
    m->plugins->isNondestructingIs(false);
    m->trigger->isNondestructingIs(false);
  }
}

String8 History::text() {
  switch (dice_.below(6)) {
    case 0:
      return texts_.make(0);
    case 1:
      return texts_.make(dice_.between(1, 16));
    default:
      break;
  }
  if (!dice_.percent(profile_.longTexts)) return texts_.make(dice_.between(17, 3000));
  // One record's worth, or several.
  if (dice_.percent(50)) return texts_.make(dice_.between(20000, 40000));
  return texts_.make(dice_.between(40000, 150000));
}

// An index of an element, one near the end, or one near where the queues
// start.
U32 History::someIndex(CounterSource const& source) {
  auto const& queue = source.counterNames();
  switch (dice_.below(4)) {
    case 0:
      return queue.nextIndex() + dice_.below(3);
    case 1:
      return start_ + dice_.below(8);
    default:
      break;
  }
  if (queue.empty()) return queue.nextIndex();
  auto const* record = queue.first();
  for (unsigned steps = dice_.below(queue.size()); steps > 0; --steps)
    record = CounterSource::CounterNamesQueue::next(record);
  return record->qor_index();
}

void History::makeHandler(Config& config, String8 const& key) {
  struct Settings {
#define CONVERGENCE_FIELD(C, id, name, Cap, Type) Type name{};
    EVENT_SCALARS_EventConfig(CONVERGENCE_FIELD)
#undef CONVERGENCE_FIELD
  } v;
#define CONVERGENCE_DRAW(C, id, name, Cap, Type) draw(v.name);
  EVENT_SCALARS_EventConfig(CONVERGENCE_DRAW)
#undef CONVERGENCE_DRAW
#define CONVERGENCE_ARG(C, id, name, Cap, Type) , v.name
  config.eventIs(key EVENT_SCALARS_EventConfig(CONVERGENCE_ARG));
#undef CONVERGENCE_ARG
}

// Every writer of a class, as a row of its table.
#define CONVERGENCE_WRITER(C, id, name, Cap, Type) \
  [](History& h, C& member) {                      \
    Type value{};                                  \
    h.draw(value);                                 \
    member.name##Is(value);                        \
  },

// Whether a key is one of those that the source's history writes; copies
// that write use keys of their own, which the source never deletes.
bool sourceKey(std::string_view key) { return !key.empty() && (key[0] == 'h' || key[0] == 'p'); }

template <class Map>
std::vector<std::string> sourceKeysOf(Map const& map) {
  std::vector<std::string> keys = keysOf(map);
  std::erase_if(keys, [](std::string const& key) { return !sourceKey(key); });
  return keys;
}

void History::change(Model& m, std::vector<Ptr<EventMgrPlugin>>& pool) {
  using HandlerWriter = void (*)(History&, EventConfig&);
  using StatusWriter = void (*)(History&, EventStatus&);
  static HandlerWriter const handlerWriters[] = { EVENT_SCALARS_EventConfig(CONVERGENCE_WRITER) };
  static StatusWriter const statusWriters[] = { EVENT_SCALARS_EventStatus(CONVERGENCE_WRITER) };

  unsigned roll = dice_.below(profile_.total);
  unsigned op = 0;
  while (roll >= profile_.weight[op]) roll -= profile_.weight[op++];
  switch (Op(op)) {
    case handlerMade:
      return makeHandler(*m.config, handlerKey());
    case handlerSetting:
      if (Ptr<EventConfig> const member = m.config->event(handlerKey()))
        handlerWriters[dice_.below(std::size(handlerWriters))](*this, *member);
      return;
    case handlerRemade: {
      String8 const key = handlerKey();
      m.config->eventDel(key);
      return makeHandler(*m.config, key);
    }
    case handlerDeleted: {
      String8 const key = handlerKey();
      if (dice_.percent(50)) {
        m.config->eventDel(key);
        return;
      }
      Config::EventMap::Iterator it(&m.config->event(), key);
      if (it && !sourceKey(it->handlerName().view())) return;
      m.config->eventDel(it);
      return;
    }
    case statusSetting:
      statusWriters[dice_.below(std::size(statusWriters))](*this, *m.status->eventIs(handlerKey()));
      return;
    case statusRemade: {
      String8 const key = handlerKey();
      m.status->eventDel(key);
      statusWriters[dice_.below(std::size(statusWriters))](*this, *m.status->eventIs(key));
      return;
    }
    case statusDeleted: {
      String8 const key = handlerKey();
      if (dice_.percent(50)) {
        m.status->eventDel(key);
        return;
      }
      Status::EventMap::Iterator it(&m.status->event(), key);
      if (it && !sourceKey(it->handlerName().view())) return;
      m.status->eventDel(it);
      return;
    }
    case countersChanged: {
      Name const name = pluginName();
      switch (dice_.below(6)) {
        case 0:
          m.status->counterPluginIs(name);
          return;
        case 1:
          m.status->counterPluginDel(name);
          return;
        case 2:
          m.status->counterPluginDel(name);
          sourceIs(*m.status->counterPluginIs(name), sourceName());
          return;
        case 3:
          m.status->counterPluginIs(name)->counterSourcesDel(sourceName());
          return;
        case 4: {
          Name const source = sourceName();
          Ptr<CounterPluginStatus> const p = m.status->counterPluginIs(name);
          p->counterSourcesDel(source);
          sourceIs(*p, source).counterNamesEnq(text());
          return;
        }
        default: {
          CounterPluginStatus::CounterSourcesMap::Iterator it(
              &m.status->counterPluginIs(name)->counterSources(), sourceName());
          m.status->counterPluginIs(name)->counterSourcesDel(it);
          return;
        }
      }
    }
    case queueEnq: {
      CounterSource& source = someQueue(m);
      source.counterNamesEnq(text());
      while (source.counterNames().size() > 16) source.counterNamesDeq();
      return;
    }
    case queueDeq:
      someQueue(m).counterNamesDeq();
      return;
    case queueSet: {
      // Now and then the element that took a long value last.
      bool const again = dice_.percent(30);
      Ptr<CounterPluginStatus> const p =
          m.status->counterPluginIs(again ? longPlugin_ : pluginName());
      CounterSource& source = sourceIs(*p, again ? longSource_ : sourceName());
      U32 const index = again ? longIndex_ : someIndex(source);
      String8 const value = text();
      source.counterNamesIs(index, value);
      if (value.size() > 32768) {
        longPlugin_ = p->name();
        longSource_ = source.name();
        longIndex_ = index;
      }
      while (source.counterNames().size() > 16) source.counterNamesDeq();
      return;
    }
    case queueDeleted: {
      CounterSource& source = someQueue(m);
      U32 const index = someIndex(source);
      if (dice_.percent(50)) {
        source.counterNamesDel(index);
        return;
      }
      CounterSource::CounterNamesQueue::Iterator it(&source.counterNames(), index);
      source.counterNamesDel(it);
      return;
    }
    case queueBounds: {
      CounterSource& source = someQueue(m);
      auto bounds = source.counterNamesMetadata();
      if (dice_.percent(50)) bounds.nextIndex += dice_.below(3);
      source.counterNamesMetadataIs(bounds);
      return;
    }
    case pluginFiled: {
      Name const name = pluginName();
      auto const plugin = Qor::makePtr<EventMgrPlugin>(
          name, dice_.percent(85) ? m.status->counterPlugin(name) : nullptr);
      m.plugins->pluginIs(plugin);
      pool.push_back(plugin);
      return;
    }
    case pluginReplaced:
      for (EventMgrPlugin* filed : m.plugins->plugin()) {
        // Only a plug-in of the source's names: the others are a copy's own.
        if (!sourceKey(filed->name().view()) || !dice_.percent(50)) continue;
        auto const plugin =
            Qor::makePtr<EventMgrPlugin>(filed->name(), m.status->counterPlugin(filed->name()));
        m.plugins->pluginIs(plugin);
        pool.push_back(plugin);
        return;
      }
      return;
    case pluginRefiled: {
      if (pool.empty()) return;
      Ptr<EventMgrPlugin> const plugin = pool[dice_.below(unsigned(pool.size()))];
      if (dice_.percent(50)) m.plugins->pluginDel(plugin->name());
      m.plugins->pluginIs(plugin);
      return;
    }
    case pluginDeleted: {
      Name const name = pluginName();
      if (dice_.percent(50)) {
        m.plugins->pluginDel(name);
      } else {
        Plugins::PluginMap::Iterator it(&m.plugins->plugin(), name);
        if (it && !sourceKey(it->name().view())) return;
        m.plugins->pluginDel(it);
      }
      // Some plug-ins that are no longer filed go for good.
      if (!pool.empty() && dice_.percent(50)) pool.erase(pool.begin() + dice_.below(pool.size()));
      return;
    }
    case announced:
      switch (dice_.below(6)) {
        case 0:
          m.config->eventNotify(handlerKey());
          return;
        case 1:
          m.status->eventNotify(handlerKey());
          return;
        case 2:
          m.status->counterPluginNotify(pluginName());
          return;
        case 3:
          m.status->counterPluginIs(pluginName())->counterSourcesNotify(sourceName());
          return;
        case 4:
          m.plugins->pluginNotify(pluginName());
          return;
        default: {
          CounterSource& source = someQueue(m);
          source.counterNamesNotify(someIndex(source));
          return;
        }
      }
    case emptied:
      switch (dice_.below(6)) {
        case 0:
          if (!writing_) return m.config->eventDelAll();
          for (std::string const& key : sourceKeysOf(m.config->event())) m.config->eventDel(key);
          return;
        case 1:
          if (!writing_) return m.status->eventDelAll();
          for (std::string const& key : sourceKeysOf(m.status->event())) m.status->eventDel(key);
          return;
        case 2:
          if (!writing_) return m.status->counterPluginDelAll();
          for (std::string const& key : sourceKeysOf(m.status->counterPlugin()))
            m.status->counterPluginDel(Name(key));
          return;
        case 3:
          m.status->counterPluginIs(pluginName())->counterSourcesDelAll();
          return;
        case 4:
          if (!writing_) return m.plugins->pluginDelAll();
          for (std::string const& key : sourceKeysOf(m.plugins->plugin()))
            m.plugins->pluginDel(Name(key));
          return;
        default:
          someQueue(m).counterNamesDelAll();
          return;
      }
    case triggerChanged:
      m.trigger->genIdIs(dice_.percent(50) ? m.trigger->genId() + 1 : dice_.word());
      return;
    case nondestructing: {
      Qor::Entity* const roots[] = {m.config.ptr(), m.status.ptr(), m.plugins.ptr(),
                                    m.trigger.ptr()};
      Qor::Entity* const root = roots[dice_.below(4)];
      root->isNondestructingIs(!root->isNondestructing());
      return;
    }
    case opCount:
      break;
  }
}

// One change that a copy that may write makes of its own.
void History::writeOwn(Model& m, OwnWrites& own) {
  using HandlerWriter = void (*)(History&, EventConfig&);
  using StatusWriter = void (*)(History&, EventStatus&);
  static HandlerWriter const handlerWriters[] = { EVENT_SCALARS_EventConfig(CONVERGENCE_WRITER) };
  static StatusWriter const statusWriters[] = { EVENT_SCALARS_EventStatus(CONVERGENCE_WRITER) };
  auto const pick = [&](auto const& keys) { return keys[dice_.below(unsigned(keys.size()))]; };

  switch (dice_.below(10)) {
    case 0: {
      String8 const key(own.fresh());
      makeHandler(*m.config, key);
      own.handlers.push_back(key);
      return;
    }
    case 1: {
      String8 const key(own.fresh());
      statusWriters[dice_.below(std::size(statusWriters))](*this, *m.status->eventIs(key));
      own.statuses.push_back(key);
      return;
    }
    case 2: {
      // Made and deleted again before anything moves.
      String8 const key(own.fresh());
      makeHandler(*m.config, key);
      m.config->eventDel(key);
      return;
    }
    case 3: {
      // A plug-in's status with a source, and some counter names in it.
      Name const name(own.fresh());
      Ptr<CounterPluginStatus> const p = m.status->counterPluginIs(name);
      Ptr<CounterSource> const source = p->counterSourcesIs("s");
      own.counters.push_back(name);
      // Now and then a plug-in of its own that refers to it.
      if (dice_.percent(50)) m.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>(name, p));
      for (unsigned i = dice_.below(4); i > 0; --i) source->counterNamesEnq(text());
      return;
    }
    case 4:
      if (own.handlers.empty()) return;
      if (Ptr<EventConfig> const member = m.config->event(pick(own.handlers)))
        handlerWriters[dice_.below(std::size(handlerWriters))](*this, *member);
      return;
    case 5:
      if (own.statuses.empty()) return;
      if (Ptr<EventStatus> const member = m.status->event(pick(own.statuses)))
        statusWriters[dice_.below(std::size(statusWriters))](*this, *member);
      return;
    case 6:
      if (!own.handlers.empty() && dice_.percent(50)) {
        m.config->eventDel(pick(own.handlers));
        return;
      }
      if (!own.statuses.empty()) m.status->eventDel(pick(own.statuses));
      return;
    case 7: {
      // Counter names of its own: one more, and the oldest gone now and then.
      if (own.counters.empty()) return;
      Ptr<CounterPluginStatus> const p = m.status->counterPlugin(pick(own.counters));
      Ptr<CounterSource> const source = p ? p->counterSources("s") : nullptr;
      if (!source) return;
      source->counterNamesEnq(text());
      if (dice_.percent(40) || source->counterNames().size() > 8) source->counterNamesDeq();
      return;
    }
    case 8: {
      // A member of its own announced again, as the source announces its
      // own: the announcement writes every value its record carries, or the
      // deletion of a member that went. The plug-in, source and counter
      // names of a plug-in status of its own go the same way.
      unsigned const kinds = 2 + (own.counters.empty() ? 0 : 4);
      switch (dice_.below(kinds)) {
        case 0:
          if (own.handlers.empty()) return;
          m.config->eventNotify(pick(own.handlers));
          return;
        case 1:
          if (own.statuses.empty()) return;
          m.status->eventNotify(pick(own.statuses));
          return;
        case 2:
          m.status->counterPluginNotify(pick(own.counters));
          return;
        case 3:
          m.plugins->pluginNotify(pick(own.counters));
          return;
        default: {
          Ptr<CounterPluginStatus> const p = m.status->counterPlugin(pick(own.counters));
          if (!p) return;
          if (dice_.percent(50) || !p->counterSources("s")) {
            p->counterSourcesNotify("s");
            return;
          }
          CounterSource& source = *p->counterSources("s");
          source.counterNamesNotify(someIndex(source));
          return;
        }
      }
    }
    default: {
      // The plug-in goes; or a plug-in status of its own, perhaps while its
      // plug-in still refers to it.
      if (own.counters.empty()) return;
      Name const name = pick(own.counters);
      if (dice_.percent(30)) {
        m.plugins->pluginDel(name);
        return;
      }
      m.status->counterPluginDel(name);
      return;
    }
  }
}
#undef CONVERGENCE_WRITER

// What the copies that may write do besides the history's changes: write of
// their own, and now and then every link is drained.
void History::stepOfWriters() {
  if (near_.writable && more_.percent(profile_.ownWrites)) writeOwn(relay_, relayWrites_);
  if (distant_.writable && more_.percent(profile_.ownWrites)) writeOwn(far_, farWrites_);
  if (more_.percent(profile_.settlePercent)) drain(near_, distant_);
}

// Hands `to` what `from` has ready, at most `budget` bytes, in slices.
void History::deliver(Link& from, Link& to, std::size_t budget) {
  std::span<std::byte const> const bytes = from.output();
  std::size_t const n = std::min(budget, bytes.size());
  if (n == 0) return;
  std::vector<std::byte> const copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
  from.outputSent(n);
  for (std::size_t at = 0; at < n;) {
    std::size_t const slice = std::min<std::size_t>(n - at, dice_.between(1, profile_.sliceLimit));
    to.receive(std::span<std::byte const>(copy.data() + at, slice));
    at += slice;
  }
}

// Switches off the adapters of a few entities at one end of a connection,
// and now and then has the source announce the members among them again
// while they are off. A change made while an adapter is off reaches no
// writer of it, so the history switches them on again before anything
// changes these entities: the source's and the far copy's around the bytes
// of the one connection that each has, which only these adapters apply
// there; the relay's at once, as the relay passes on what arrives.
void History::switchOff(Model& m, Connection& c, bool publisher,
                        std::vector<Qor::Entity::AdapterPtr>& off) {
  if (!switches_.percent(profile_.switchPercent)) return;
  std::vector<Ptr<Qor::Entity>> const entities = entitiesOf(m);
  for (unsigned i = switches_.between(1, 3); i > 0; --i) {
    Ptr<Qor::Entity> const& entity = entities[switches_.below(unsigned(entities.size()))];
    // The far copy's keeper writes through its Config in reaction.
    if (keeper_ && entity.ptr() == m.config.ptr()) continue;
    for (auto [out, in] : c.links()) {
      Link const& link = publisher ? *out : *in;
      Qor::Entity::AdapterPtr const adapter =
          entity->qorNboAttrLogSa(Qor::Entity::OutPtr(link.out()));
      if (!adapter || !adapter->hasNotificationActive()) continue;
      adapter->hasNotificationActiveIs(false);
      off.push_back(adapter);
    }
    // An announcement writes every value that its record carries: the
    // source announces only members that it alone writes.
    auto const ours = [&](std::string_view key) { return &m == &source_ && sourceKey(key); };
    if (!switches_.percent(50)) continue;
    if (auto* member = dynamic_cast<EventConfig*>(entity.ptr())) {
      if (ours(member->handlerName().view())) m.config->eventNotify(member->handlerName());
    } else if (auto* status = dynamic_cast<EventStatus*>(entity.ptr())) {
      if (ours(status->handlerName().view())) m.status->eventNotify(status->handlerName());
    } else if (auto* counters = dynamic_cast<CounterPluginStatus*>(entity.ptr())) {
      if (ours(counters->name().view())) m.status->counterPluginNotify(counters->name());
    }
  }
}

void switchOn(std::vector<Qor::Entity::AdapterPtr>& off) {
  for (Qor::Entity::AdapterPtr const& adapter : off) adapter->hasNotificationActiveIs(true);
  off.clear();
}

void History::moveBytes(Connection& c) {
  if (c.stalled > 0) {
    // A long stall: the output may fill, and nothing leaves it.
    --c.stalled;
    if (dice_.percent(50))
      for (auto [out, in] : c.links()) out->output();
    return;
  }
  if (dice_.percent(profile_.stallStarts)) {
    c.stalled = int(dice_.between(5, 60));
    return;
  }
  if (dice_.below(1000) < profile_.cutsPerMille) {
    // Cut at any byte of what is ready, and made again; the copy keeps
    // what it holds.
    for (auto [out, in] : c.links()) {
      std::size_t const ready = out->output().size();
      deliver(*out, *in, dice_.below(unsigned(ready) + 1));
    }
    c.connect();
    return;
  }
  for (auto [out, in] : c.links()) {
    deliver(*out, *in, dice_.between(1, profile_.budgetLimit));
    deliver(*in, *out, std::size_t(-1));
  }
}

// What holds at every step: no copy holds a text that the source never
// held, and no follower that may only read writes anything back.
void History::checkCopies(char const* when) {
  for (auto [copy, which] : {std::pair{&relay_, "relay"}, std::pair{&far_, "far copy"}}) {
    for (Ptr<Qor::Entity> const& entity : entitiesOf(*copy)) {
      if (auto const* c = dynamic_cast<EventConfig const*>(entity.ptr())) {
#define CONVERGENCE_TEXT(C, id, name, Cap, Type)                                   \
  if (!wasHeld(c->name()))                                                         \
    ADD_FAILURE() << which << " " << when << ": " << c->fullName() << " " << #name \
                  << " holds a text that the source never held: " << shown(c->name());
        EVENT_SCALARS_EventConfig(CONVERGENCE_TEXT)
#undef CONVERGENCE_TEXT
      } else if (auto const* s = dynamic_cast<CounterSource const*>(entity.ptr())) {
        for (auto const& record : s->counterNames())
          if (!wasHeld(record->value()))
            ADD_FAILURE() << which << " " << when << ": " << s->fullName() << " element "
                          << record->qor_index()
                          << " holds a text that the source never held: " << shown(record->value());
      }
    }
  }
  for (auto [c, which] : {std::pair{&near_, "the relay"}, std::pair{&distant_, "the far copy"}}) {
    if (c->writable) continue;
    for (auto [out, in] : c->links())
      EXPECT_EQ(in->out()->recordCount(), 0u) << which << " wrote back " << when;
  }
}

void History::run() {
  bool const writing = writing_;
  if (profile_.reacting && distant_.writable) {
    keeper_ = Qor::makePtr<DefaultHandler>(far_.config);
    for (char const* text : {"keep", "et1", ""}) texts_.held(String8(text));
  }
  if (profile_.reacting && near_.writable)
    seen_ = Qor::makePtr<SeenHandlers>(relay_.config, relay_.status);
  // The copies hold something of their own before they follow.
  std::vector<Ptr<EventMgrPlugin>> stale;
  for (Model* copy : {&relay_, &far_})
    for (unsigned i = dice_.below(12); i > 0; --i) change(*copy, stale);
  for (unsigned i = dice_.below(30); i > 0; --i) change(source_, pool_);
  stale.clear();
  near_.connect();
  distant_.connect();

  for (unsigned step = 0; step < profile_.steps; ++step) {
    for (unsigned i = dice_.between(1, 3); i > 0; --i) change(source_, pool_);
    std::vector<Qor::Entity::AdapterPtr> off;
    switchOff(source_, near_, true, off);
    moveBytes(near_);
    switchOn(off);
    switchOff(relay_, near_, false, off);
    switchOff(relay_, distant_, true, off);
    switchOn(off);
    switchOff(far_, distant_, false, off);
    moveBytes(distant_);
    switchOn(off);
    if (writing) stepOfWriters();
    checkCopies("during the history");
    if (testing::Test::HasFailure()) return;
  }

  // Drained: the plug-ins that only the history held go, and their copies
  // with them once the release arrives.
  pool_.clear();
  drain(near_, distant_);
  checkCopies("once drained");
  expectSameState(relay_, source_, "the relay");
  expectSameState(far_, source_, "the far copy");
  expectSettled(source_, relay_, near_, "the source", "the relay's follower");
  expectSettled(relay_, far_, distant_, "the relay's publisher", "the far copy");
  if (testing::Test::HasFailure()) return;

  // Released roots reach the copies too.
  for (Qor::Entity* root : {static_cast<Qor::Entity*>(source_.config.ptr()),
                            static_cast<Qor::Entity*>(source_.status.ptr()),
                            static_cast<Qor::Entity*>(source_.plugins.ptr()),
                            static_cast<Qor::Entity*>(source_.trigger.ptr())})
    root->isNondestructingIs(false);
  drain(near_, distant_);
  expectSameState(relay_, source_, "the relay");
  expectSameState(far_, source_, "the far copy");
}

// How many seeds a run takes unless told otherwise: what fits in about a
// minute, in the sanitizers' build and under the 32-bit emulator too; the
// run near the wrap takes a little under half as many again.
#if defined(__SANITIZE_ADDRESS__) || defined(__i386__)
constexpr unsigned defaultSeeds = 1000;
#else
constexpr unsigned defaultSeeds = 5000;
#endif

// Runs the seeds; startOf gives the index at which a seed's queues start.
void runSeeds(unsigned defaults, std::function<U32(unsigned seed)> const& startOf) {
  bool const replay = std::getenv("CONVERGENCE_SEED") != nullptr;
  unsigned const first = fromEnvironment("CONVERGENCE_SEED", 1);
  unsigned const count = fromEnvironment("CONVERGENCE_SEEDS", replay ? 1 : defaults);
  for (unsigned seed = first; seed - first < count; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    try {
      History history(seed, startOf(seed));
      history.run();
    } catch (std::exception const& e) {
      ADD_FAILURE() << "raised: " << e.what();
    }
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "replay it with CONVERGENCE_SEED=" << seed;
      return;
    }
  }
}

TEST(ConvergenceTest, SeededHistoriesThroughARelayStayEqualToTheirSource) {
  runSeeds(defaultSeeds, [](unsigned) { return U32(0); });
}

// The same histories with queues whose indices start at most 64 below the
// largest, so that their appends run across the wrap to 0.
TEST(ConvergenceTest, SeededHistoriesAcrossTheWrapOfTheQueueIndicesStayEqualToTheirSource) {
  runSeeds(defaultSeeds * 2 / 5, [](unsigned seed) { return U32(0) - 1 - seed % 64; });
}

// Histories that seeds found, kept as cases of their own.

// A seed beyond a run's count whose far copy ended apart: a handler of the
// far copy's own kept a long text of its own (its log pattern) that the
// source and the relay lacked. The relay's older value of it, which its
// output held back whole, went out as kept, after the far copy's newer one
// had arrived.
TEST(ConvergenceTest, AHistoryWhoseFarCopyKeepsALongTextOfItsOwnEndsEqual) {
  History history(52564, 0);
  history.run();
}

// Another seed beyond a run's count: the far copy's plug-in referred to
// nothing where the source's refers to a status that left its owner. The
// relay sent the status whole under an id whose adapter at the far copy had
// outlived the far copy's copy of it.
TEST(ConvergenceTest, AHistoryWhoseFarCopysPlugInKeepsItsStatusEndsEqual) {
  History history(56374, 0);
  history.run();
}

// A change deferred behind the point where the resumable output stands goes
// out at the next call with room, even when the pass from there writes
// nothing.
TEST(ConvergenceTest, AChangeBehindWhereTheOutputResumesGoesOutAtTheNextCall) {
  Model source, copy;
  addHandler(*source.config, "h1", "x");
  Connection link(&source, &copy);
  link.defer = true;
  link.connect();
  drain(link);
  // Writing the poll interval leaves too little room to go on after it.
  leaveFree(*link.out->out(), Qor::NboAttrLog::ampleSpace + 8);
  source.config->event("h1")->pollIntervalIs(3);
  link.out->output();
  source.config->event("h1")->delayIs(7.5);
  drain(link);
  EXPECT_EQ(copy.config->event("h1")->pollInterval(), 3);
  EXPECT_EQ(copy.config->event("h1")->delay(), 7.5);
}

// A plug-in's counter status that left Status at the source and is referred
// to again arrives as the entity it was, also once every plug-in of the copy
// that held it is gone.
TEST(ConvergenceTest, AStatusThatLeftItsOwnerIsStillThereForALaterReference) {
  Model source, copy;
  Ptr<CounterPluginStatus> const status = source.status->counterPluginIs("p0");
  status->counterSourcesIs("s0")->counterNamesIs(0, "octets");
  Connection link(&source, &copy);
  link.connect();
  auto a = Qor::makePtr<EventMgrPlugin>("a", status);
  source.plugins->pluginIs(a);
  drain(link);
  source.status->counterPluginDel("p0");
  drain(link);
  // The copy's status is held by its plug-in alone; another reference sends
  // it whole again.
  auto b = Qor::makePtr<EventMgrPlugin>("b", status);
  source.plugins->pluginIs(b);
  drain(link);
  for (char const* name : {"a", "b"}) source.plugins->pluginDel(name);
  a = b = nullptr;
  drain(link);
  source.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("c", status));
  drain(link);
  Ptr<EventMgrPlugin> const c = copy.plugins->plugin("c");
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->counterStatus()) << "the copy's plug-in refers to nothing";
  EXPECT_EQ(c->counterStatus()->counterSources("s0")->counterNames(0), "octets");
  EXPECT_FALSE(copy.status->counterPlugin("p0"));
}

// Hands the peer what is ready, without resuming any flow-out.
void sendReady(Link& from, Link& to) {
  std::span<std::byte const> const bytes = from.out()->bytes();
  std::vector<std::byte> const copy(bytes.begin(), bytes.end());
  from.outputSent(copy.size());
  to.receive(copy);
}

// An element whose value is half sent changes while the abort of that half
// is still owed: the new value waits for the abort, so the copy never joins
// it to the half it holds.
TEST(ConvergenceTest, AnElementChangedWhileItsAbortIsOwedIsNotJoinedToTheHalfSent) {
  Model source, copy;
  Ptr<CounterSource> const queue = source.status->counterPluginIs("p0")->counterSourcesIs("s0");
  queue->counterNamesIs(0, "a");
  Connection link(&source, &copy);
  link.connect();
  drain(link);
  String8 const longValue = textOf(100000, 1);
  queue->counterNamesIs(0, longValue);
  sendReady(*link.out, *link.in);  // its first piece
  queue->counterNamesIs(1, "b");   // the half is aborted
  queue->counterNamesIs(0, "short");
  sendReady(*link.out, *link.in);
  String8 const held = copy.status->counterPlugin("p0")->counterSources("s0")->counterNames(0);
  EXPECT_TRUE(held == "a" || held == "short" || held == longValue)
      << "the copy holds " << held.size() << " bytes that the source never held";
  drain(link);
  expectEqual(copy, source);
}

// A text that is cut off in the output, and then changes, goes, or loses
// its link, arrives as its last value or not at all; never as a mix.
TEST(ConvergenceTest, ATextCutOffInTheOutputArrivesAsItsLastValue) {
  struct Case {
    char const* what;
    std::function<void(Model&, Connection&)> meanwhile;
  };
  Case const cases[] = {
      {"it changes to a long one",
       [](Model& m, Connection&) { m.config->event("h1")->commandIs(textOf(200000, 9)); }},
      {"it changes to a short one",
       [](Model& m, Connection&) { m.config->event("h1")->commandIs("short"); }},
      {"it changes twice",
       [](Model& m, Connection&) {
         m.config->event("h1")->commandIs(textOf(150000, 5));
         m.config->event("h1")->commandIs(textOf(90000, 6));
       }},
      {"another text of the member changes",
       [](Model& m, Connection&) { m.config->event("h1")->intfNameIs(textOf(70000, 2)); }},
      {"its member goes", [](Model& m, Connection&) { m.config->eventDel("h1"); }},
      {"its member goes and comes back",
       [](Model& m, Connection&) {
         m.config->eventDel("h1");
         addHandler(*m.config, "h1", textOf(50000, 4));
       }},
      {"the link is made again", [](Model&, Connection& c) { c.connect(); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Model source, copy;
    addHandler(*source.config, "h1", "x");
    addHandler(*source.config, "h2", "y");
    Connection link{&source, &copy};
    link.connect();
    drain(link);
    source.config->event("h1")->commandIs(textOf(500000, 1));
    source.config->event("h2")->commandIs(textOf(100000, 8));
    for (int i = 0; i < 5; ++i) trickle(*link.out, *link.in, 20000);
    ASSERT_NE(copy.config->event("h1")->command(), source.config->event("h1")->command());
    c.meanwhile(source, link);
    drain(link);
    expectEqual(copy, source);
  }
}

}  // namespace
}  // namespace streamtest
