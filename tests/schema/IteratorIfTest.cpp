// Walks over the collections and the queue through the generic interfaces: from
// the first member or from a key, across changes, copied and disposed of.
#include "Support.h"

namespace {

using namespace schematest;
using Event::Config;
using Event::CounterSource;
using Event::Plugins;
using Event::Status;
using schematest::PrintTo;
using Iterator = GenericIf::AttributeIteratorConst;

// An attribute iterator that disposes of its container iterator.
class Walk {
 public:
  // The interface is kept by reference, so it must outlive the walk. The iterator passed in now
  // belongs to the walk, and the caller must not dispose of it as well.
  Walk(GenericIf& gi, Iterator it) : gi_(gi), it_(std::move(it)) {}
  // Two walks over one container iterator would both dispose of it. A second walk has to be built
  // on the result of attributeIterator_iterClone instead.
  Walk(Walk const&) = delete;
  Walk& operator=(Walk const&) = delete;
  // Disposal goes through the interface, so tests declare the interface before the walk and let it
  // be destroyed after.
  ~Walk() { gi_.attributeIterator_iterDel(it_); }

  Iterator const& it() const { return it_; }
  bool nonNull() const { return gi_.attributeIterator_nonNull(it_); }
  KeyPtr key() const { return gi_.attributeIterator_iterKey(it_); }
  IfPtr member() const { return gi_.attributeIterator_iterObj(it_); }
  void step() const { gi_.attributeIterator_iterInc(it_); }
  // Each member's key from here to the end, as text.
  std::vector<std::string> rest() const {
    // Uses the walk up: afterwards it stands at the end, and a second call gives an empty list.
    // The member the walk stands on is included.
    std::vector<std::string> keys;
    for (; nonNull(); step()) keys.push_back(key()->strRep().str());
    return keys;
  }

 private:
  GenericIf& gi_;
  Iterator it_;
};

// Returns a temporary built in place in the caller, which is why this works although Walk can be
// neither copied nor moved. Naming the result in a local variable first would not compile.
Walk walkFrom(GenericIf& gi, Qor::AttributeId id) {
  return Walk(gi, gi.attributeIteratorConst(id));
}
Walk walkAt(GenericIf& gi, Qor::AttributeId id, KeyPtr const& key) {
  return Walk(gi, gi.attributeIteratorKeyConst(id, key));
}

// The handler names of a Config in the map's own order.
std::vector<std::string> mapOrder(Config const& config) {
  std::vector<std::string> keys;
  // Reads the map directly and not through the generic interface, so it can serve as the yardstick
  // for the walks. Tests compare with this order because they do not assume that it matches the
  // order of insertion.
  for (auto const* member : config.event()) keys.push_back(member->handlerName().str());
  return keys;
}

Qor::Ptr<Config> configWith(std::initializer_list<char const*> handlers) {
  auto config = Event::configFactory("config");
  for (char const* h : handlers) handler(config, h);
  return config;
}

TEST(IteratorInterface, OverNoMembersStartsAtTheEnd) {
  auto config = Event::configFactory("config");
  auto gi = interfaceOn(config.ptr());
  Walk walk = walkFrom(*gi, Config::eventId);
  EXPECT_EQ(walk.it().attributeId, Config::eventId);
  // The iterator carries the interface that made it along with the attribute id.
  EXPECT_EQ(walk.it().interface.ptr(), gi.ptr());
  EXPECT_FALSE(walk.nonNull());
  EXPECT_EQ(walk.key(), nullptr);
  EXPECT_EQ(walk.member(), nullptr);
  walk.step();  // at the end a step does nothing
  EXPECT_FALSE(walk.nonNull());
}

TEST(IteratorInterface, VisitsTheMembersInMapOrder) {
  auto config = configWith({"h1", "h2", "h3", "h4", "h5", "h6"});
  // Runs once over a mutable and once over a const interface: members take on the constness of the
  // interface, while keys are const in both runs.
  for (bool isConst : {false, true}) {
    auto gi = interfaceOn(config.ptr(), isConst);
    Walk walk = walkFrom(*gi, Config::eventId);
    std::vector<std::string> keys;
    for (; walk.nonNull(); walk.step()) {
      KeyPtr const key = walk.key();
      EXPECT_TRUE(key->isConst()) << "a key is always const";
      IfPtr const member = walk.member();
      auto* const typed = dynamic_cast<Event::EventConfig*>(entityOf(member));
      // Stops the test here on a member of another type, since the next line dereferences the
      // result.
      ASSERT_NE(typed, nullptr);
      EXPECT_EQ(typed->handlerName().str(), textOf(key));
      EXPECT_EQ(member->isConst(), isConst);
      keys.push_back(textOf(key));
    }
    // Comparing the whole list also catches a member that is visited twice or left out.
    EXPECT_EQ(keys, mapOrder(*config));
  }
}

TEST(IteratorInterface, FromAKeyStartsOnExactlyThatMember) {
  auto config = configWith({"h1", "h2", "h3", "h4", "h5", "h6"});
  auto gi = interfaceOn(config.ptr());
  std::vector<std::string> const order = mapOrder(*config);
  // With six handlers and i = 2 the walk must give the four keys order[2] to order[5]; with i = 5
  // it gives just the last one.
  for (std::size_t i = 0; i < order.size(); ++i) {
    Walk walk = walkAt(*gi, Config::eventId, text(order[i].c_str()));
    EXPECT_EQ(walk.rest(), std::vector<std::string>(order.begin() + long(i), order.end()));
  }
  // Members follow some of these in map order; the walk starts on none of them.
  for (char const* absent : {"h", "h0", "h7", "zz"}) {
    Walk walk = walkAt(*gi, Config::eventId, text(absent));
    EXPECT_FALSE(walk.nonNull()) << absent;
  }
}

TEST(IteratorInterface, OverTheQueueFromAnIndex) {
  auto source = Event::counterSourceFactory("source");
  // The indices leave a gap between 4 and 7, so that a start at 5 can show whether a missing index
  // is rounded up to the next record.
  source->counterNamesIs(3, "c");
  source->counterNamesIs(4, "d");
  source->counterNamesIs(7, "g");
  auto gi = interfaceOn(source.ptr(), true);
  Qor::AttributeId const names = CounterSource::counterNamesId;

  Walk all = walkFrom(*gi, names);
  std::vector<std::string> visited;
  for (; all.nonNull(); all.step()) {
    KeyPtr const index = all.key();
    EXPECT_TRUE(index->isConst());
    IfPtr const value = all.member();
    EXPECT_TRUE(value->isConst());
    // Index and value are joined to check both at once: the record at 3 gives "3=c".
    visited.push_back(std::to_string(Qor::valueOf<unsigned int>(*index)) + "=" + textOf(value));
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"3=c", "4=d", "7=g"}));

  // The temporary walk lives until the end of the statement, so its iterator is disposed of after
  // the keys have been collected.
  EXPECT_EQ(walkAt(*gi, names, u32(4)).rest(), (std::vector<std::string>{"4", "7"}));
  EXPECT_FALSE(walkAt(*gi, names, u32(5)).nonNull()) << "not on the record after the index";
  EXPECT_EQ(walkAt(*gi, names, u32(7)).rest(), (std::vector<std::string>{"7"}));
}

TEST(IteratorInterface, EachIdOfStatusWalksItsOwnMap) {
  auto status = Event::statusFactory("status");
  status->eventIs("e1");
  status->counterPluginIs("p1");
  status->counterPluginIs("p2");
  auto gi = interfaceOn(status.ptr());
  EXPECT_EQ(walkFrom(*gi, Status::eventId).rest(), (std::vector<std::string>{"e1"}));
  // Compares the number of keys and not their order, which the map is free to choose.
  EXPECT_EQ(walkFrom(*gi, Status::counterPluginId).rest().size(), 2u);
  Walk plugin = walkAt(*gi, Status::counterPluginId, name("p2"));
  EXPECT_EQ(entityOf(plugin.member())->name(), Qor::Name("p2"));
  EXPECT_EQ(plugin.key()->type(), Qor::Name::_fwkType());
}

// One start that must fail: a fresh owner, the attribute id, the key to start from and the exact
// text of the failure.
struct RefusedStart {
  char const* name;
  std::function<Qor::Ptr<Qor::Entity>()> owner;
  Qor::AttributeId id;
  // Left empty for the cases that pass a null key.
  std::function<KeyPtr()> key;
  std::string expected;
};

class IteratorRefusal : public testing::TestWithParam<RefusedStart> {};

TEST_P(IteratorRefusal, MakesNoIterator) {
  RefusedStart const& c = GetParam();
  auto owner = c.owner();
  auto gi = interfaceOn(owner.ptr());
  // An empty std::function throws when called, so it is tested first and replaced with a null key.
  EXPECT_EQ(failureOf([&] { gi->attributeIteratorKeyConst(c.id, c.key ? c.key() : nullptr); }),
            c.expected);
}

// These factories return the base pointer, so that owners of different classes fit the one
// function type in the tables of cases.
Qor::Ptr<Qor::Entity> aStatus() { return Event::statusFactory("status"); }
Qor::Ptr<Qor::Entity> somePlugins() { return Event::pluginsFactory("plugins"); }
Qor::Ptr<Qor::Entity> aSource() { return Event::counterSourceFactory("source"); }

// The expected text depends on what is wrong. A null key is answered with the name of the key type
// that was wanted, such as "type: handlerName"; a key of the wrong type with the name of the type
// that was passed, such as "type: bool". An id without an iterator is reported as not supported
// even though a key is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, IteratorRefusal,
    testing::Values(
        RefusedStart{"EventWithoutKey", aStatus, Status::eventId, nullptr, "type: handlerName"},
        RefusedStart{"CounterPluginWithoutKey", aStatus, Status::counterPluginId, nullptr,
                     "type: name"},
        RefusedStart{"PluginWithABoolKey", somePlugins, Plugins::pluginId,
                     [] { return Qor::valueIf(true); }, "type: bool"},
        RefusedStart{"QueueWithoutIndex", aSource, CounterSource::counterNamesId, nullptr,
                     "type: qor_index"},
        RefusedStart{"QueueWithATextIndex", aSource, CounterSource::counterNamesId,
                     [] { return text("3"); }, "type: String8"},
        RefusedStart{"QueueMetadata", aSource, CounterSource::counterNamesMetadataId,
                     [] { return u32(0); },
                     "not supported: CounterSource: attribute 258 has no iterator"},
        RefusedStart{"FrameworkId", aStatus, Qor::Entity::isNondestructingId, [] { return u32(0); },
                     "not supported: Status: attribute 6 has no iterator"}),
    [](testing::TestParamInfo<RefusedStart> const& param) {
      // The name becomes part of the test's name, so it must be unique in the table and hold no
      // spaces or punctuation.
      return std::string(param.param.name);
    });

TEST(IteratorInterface, AKeyOfAnEnumerationIsRefusedByItsWrapper) {
  auto plugins = Event::pluginsFactory("plugins");
  auto gi = interfaceOn(plugins.ptr());
  auto const kind = Event::ActionKind::actionKindCli;
  // The key is built from the address of a local, which is declared first and so outlives it.
  KeyPtr const key =
      Event::_fwkType_ActionKind()->genericIf(static_cast<void const*>(&kind), false);
  EXPECT_EQ(failureOf([&] { gi->attributeIteratorKeyConst(Plugins::pluginId, key); }),
            "type: ActionKind");
}

TEST(IteratorInterface, OverThePluginsAnswersThePlugins) {
  auto plugins = Event::pluginsFactory("plugins");
  auto first = Event::eventMgrPluginFactory("p1", nullptr);
  auto second = Event::eventMgrPluginFactory("p2", nullptr);
  plugins->pluginIs(first);
  plugins->pluginIs(second);
  auto gi = interfaceOn(plugins.ptr());
  Walk walk = walkFrom(*gi, Plugins::pluginId);
  // Plain pointers are enough here, because first and second hold the plugins until the end of the
  // test.
  std::vector<Qor::Entity*> seen;
  for (; walk.nonNull(); walk.step()) {
    IfPtr const member = walk.member();
    seen.push_back(entityOf(member));
    EXPECT_EQ(Event::schema::unwrap<Qor::Name>(*walk.key()), seen.back()->name());
  }
  // Must come before the lines that index into the list.
  ASSERT_EQ(seen.size(), 2u);
  // Either order is accepted, since the map decides which plugin comes first.
  EXPECT_TRUE((seen[0] == first.ptr() && seen[1] == second.ptr()) ||
              (seen[0] == second.ptr() && seen[1] == first.ptr()));
}

TEST(IteratorInterface, SurvivesTheDeletionOfItsMember) {
  auto config = configWith({"h1", "h2", "h3", "h4"});
  std::vector<std::string> const order = mapOrder(*config);
  auto gi = interfaceOn(config.ptr());
  // Starts on the second of four members, so there is one before it and two after it when it is
  // deleted.
  Walk walk = walkAt(*gi, Config::eventId, text(order[1].c_str()));
  // Deletes through the same interface that the walk uses, while the walk stands on the member.
  gi->attributeOp({Config::eventId, Op::del}, text(order[1].c_str()), nullptr);
  EXPECT_EQ(config->event().count(), 3u);
  IfPtr const gone = walk.member();
  ASSERT_TRUE(gone) << "the iterator holds its member";
  EXPECT_EQ(dynamic_cast<Event::EventConfig*>(entityOf(gone))->handlerName().str(), order[1]);
  // Steps off a member that is no longer in the map. The walk must land on order[2], leaving
  // order[2] and order[3] to collect.
  walk.step();
  EXPECT_EQ(walk.rest(), std::vector<std::string>(order.begin() + 2, order.end()));
}

TEST(IteratorInterface, SurvivesTheDequeueOfItsRecord) {
  auto source = Event::counterSourceFactory("source");
  for (char const* value : {"a", "b", "c"}) source->counterNamesEnq(value);
  auto gi = interfaceOn(source.ptr());
  Walk walk = walkFrom(*gi, CounterSource::counterNamesId);
  // Takes "a" at index 0 off the queue while the walk stands on it. The walk still answers "a",
  // and one step later the records at 1 and 2 remain.
  gi->attributeOp({CounterSource::counterNamesId, Op::dequeue}, nullptr, nullptr);
  EXPECT_EQ(textOf(walk.member()), "a");
  walk.step();
  EXPECT_EQ(walk.rest(), (std::vector<std::string>{"1", "2"}));
}

// A notifiee of any entity.
struct AnyEntity : Qor::PtrInterface::NotifieeConst {
  // Accepts whatever candidate is an Entity; for another kind of object the dynamic_cast gives
  // null. The const_cast is needed because the candidate arrives const and the signature returns a
  // mutable pointer.
  Qor::Entity* qorNotifierOf(Qor::PtrInterface const* candidate) const override {
    return const_cast<Qor::Entity*>(dynamic_cast<Qor::Entity const*>(candidate));
  }
};

// A walk holds the owner of its collection: whatever becomes of the interface
// that made it, the owner, its map or queue and the walk's place in it stay
// until the walk is disposed of (and its copy too).
TEST(IteratorInterface, AWalkKeepsTheOwnerOfItsCollection) {
  struct Collection {
    char const* name;
    // Each call makes a separate owner with the same three keys, so rebinding to a second one
    // cannot disturb the keys expected from the first.
    std::function<Qor::Ptr<Qor::Entity>()> make;  // a filled owner
    Qor::AttributeId id;
  };
  Collection const collections[] = {
      {"event of Config",
       [] {
         return Qor::Ptr<Qor::Entity>(configWith({"h1", "h2", "h3"}));
       },
       Config::eventId},
      {"counterNames of CounterSource",
       [] {
         auto source = Event::counterSourceFactory("source");
         for (char const* value : {"a", "b", "c"}) source->counterNamesEnq(value);
         return Qor::Ptr<Qor::Entity>(source);
       },
       CounterSource::counterNamesId},
  };
  // One way to make the interface give up its hold on the owner, applied in the middle of a walk.
  struct Loosening {
    char const* name;
    std::function<void(GenericIf&, Collection const&)> apply;
  };
  Loosening const loosenings[] = {
      {"rebound to another entity",
       [](GenericIf& gi, Collection const& c) { gi.notifierIs(c.make()); }},
      {"rebound to none", [](GenericIf& gi, Collection const&) { gi.notifierIs(nullptr); }},
      {"made weak", [](GenericIf& gi, Collection const&) { gi.isWeakReferenceIs(true); }},
  };
  for (Collection const& c : collections) {
    for (Loosening const& loosening : loosenings) {
      SCOPED_TRACE(std::string(c.name) + ", " + loosening.name);
      Qor::Ptr<Qor::Entity> owner = c.make();
      auto gi = interfaceOn(owner.ptr());
      // The walk used here is a temporary and is gone after this statement, so it does not hold
      // the owner during the checks below.
      std::vector<std::string> const all = walkFrom(*gi, c.id).rest();
      ASSERT_EQ(all.size(), 3u);
      // Tells when the owner goes: a weak notifiee then has no notifier.
      auto watcher = Qor::makePtr<AnyEntity>();
      watcher->notifierIs(owner);
      // Without this the watcher would itself keep the owner alive, and the last check of the loop
      // would fail.
      watcher->isWeakReferenceIs(true);
      ASSERT_EQ(watcher->notifier(), owner.ptr());
      owner = nullptr;  // the interface holds the only reference

      // Kept on the heap so that the test can dispose of the walk at a chosen moment, before its
      // copy.
      auto walk = std::make_unique<Walk>(*gi, gi->attributeIteratorConst(c.id));
      std::vector<std::string> visited{walk->key()->strRep().str()};
      Iterator copied = walk->it();
      // Copying the struct takes over the interface and the attribute id but shares the container
      // iterator. It is replaced with a clone so that each walk disposes of its own.
      copied.iterator = gi->attributeIterator_iterClone(walk->it());
      auto copy = std::make_unique<Walk>(*gi, copied);
      // From here on the two walks are what keeps the owner alive.
      loosening.apply(*gi, c);
      EXPECT_NE(watcher->notifier(), nullptr) << "the walk holds the owner";
      walk->step();
      // The first key was read before the interface let go. For the queue, "0" is already in the
      // list and the step leaves "1" and "2" to be added.
      for (std::string& key : walk->rest()) visited.push_back(std::move(key));
      EXPECT_EQ(visited, all);
      walk.reset();
      ASSERT_NE(watcher->notifier(), nullptr) << "its copy still holds the owner";
      // The copy was made on the first member and has not moved, so it still gives the complete
      // list.
      EXPECT_EQ(copy->rest(), all);
      copy.reset();
      EXPECT_EQ(watcher->notifier(), nullptr) << "the last walk let the owner go";
    }
  }
}

// Dequeuing the record the walk stands on before every step, with indices
// that run across the wrap and without: the walk visits each record.
TEST(IteratorInterface, SurvivesADequeueBeforeEveryStep) {
  // From 0xfffffffe the four records get the indices 0xfffffffe, 0xffffffff, 0 and 1, so a walk
  // that simply compared indices by size would go wrong after the second.
  for (std::uint32_t start : {0u, 0xfffffffeu}) {
    SCOPED_TRACE(start);
    auto source = Event::counterSourceFactory("source");
    // Must be set before the first value is enqueued, as it decides where the indices begin.
    source->counterNamesMetadataIs({start, start});
    for (char const* value : {"a", "b", "c", "d"}) source->counterNamesEnq(value);
    auto gi = interfaceOn(source.ptr());
    Walk walk = walkFrom(*gi, CounterSource::counterNamesId);
    std::vector<std::string> seen;
    for (; walk.nonNull(); walk.step()) {
      seen.push_back(textOf(walk.member()));
      // The member is read first, then its record is removed, so every step of the loop leaves
      // from a record that the queue no longer has. After "d" the queue is empty and the step must
      // reach the end.
      gi->attributeOp({CounterSource::counterNamesId, Op::dequeue}, nullptr, nullptr);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(source->counterNames().count(), 0u);
  }
}

// A walk made while the owner is torn down cannot hold it: it starts at the
// end, and it and its copy stay usable once the owner is gone.
TEST(IteratorInterface, AWalkMadeDuringItsOwnersTeardownStartsAtTheEnd) {
  // Passes each report about an event on to a function that the test sets, which lets the test act
  // in the middle of the teardown.
  struct Walker : Config::Notifiee {
    std::function<void()> onMember;
    void onEvent(Qor::String8) override { onMember(); }
  };
  auto config = configWith({"h1", "h2", "h3"});
  auto gi = interfaceOn(config.ptr());
  // The interface must not hold the owner, or dropping the reference below would not start the
  // teardown.
  gi->isWeakReferenceIs(true);
  // Declared after the interface and so destroyed before it, as disposal needs the interface.
  std::unique_ptr<Walk> walk, copy;
  bool startedOnAMember = false;
  auto walker = Qor::makePtr<Walker>();
  walker->onMember = [&] {
    // The teardown may report several members; the walk and its copy are made on the first report.
    if (walk) return;
    walk = std::make_unique<Walk>(*gi, gi->attributeIteratorConst(Config::eventId));
    // Recorded now and checked after the teardown, when the answer could no longer be taken from
    // this moment.
    startedOnAMember = walk->nonNull();
    Iterator copied = walk->it();
    copied.iterator = gi->attributeIterator_iterClone(walk->it());
    copy = std::make_unique<Walk>(*gi, copied);
  };
  walker->isRegisteredNotifieeIs(true);
  walker->notifierIs(config);
  // The walker too has to give up its hold on the owner before the last reference is dropped.
  walker->isWeakReferenceIs(true);
  // Drops the last reference. The reports arrive during this assignment, so the walk exists when
  // it returns.
  config = nullptr;
  ASSERT_TRUE(walk) << "the teardown reported its members";
  EXPECT_FALSE(startedOnAMember);
  EXPECT_EQ(gi->notifier(), nullptr) << "the owner is gone";
  // A step at the end must stay harmless even with no owner behind the interface.
  walk->step();
  EXPECT_TRUE(walk->rest().empty());
  EXPECT_TRUE(copy->rest().empty());
}

TEST(IteratorInterface, ACopyMovesOnItsOwn) {
  auto config = configWith({"h1", "h2", "h3"});
  std::vector<std::string> const order = mapOrder(*config);
  auto gi = interfaceOn(config.ptr());
  auto first = std::make_unique<Walk>(*gi, gi->attributeIteratorConst(Config::eventId));
  Iterator copied = first->it();
  copied.iterator = gi->attributeIterator_iterClone(first->it());
  // If both shared one container iterator, stepping the first walk would move the copy as well and
  // both would dispose of it.
  ASSERT_NE(copied.iterator, first->it().iterator);
  Walk copy(*gi, copied);
  first->step();
  first->step();
  EXPECT_EQ(textOf(first->key()), order[2]);
  EXPECT_EQ(textOf(copy.key()), order[0]);
  // Disposing of the walk that was copied must leave its copy usable.
  first.reset();
  // Deletes the member on which the copy stands. The copy still answers it, and after one step it
  // gives order[1] and order[2].
  config->eventDel(order[0]);
  EXPECT_EQ(dynamic_cast<Event::EventConfig*>(entityOf(copy.member()))->handlerName().str(),
            order[0]);
  copy.step();
  EXPECT_EQ(copy.rest(), std::vector<std::string>(order.begin() + 1, order.end()));
}

TEST(IteratorInterface, DisposingOnAConstInterfaceChangesNothing) {
  auto config = configWith({"h1", "h2"});
  auto gi = interfaceOn(config.ptr(), true);
  unsigned int const version = config->event().version();
  // Attached after the handlers were added, so what it reports can come only from the iterator
  // calls below.
  Listener listener(config.ptr());
  // A bare iterator and not a Walk, because the test looks at the result of the disposal itself
  // and a Walk would dispose a second time.
  Iterator it = gi->attributeIteratorConst(Config::eventId);
  EXPECT_EQ(gi->attributeIterator_iterDel(it), nullptr);
  EXPECT_EQ(config->event().count(), 2u);
  EXPECT_EQ(config->event().version(), version);
  EXPECT_TRUE(listener.reports().empty());
}

// Ids that an interface does not walk go to the layer's base, which has no
// iterator for any attribute; so do all ids of the classes without collections.
struct NotWalked {
  char const* name;
  std::function<Qor::Ptr<Qor::Entity>()> owner;
  Qor::AttributeId id;
};

class IteratorOfTheBase : public testing::TestWithParam<NotWalked> {};

TEST_P(IteratorOfTheBase, EveryOperationGoesToTheBase) {
  NotWalked const& c = GetParam();
  auto owner = c.owner();
  auto gi = interfaceOn(owner.ptr());
  // Built from the interface's type and the id; for the isNondestructing id of Status it reads
  // "not supported: Status: attribute 6 has no iterator".
  std::string const refusal = "not supported: " + gi->type()->name().str() + ": attribute " +
                              std::to_string(c.id) + " has no iterator";
  // Made by hand, with no container iterator behind it, as the interface makes none for this id.
  // Each call has to refuse on the id alone. It is not wrapped in a Walk, whose destructor would
  // make the very disposal call that is expected to fail.
  Iterator const foreign{KeyPtr(gi.ptr()), c.id, nullptr};
  EXPECT_EQ(failureOf([&] { gi->attributeIteratorConst(c.id); }), refusal);
  EXPECT_EQ(failureOf([&] { gi->attributeIteratorKeyConst(c.id, u32(0)); }), refusal);
  EXPECT_EQ(failureOf([&] { gi->attributeIterator_nonNull(foreign); }), refusal);
  EXPECT_EQ(failureOf([&] { gi->attributeIterator_iterInc(foreign); }), refusal);
  EXPECT_EQ(failureOf([&] { gi->attributeIterator_iterKey(foreign); }), refusal);
  EXPECT_EQ(failureOf([&] { gi->attributeIterator_iterObj(foreign); }), refusal);
  // The cast makes the call go through a const interface, which must refuse with the same text.
  EXPECT_EQ(
      failureOf([&] { static_cast<GenericIf const&>(*gi).attributeIterator_iterObj(foreign); }),
      refusal);
  EXPECT_EQ(failureOf([&] { gi->attributeIterator_iterClone(foreign); }), refusal);
  EXPECT_EQ(failureOf([&] { gi->attributeIterator_iterDel(foreign); }), refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IteratorOfTheBase,
    testing::Values(NotWalked{"ConfigDefault", [] { return Event::configFactory("c"); },
                              Config::defaultDelayId},
                    NotWalked{"StatusFrameworkId", aStatus, Qor::Entity::isNondestructingId},
                    NotWalked{"PluginsNextId", somePlugins, 259},
                    NotWalked{"SourceMetadata", aSource, CounterSource::counterNamesMetadataId},
                    NotWalked{"CounterSourcesFrameworkId",
                              [] { return Event::counterPluginStatusFactory("c"); },
                              Qor::Entity::isNondestructingId},
                    NotWalked{"TriggerGeneration", [] { return Event::triggerFactory("t"); }, 258},
                    NotWalked{"PluginCounterStatus",
                              [] { return Event::eventMgrPluginFactory("p", nullptr); }, 258},
                    NotWalked{"HandlerCollectionId",
                              [] {
                                // Returns the handler, not the config: the interface under test is
                                // that of the member class.
                                auto c = Event::configFactory("c");
                                return Qor::Ptr<Qor::Entity>(handler(c, "h"));
                              },
                              258}),
    [](testing::TestParamInfo<NotWalked> const& param) { return std::string(param.param.name); });

TEST(IteratorInterface, WithoutEntityStartsAtTheEnd) {
  // An interface bound to no entity, an id that it walks, a key of the right type, and the name
  // that the refusal of a null key must contain.
  struct Case {
    std::function<IfPtr()> make;
    Qor::AttributeId id;
    std::function<IfPtr()> key;
    char const* keyName;
  };
  for (Case const& c :
       {Case{unbound<Config>, Config::eventId, [] { return text("k"); }, "handlerName"},
        Case{unbound<Status>, Status::counterPluginId, [] { return name("k"); }, "name"},
        Case{unbound<Plugins>, Plugins::pluginId, [] { return name("k"); }, "name"},
        Case{unbound<Event::CounterPluginStatus>, 258, [] { return name("k"); }, "name"},
        Case{unbound<CounterSource>, CounterSource::counterNamesId, [] { return u32(0); },
             "qor_index"}}) {
    auto gi = c.make();
    EXPECT_FALSE(walkFrom(*gi, c.id).nonNull()) << gi->type()->name();
    // A valid key makes no difference: without an entity the walk starts at the end and does not
    // fail.
    EXPECT_FALSE(walkAt(*gi, c.id, c.key()).nonNull()) << gi->type()->name();
    // A null key is refused even here, where there is nothing to search; for Config the text is
    // "type: handlerName".
    EXPECT_EQ(failureOf([&] { gi->attributeIteratorKeyConst(c.id, nullptr); }),
              std::string("type: ") + c.keyName)
        << "the key is looked at all the same";
  }
}

}  // namespace
