// Seeded histories of callbacks: entities, notifiees (strong and weak,
// recorders and generic-interface adapters) and iterators, where every
// callback, from inside any dispatch, teardown or delete-all, may add, delete
// and file members again, rebind to the same or another entity, switch weak
// and strong, register and unregister, drop the last reference of an entity,
// a member or itself, make, step and drop iterators, and throw.
//
// Each history checks that a notifiee registered for the whole of a
// dispatch hears it once, in list order; that no member keeps an owner that
// is gone as its parent and no notifiee a notifier that is gone; and, once
// everything is released, that no entity and no notifiee is left. Every
// teardown and delete-all has to end for a history to end. The sanitize
// preset adds that no history touches freed memory or leaks.
//
// What the histories write to standard error (the reports of failing
// change handlers of generic interfaces) is kept from it and checked: each
// line is such a report. A replay lets it through.
//
// CALLBACK_SEED=n replays seed n alone; CALLBACK_SEEDS=n runs n seeds, from
// CALLBACK_SEED or else from 1. A failure names its seed; so does a sanitizer
// report, after the history's own output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <Qor/reflect/GenericIf.h>
#include <Qor/reflect/Type.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Recorder.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

using Qor::Ptr;
using Notifiee = Qor::PtrInterface::NotifieeConst;

// How many seeds a run takes unless told otherwise. Most of what the
// histories find is freed memory, which the sanitizers' build shows: it runs
// some thousands, in a few seconds; the other builds run fewer, in a second
// or less.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned defaultSeeds = 10000;
#elif defined(__i386__)
constexpr unsigned defaultSeeds = 1000;
#else
constexpr unsigned defaultSeeds = 2000;
#endif

unsigned fromEnvironment(char const* name, unsigned otherwise) {
  char const* const text = std::getenv(name);
  if (!text || !*text) return otherwise;
  return unsigned(std::strtoul(text, nullptr, 10));
}

enum class Kind { config, status, counterPluginStatus, trigger, eventConfig, eventStatus };
constexpr int kinds = 6;
bool isOwner(Kind k) {
  return k == Kind::config || k == Kind::status || k == Kind::counterPluginStatus;
}

void addHandler(Event::Config& config, std::string const& key, double delay = 20.0) {
  config.eventIs(key.c_str(), Event::TriggerType::none, false, false, false, "",
                 Event::ActionKind::actionKindBash, ":", delay, false, 10.0, 1, 0.0, 30.0, "", "",
                 "", "", "", "", "");
}

// A walk of one of the owning collections; it holds its owner, as the
// typed iterators ask of their users.
using AnyIterator =
    std::variant<Event::Config::EventMap::Iterator, Event::Status::EventMap::Iterator,
                 Event::Status::CounterPluginMap::Iterator,
                 Event::CounterPluginStatus::CounterSourcesMap::Iterator>;
struct Walk {
  Ptr<Qor::Entity> owner;
  AnyIterator it;
};

// A failure that a callback raises on purpose.
struct Seeded : std::runtime_error {
  Seeded() : std::runtime_error("seeded failure") {}
};

// A walk through a generic interface: it holds what the attribute iterator
// holds, and disposes of its container iterator once.
class GenericWalk {
 public:
  using It = Qor::GenericIf::AttributeIteratorConst;
  explicit GenericWalk(It it) : it_(std::move(it)) {}
  GenericWalk(GenericWalk const&) = delete;
  GenericWalk& operator=(GenericWalk const&) = delete;
  ~GenericWalk() { it_.interface->attributeIterator_iterDel(it_); }

  // Reads the member it stands on, and steps.
  void step() {
    if (it_.interface->attributeIterator_nonNull(it_)) {
      it_.interface->attributeIterator_iterKey(it_);
      it_.interface->attributeIterator_iterObj(it_);
    }
    it_.interface->attributeIterator_iterInc(it_);
  }
  std::shared_ptr<GenericWalk> copy() const {
    It copied = it_;
    copied.iterator = it_.interface->attributeIterator_iterClone(it_);
    return std::make_shared<GenericWalk>(std::move(copied));
  }

 private:
  It it_;
};

// Keeps standard error while it lives; what was written is text(). Should
// a sanitizer stop the process meanwhile, the output and the seed are
// written out first.
class QuietStderr {
 public:
  explicit QuietStderr(unsigned seed) : saved_(dup(2)), file_(std::tmpfile()) {
    if (!file_ || saved_ < 0) {  // no room for it: standard error stays as it is
      if (saved_ >= 0) close(saved_);
      saved_ = -1;
      return;
    }
    std::fflush(stderr);
    dup2(fileno(file_), 2);
    current_ = this;
    seed_ = seed;
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(&onDeath);
#endif
  }
  QuietStderr(QuietStderr const&) = delete;
  QuietStderr& operator=(QuietStderr const&) = delete;
  ~QuietStderr() {
    restore();
    current_ = nullptr;
    if (file_) std::fclose(file_);
  }
  std::string text() {
    std::fflush(stderr);
    std::string out;
    if (!file_) return out;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
      out.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  static void onDeath() {
    QuietStderr* const q = current_;
    if (!q) return;
    std::string const text = q->text();
    q->restore();
    std::fprintf(stderr, "%s\ncallback history of seed %u: replay it with CALLBACK_SEED=%u\n",
                 text.c_str(), seed_, seed_);
  }

  int saved_;
  std::FILE* file_;
  static inline QuietStderr* current_ = nullptr;
  static inline unsigned seed_ = 0;
};

class History {
 public:
  explicit History(unsigned seed) : rng_(seed) {}
  ~History() { releaseAll(); }

  void run() {
    build();
    for (int step = 0; step < 40 && !testing::Test::HasFailure(); ++step) topLevelStep();
    checkBindings("at the end of the steps");
    releaseAll();
    checkNothingLeft();
  }

 private:
  // One entity the history knows, watched by a weak notifiee that stands in
  // no list: it loses its notifier exactly when the entity goes.
  struct Known {
    Kind kind;
    Ptr<Notifiee> watcher;
    Qor::Entity* live() const { return watcher->notifier(); }
  };
  struct Actor {
    std::string tag;
    Kind kind;
    Ptr<Notifiee> notifiee;
  };
  struct Interface {
    Kind kind;
    Ptr<Qor::GenericIf> gi;
  };
  struct Heard {
    std::string tag;
    std::string line;
    int depth;
  };
  // Leaves `depth_` as it was, however the callback ends.
  struct Deeper {
    explicit Deeper(int& d) : depth(d) { ++depth; }
    ~Deeper() { --depth; }
    int& depth;
  };

  int pick(int n) { return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  std::string key() { return "k" + std::to_string(pick(5)); }

  // ------------------------------------------------------------ entities

  template <class R>
  Ptr<Notifiee> recorder(std::string const& tag) {
    auto r = Qor::makePtr<R>(&log_, tag);
    r->logsDestruction = true;
    return r;
  }
  Ptr<Notifiee> recorderOf(Kind k, std::string const& tag) {
    switch (k) {
      case Kind::config:
        return recorder<test::ConfigRecorder>(tag);
      case Kind::status:
        return recorder<test::StatusRecorder>(tag);
      case Kind::counterPluginStatus:
        return recorder<test::CounterPluginStatusRecorder>(tag);
      case Kind::trigger:
        return recorder<test::TriggerRecorder>(tag);
      case Kind::eventConfig:
        return recorder<test::EventConfigRecorder>(tag);
      case Kind::eventStatus:
        return recorder<test::EventStatusRecorder>(tag);
    }
    return nullptr;
  }

  bool known(Qor::Entity const* e) const {
    if (!e) return true;
    for (Known const& k : known_)
      if (k.live() == e) return true;
    return false;
  }
  // Files the entity with a watcher of its own, once.
  void learn(Qor::Entity* e, Kind k) {
    if (!e || known(e) || e->qorDestroying()) return;
    Ptr<Notifiee> watcher = recorderOf(k, "w" + std::to_string(made_++));
    watcher->isWeakReferenceIs(true);
    watcher->notifierIs(Ptr<Qor::PtrInterface const>(e));
    known_.push_back({k, std::move(watcher)});
    ++watchers_;
  }
  void learnMembers(Qor::Entity* owner, Kind k) {
    if (k == Kind::config)
      for (auto* m : static_cast<Event::Config*>(owner)->event()) learn(m, Kind::eventConfig);
    if (k == Kind::status) {
      for (auto* m : static_cast<Event::Status*>(owner)->event()) learn(m, Kind::eventStatus);
      for (auto* m : static_cast<Event::Status*>(owner)->counterPlugin())
        learn(m, Kind::counterPluginStatus);
    }
  }
  // A live entity of the kind (any kind when k is null), or null.
  Qor::Entity* anyLive(Kind const* k = nullptr) {
    std::vector<Qor::Entity*> found;
    for (Known const& e : known_)
      if (Qor::Entity* const live = e.live(); live && (!k || e.kind == *k)) found.push_back(live);
    return found.empty() ? nullptr : found[std::size_t(pick(int(found.size())))];
  }
  Kind kindOf(Qor::Entity const* e) const {
    for (Known const& k : known_)
      if (k.live() == e) return k.kind;
    return Kind::trigger;
  }
  void hold(Qor::Entity* e) {
    if (e && !e->qorDestroying()) refs_.emplace_back(e);
  }

  Ptr<Qor::Entity> newRoot(Kind k) {
    std::string const name = "r" + std::to_string(made_++);
    Ptr<Qor::Entity> root;
    switch (k) {
      case Kind::config: {
        auto c = Event::configFactory(name.c_str());
        for (int i = pick(4); i > 0; --i) addHandler(*c, key());
        root = c;
        break;
      }
      case Kind::status: {
        auto s = Event::statusFactory(name.c_str());
        for (int i = pick(4); i > 0; --i) s->eventIs(key().c_str());
        for (int i = pick(3); i > 0; --i) {
          auto p = s->counterPluginIs(key().c_str());
          for (int j = pick(3); j > 0; --j) p->counterSourcesIs(key().c_str());
        }
        root = s;
        break;
      }
      case Kind::counterPluginStatus: {
        auto p = Event::counterPluginStatusFactory(name.c_str());
        for (int i = pick(4); i > 0; --i) p->counterSourcesIs(key().c_str());
        root = p;
        break;
      }
      default:
        root = Event::triggerFactory(name.c_str());
        k = Kind::trigger;
    }
    learn(root.ptr(), k);
    learnMembers(root.ptr(), k);
    return root;
  }

  void build() {
    for (Kind k : {Kind::config, Kind::status, Kind::counterPluginStatus, Kind::trigger})
      refs_.push_back(newRoot(k));
    for (int i = 3 + pick(4); i > 0; --i) newActor();
  }

  // ------------------------------------------------------------ actors

  void newActor() {
    Kind const k = Kind(pick(kinds));
    Qor::Entity* const target = anyLive(&k);
    std::string const tag = "a" + std::to_string(made_++);
    Ptr<Notifiee> n = recorderOf(k, tag);
    auto* const core = dynamic_cast<test::RecorderCore*>(n.ptr());
    core->streamAdapter = chance(15);
    core->hook = [this, tag](std::string const& line) {
      heard_.push_back({tag, line, depth_});
      react(tag);
    };
    bool const weak = chance(60);
    n->isRegisteredNotifieeIs(true);
    n->notifierIs(Ptr<Qor::PtrInterface const>(target));
    if (weak) n->isWeakReferenceIs(true);
    actors_.push_back({tag, k, std::move(n)});
    ++actorsMade_;
  }
  Actor* anyActor() {
    return actors_.empty() ? nullptr : &actors_[std::size_t(pick(int(actors_.size())))];
  }
  Actor* actorTagged(std::string const& tag) {
    for (Actor& a : actors_)
      if (a.tag == tag) return &a;
    return nullptr;
  }
  void disturb(std::string const& tag) { disturbed_.insert(tag); }
  // Releases the world's reference to the actor, after it left the vector.
  void dropActor(Actor* a) {
    if (!a) return;
    disturb(a->tag);
    Ptr<Notifiee> const doomed = std::move(a->notifiee);
    actors_.erase(actors_.begin() + (a - actors_.data()));
  }

  // ------------------------------------------------------------ interfaces

  void newInterface() {
    Qor::Entity* const e = anyLive();
    if (!e || e->qorDestroying()) return;
    Ptr<Qor::GenericIf> gi = Qor::QorType::genericIf(e, false);
    if (!gi) return;
    std::string const tag = "g" + std::to_string(made_++);
    gi->changeHandlerIs(
        [this, tag](Qor::AttributeId, Ptr<Qor::GenericIf const> const&) { react(tag); });
    interfaces_.push_back({kindOf(e), std::move(gi)});
  }
  void actOnInterface() {
    if (interfaces_.empty()) return newInterface();
    std::size_t const at = std::size_t(pick(int(interfaces_.size())));
    Ptr<Qor::GenericIf> const gi = interfaces_[at].gi;
    switch (pick(6)) {
      case 0: {
        Ptr<Qor::GenericIf> const doomed = std::move(interfaces_[at].gi);
        interfaces_.erase(interfaces_.begin() + std::ptrdiff_t(at));
        break;
      }
      case 1:
        gi->hasNotificationActiveIs(!gi->hasNotificationActive());
        break;
      case 2: {
        Kind const k = interfaces_[at].kind;
        Qor::Entity* const other = anyLive(&k);
        if (other && !other->qorDestroying()) gi->notifierIs(Ptr<Qor::PtrInterface const>(other));
        break;
      }
      case 3:
        gi->isWeakReferenceIs(!gi->isWeakReference());
        break;
      case 4:
        if (gi->deferred())
          gi->deliverDeferred();
        else
          gi->deferredIs(true);
        break;
      default:
        newInterface();
    }
  }

  // A walk of a collection through an interface on its owner; it holds the
  // interface alone, so that rebinding the interface or making it weak may
  // leave the walk with the only hold on the owner.
  void newGenericWalk() {
    std::vector<std::size_t> owners;
    for (std::size_t i = 0; i < interfaces_.size(); ++i)
      if (isOwner(interfaces_[i].kind) && interfaces_[i].gi->notifier()) owners.push_back(i);
    if (owners.empty()) return newInterface();
    Interface const& chosen = interfaces_[owners[std::size_t(pick(int(owners.size())))]];
    Qor::AttributeId const id =
        chosen.kind == Kind::config ? Event::Config::eventId
        : chosen.kind == Kind::status
            ? (chance(50) ? Event::Status::eventId : Event::Status::counterPluginId)
            : Event::CounterPluginStatus::counterSourcesId;
    genericWalks_.push_back(std::make_shared<GenericWalk>(chosen.gi->attributeIteratorConst(id)));
  }
  void actOnGenericWalk() {
    if (genericWalks_.empty()) return newGenericWalk();
    std::size_t const at = std::size_t(pick(int(genericWalks_.size())));
    // Its callbacks may drop the walk from the list: work on a hold of it.
    std::shared_ptr<GenericWalk> const w = genericWalks_[at];
    switch (pick(5)) {
      case 0:
        genericWalks_.erase(genericWalks_.begin() + std::ptrdiff_t(at));
        break;
      case 1:
        w->step();
        break;
      case 2:
        for (int i = pick(8); i >= 0; --i) w->step();
        break;
      case 3:
        genericWalks_.push_back(w->copy());
        break;
      default:
        newGenericWalk();
    }
  }

  // ------------------------------------------------------------ iterators

  void newWalk() {
    Kind const k = Kind(pick(3));
    Qor::Entity* const e = anyLive(&k);
    if (!e || e->qorDestroying()) return;
    Ptr<Qor::Entity> owner(e);
    switch (k) {
      case Kind::config:
        walks_.push_back(
            {owner, Event::Config::EventMap::Iterator(&static_cast<Event::Config*>(e)->event())});
        break;
      case Kind::status:
        if (chance(50))
          walks_.push_back(
              {owner, Event::Status::EventMap::Iterator(&static_cast<Event::Status*>(e)->event())});
        else
          walks_.push_back({owner, Event::Status::CounterPluginMap::Iterator(
                                       &static_cast<Event::Status*>(e)->counterPlugin())});
        break;
      default:
        walks_.push_back(
            {owner, Event::CounterPluginStatus::CounterSourcesMap::Iterator(
                        &static_cast<Event::CounterPluginStatus*>(e)->counterSources())});
    }
  }
  void actOnWalk() {
    if (walks_.empty()) return newWalk();
    std::size_t const at = std::size_t(pick(int(walks_.size())));
    switch (pick(4)) {
      case 0: {
        Walk doomed = std::move(walks_[at]);
        walks_.erase(walks_.begin() + std::ptrdiff_t(at));
        break;
      }
      case 1: {  // a step may release the last reference of a member, whose
                 // teardown calls out: the walk steps outside the vector
        Walk w = std::move(walks_[at]);
        walks_.erase(walks_.begin() + std::ptrdiff_t(at));
        std::visit([](auto& it) { it.advance(); }, w.it);
        walks_.push_back(std::move(w));
        break;
      }
      case 2: {  // its callbacks may drop the walk: work on a copy
        Walk w = walks_[at];
        Qor::Entity* const owner = w.owner.ptr();
        std::visit(
            [&](auto& it) {
              using It = std::decay_t<decltype(it)>;
              if constexpr (std::is_same_v<It, Event::Config::EventMap::Iterator>)
                static_cast<Event::Config*>(owner)->eventDel(it);
              else if constexpr (std::is_same_v<It, Event::Status::EventMap::Iterator>)
                static_cast<Event::Status*>(owner)->eventDel(it);
              else if constexpr (std::is_same_v<It, Event::Status::CounterPluginMap::Iterator>)
                static_cast<Event::Status*>(owner)->counterPluginDel(it);
              else
                static_cast<Event::CounterPluginStatus*>(owner)->counterSourcesDel(it);
            },
            w.it);
        break;
      }
      default:
        newWalk();
    }
  }

  // ------------------------------------------------------------ collections

  // Adds or files again a member of a live owner.
  void addMember(Qor::Entity* owner, Kind k, std::string const& key) {
    Ptr<Qor::Entity> const keep(owner);
    // Held: a callback may delete the new member at once.
    Ptr<Qor::Entity> made;
    Kind mk = Kind::eventConfig;
    if (k == Kind::config) {
      addHandler(*static_cast<Event::Config*>(owner), key, 20.0 + pick(3));
      made = static_cast<Event::Config*>(owner)->event(key.c_str());
    } else if (k == Kind::status) {
      auto* const s = static_cast<Event::Status*>(owner);
      if (chance(50)) {
        made = s->eventIs(key.c_str());
        mk = Kind::eventStatus;
      } else {
        made = s->counterPluginIs(key.c_str());
        mk = Kind::counterPluginStatus;
      }
    } else {
      static_cast<Event::CounterPluginStatus*>(owner)->counterSourcesIs(key.c_str());
      return;
    }
    learn(made.ptr(), mk);
    if (chance(50)) hold(made.ptr());
  }
  void deleteMember(Qor::Entity* owner, Kind k, std::string const& key) {
    Ptr<Qor::Entity> const keep(owner);
    if (k == Kind::config)
      static_cast<Event::Config*>(owner)->eventDel(key.c_str());
    else if (k == Kind::status && chance(50))
      static_cast<Event::Status*>(owner)->eventDel(key.c_str());
    else if (k == Kind::status)
      static_cast<Event::Status*>(owner)->counterPluginDel(key.c_str());
    else
      static_cast<Event::CounterPluginStatus*>(owner)->counterSourcesDel(key.c_str());
  }
  void deleteAll(Qor::Entity* owner, Kind k) {
    Ptr<Qor::Entity> const keep(owner);
    if (k == Kind::config) {
      static_cast<Event::Config*>(owner)->eventDelAll();
    } else if (k == Kind::status) {
      static_cast<Event::Status*>(owner)->eventDelAll();
      static_cast<Event::Status*>(owner)->counterPluginDelAll();
    } else {
      static_cast<Event::CounterPluginStatus*>(owner)->counterSourcesDelAll();
    }
  }
  void write(Qor::Entity* e, Kind k) {
    Ptr<Qor::Entity> const keep(e);
    Event::U32 const value = ++written_;
    if (k == Kind::trigger)
      static_cast<Event::Trigger*>(e)->genIdIs(value);
    else if (k == Kind::eventStatus)
      static_cast<Event::EventStatus*>(e)->notificationCountIs(value);
    else if (k == Kind::eventConfig)
      static_cast<Event::EventConfig*>(e)->delayIs(1000.0 + value);  // never a stored value
  }

  // ------------------------------------------------------------ actions

  // What a callback of `self` does, now and then.
  void react(std::string const& self) {
    if (++callbacks_ > 200000) {
      if (budget_ > 0) ADD_FAILURE() << "a walk or a teardown does not end";
      budget_ = 0;
    }
    if (budget_ <= 0 || depth_ >= 3 || !chance(40)) return;
    --budget_;
    Deeper const deeper(depth_);
    // Recorders and change handlers of generic interfaces fail alike.
    if ((self[0] == 'a' || self[0] == 'g') && chance(8)) throw Seeded();
    act(self);
  }

  // One action; `self` is the actor whose callback runs it, or empty.
  void act(std::string const& self) {
    switch (pick(20)) {
      case 0:
      case 1: {  // add or file again
        Kind const k = Kind(pick(3));
        if (Qor::Entity* const o = anyLive(&k)) addMember(o, k, key());
        break;
      }
      case 2: {  // delete
        Kind const k = Kind(pick(3));
        if (Qor::Entity* const o = anyLive(&k)) deleteMember(o, k, key());
        break;
      }
      case 3: {  // delete all
        Kind const k = Kind(pick(3));
        if (Qor::Entity* const o = anyLive(&k)) deleteAll(o, k);
        break;
      }
      case 4: {  // a scalar change
        Qor::Entity* const e = anyLive();
        if (e) write(e, kindOf(e));
        break;
      }
      case 5: {  // rebind to the same entity, another one, or none
        Actor* const a = chance(50) && !self.empty() ? actorTagged(self) : anyActor();
        if (!a) break;
        disturb(a->tag);
        Ptr<Notifiee> const n = a->notifiee;
        int const how = pick(3);
        Qor::Entity* const target = how == 0   ? n->notifier()
                                    : how == 1 ? anyLive(&a->kind)
                                               : nullptr;
        n->notifierIs(Ptr<Qor::PtrInterface const>(target));
        break;
      }
      case 6: {  // weak and strong
        Actor* const a = chance(50) && !self.empty() ? actorTagged(self) : anyActor();
        if (!a) break;
        Ptr<Notifiee> const n = a->notifiee;
        n->isWeakReferenceIs(!n->isWeakReference());
        break;
      }
      case 7: {  // register and unregister, or switch notification
        Actor* const a = chance(50) && !self.empty() ? actorTagged(self) : anyActor();
        if (!a) break;
        disturb(a->tag);
        Ptr<Notifiee> const n = a->notifiee;
        if (chance(70))
          n->isRegisteredNotifieeIs(!n->isRegisteredNotifiee());
        else
          n->hasNotificationActiveIs(!n->hasNotificationActive());
        break;
      }
      case 8: {  // drop a reference of the history's: a root's or a member's
        if (refs_.empty()) break;
        std::size_t const at = std::size_t(pick(int(refs_.size())));
        Ptr<Qor::Entity> const doomed = std::move(refs_[at]);
        refs_.erase(refs_.begin() + std::ptrdiff_t(at));
        break;
      }
      case 16:
      case 17: {  // drop a root: its teardown follows when nobody else holds it
        std::vector<std::size_t> roots;
        for (std::size_t i = 0; i < refs_.size(); ++i)
          if (!refs_[i]->parent()) roots.push_back(i);
        if (roots.empty()) break;
        std::size_t const at = roots[std::size_t(pick(int(roots.size())))];
        Ptr<Qor::Entity> const doomed = std::move(refs_[at]);
        refs_.erase(refs_.begin() + std::ptrdiff_t(at));
        break;
      }
      case 9:  // drop an actor, often the one whose callback this is
        dropActor(chance(50) && !self.empty() ? actorTagged(self) : anyActor());
        break;
      case 10:
        newActor();
        break;
      case 11:
      case 12:
        actOnWalk();
        break;
      case 13:
        actOnInterface();
        break;
      case 18:
      case 19:
        actOnGenericWalk();
        break;
      case 14: {  // hold a member
        Qor::Entity* const e = anyLive();
        hold(e);
        break;
      }
      default: {  // a new root
        refs_.push_back(newRoot(Kind(pick(4) == 3 ? 3 : pick(3))));
        break;
      }
    }
  }

  // ------------------------------------------------------------ top level

  // The tags of the actors in the entity's list, in list order.
  std::vector<std::string> listed(Qor::Entity const& e) const {
    std::vector<std::string> tags;
    for (Notifiee const* n = e.notifieeList().first(); n; n = Qor::NotifieeList::next(n))
      if (auto const* r = dynamic_cast<test::RecorderCore const*>(n)) tags.push_back(r->tag());
    return tags;
  }

  // Runs one dispatching change on e, and checks who heard it: each actor
  // that stood in the list when it began and was left alone meanwhile hears
  // it once, in list order; nobody hears it twice.
  template <class Change>
  void dispatchChecked(Qor::Entity* e, std::string const& line, Change&& change) {
    Ptr<Qor::Entity> const keep(e);
    std::vector<std::string> const before = listed(*e);
    disturbed_.clear();
    std::size_t const from = heard_.size();
    change();
    std::map<std::string, int> times;
    std::vector<std::string> order;
    for (std::size_t i = from; i < heard_.size(); ++i) {
      Heard const& h = heard_[i];
      if (h.depth != 0 || h.line != line) continue;
      ++times[h.tag];
      order.push_back(h.tag);
    }
    std::vector<std::string> expected, got;
    for (std::string const& tag : before)
      if (!disturbed_.count(tag)) expected.push_back(tag);
    for (std::string const& tag : order)
      if (!disturbed_.count(tag) && std::find(before.begin(), before.end(), tag) != before.end())
        got.push_back(tag);
    EXPECT_EQ(got, expected) << line << " on " << e->fullName();
    for (auto const& [tag, n] : times) EXPECT_EQ(n, 1) << tag << " heard " << line;
  }

  void topLevelStep() {
    budget_ = 60;
    depth_ = 0;
    int const what = pick(10);
    Kind const k = Kind(pick(kinds));
    Qor::Entity* const e = anyLive(&k);
    if (what < 4 && e && isOwner(k)) {
      std::string const kk = key();
      if (k == Kind::config) {
        auto* const c = static_cast<Event::Config*>(e);
        bool const present = bool(c->event(kk.c_str()));
        dispatchChecked(e, "onEvent:" + kk, [&] {
          if (present)
            c->eventDel(kk.c_str());
          else
            addMember(e, k, kk);
        });
      } else if (k == Kind::status) {
        auto* const s = static_cast<Event::Status*>(e);
        bool const plugin = chance(50);
        bool const present =
            plugin ? bool(s->counterPlugin(kk.c_str())) : bool(s->event(kk.c_str()));
        dispatchChecked(e, (plugin ? "onCounterPlugin:" : "onEvent:") + kk, [&] {
          if (plugin && present)
            s->counterPluginDel(kk.c_str());
          else if (plugin)
            learn(s->counterPluginIs(kk.c_str()).ptr(), Kind::counterPluginStatus);
          else if (present)
            s->eventDel(kk.c_str());
          else
            learn(s->eventIs(kk.c_str()).ptr(), Kind::eventStatus);
        });
      } else {
        auto* const p = static_cast<Event::CounterPluginStatus*>(e);
        bool const present = bool(p->counterSources(kk.c_str()));
        dispatchChecked(e, "onCounterSources:" + kk, [&] {
          if (present)
            p->counterSourcesDel(kk.c_str());
          else
            p->counterSourcesIs(kk.c_str());
        });
      }
    } else if (what < 6 && e && !isOwner(k)) {
      char const* const line = k == Kind::trigger       ? "onGenId"
                               : k == Kind::eventStatus ? "onNotificationCount"
                                                        : "onDelay";
      dispatchChecked(e, line, [&] { write(e, k); });
    } else {
      act({});
    }
    checkBindings("after a step");
  }

  // ------------------------------------------------------------ checks

  // No notifiee keeps a notifier that is gone, and no member a parent.
  void checkBindings(char const* when) {
    for (Actor const& a : actors_)
      EXPECT_TRUE(known(a.notifiee->notifier()))
          << a.tag << " keeps a notifier that is gone, " << when;
    for (Known const& k : known_) {
      Qor::Entity* const e = k.live();
      if (!e) continue;
      Ptr<Qor::Entity> const parent = e->parent();
      EXPECT_TRUE(known(parent.ptr()))
          << e->name().str() << " keeps a parent that is gone, " << when;
    }
  }

  void releaseAll() {
    budget_ = 0;
    walks_.clear();
    while (!genericWalks_.empty()) {
      std::shared_ptr<GenericWalk> const doomed = std::move(genericWalks_.back());
      genericWalks_.pop_back();
    }
    while (!interfaces_.empty()) {
      Ptr<Qor::GenericIf> const doomed = std::move(interfaces_.back().gi);
      interfaces_.pop_back();
    }
    while (!actors_.empty()) {
      Ptr<Notifiee> const doomed = std::move(actors_.back().notifiee);
      actors_.pop_back();
    }
    while (!refs_.empty()) {
      Ptr<Qor::Entity> const doomed = std::move(refs_.back());
      refs_.pop_back();
    }
  }

  void checkNothingLeft() {
    for (Known const& k : known_)
      if (Qor::Entity* const e = k.live()) ADD_FAILURE() << e->fullName() << " is left";
    known_.clear();
    std::size_t destroyed = 0;
    for (std::string const& line : log_)
      if (line[0] == '~') ++destroyed;
    EXPECT_EQ(destroyed, actorsMade_ + watchers_) << "every notifiee is destroyed";
  }

  std::mt19937 rng_;
  test::Log log_;  // before everything that writes into it
  std::vector<Known> known_;
  std::vector<Ptr<Qor::Entity>> refs_;
  std::vector<Actor> actors_;
  std::vector<Interface> interfaces_;
  std::vector<Walk> walks_;
  std::vector<std::shared_ptr<GenericWalk>> genericWalks_;
  std::vector<Heard> heard_;
  std::set<std::string> disturbed_;
  std::size_t made_ = 0, actorsMade_ = 0, watchers_ = 0, callbacks_ = 0;
  Event::U32 written_ = 0;
  int budget_ = 0;
  int depth_ = 0;
};

TEST(CallbackHistoryTest, SeededCallbacksLeaveTheModelSound) {
  bool const replay = std::getenv("CALLBACK_SEED") != nullptr;
  unsigned const first = fromEnvironment("CALLBACK_SEED", 1);
  unsigned const count = fromEnvironment("CALLBACK_SEEDS", replay ? 1 : defaultSeeds);
  for (unsigned seed = first; seed - first < count; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::string written;
    {
      std::unique_ptr<QuietStderr> const quiet(replay ? nullptr : new QuietStderr(seed));
      try {
        History history(seed);
        history.run();
      } catch (std::exception const& e) {
        ADD_FAILURE() << "raised: " << e.what();
      }
      if (quiet) written = quiet->text();
    }
    // Only reports of failing callbacks, each on a line of its own.
    for (std::size_t at = 0; at < written.size();) {
      std::size_t const end = std::min(written.find('\n', at), written.size());
      std::string const line = written.substr(at, end - at);
      EXPECT_EQ(line.rfind("notification exception: ", 0), 0u) << line;
      at = end + 1;
    }
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "replay it with CALLBACK_SEED=" << seed;
      return;
    }
  }
}

}  // namespace
