// The owning collections of Config, Status and CounterPluginStatus, and the
// keyed map that holds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Recorder.h"
#include "Settings.h"

namespace {

using test::Hold;
using test::listen;
using test::Log;
using Keys = std::vector<std::string>;
using EventMap = Event::Config::EventMap;

// The keys in the order the map's iterator gives them.
template <class Map>
Keys walk(Map const& map) {
  // Needs only an IteratorConst and members with fwkKey(), so it serves maps of different member
  // types. The iterator tests true while it stands on a member, and an empty map gives an empty
  // list.
  Keys keys;
  for (typename Map::IteratorConst it(&map); it; it.advance()) keys.push_back(it->fwkKey().str());
  return keys;
}

// Map order worked out from its definition: reversed hash, then key.
Keys mapOrder(Keys keys) {
  // The pair compares by reversed hash first, and the key text decides only between equal hashes.
  // Without the second part, keys with the same hash would have no defined order here.
  auto const rank = [](std::string const& k) {
    return std::make_pair(EventMap::reversedHash(Qor::String8(k)), k);
  };
  std::sort(keys.begin(), keys.end(),
            [&](std::string const& a, std::string const& b) { return rank(a) < rank(b); });
  return keys;
}

// The names run from handler0 to handler(n-1) and are distinct, so a map filled from them holds
// exactly n members.
Keys manyKeys(int n) {
  Keys keys;
  for (int i = 0; i < n; ++i) keys.push_back(test::cat("handler", std::to_string(i)));
  return keys;
}

TEST(ConfigEventTest, CreatingAMemberNotifiesTheCollectionOnce) {
  Log log;
  auto config = Event::configFactory("config");
  auto r = listen<test::ConfigRecorder>(config.ptr(), log);
  test::Settings s;
  s.triggerType = Event::TriggerType::onIntf;
  s.intfName = "eth1";
  s.delay = 2;
  s.vrfName = "red";

  Qor::Ptr<Event::EventConfig> const h1 = test::eventIs(*config, "h1", s);
  // One line, although four settings were given: the recorder listens to the config, which reports
  // that the collection changed at h1, not the values written to the member.
  EXPECT_EQ(log, (Log{"onEvent:h1"}));
  EXPECT_EQ(config->event().count(), 1u);
  EXPECT_EQ(config->event().version(), 1u);
  EXPECT_EQ(h1->parent().ptr(), config.ptr());
  // The id names the collection within its type of owner and is not unique across types: Status's
  // events and a plug-in status's counter sources also carry 258.
  EXPECT_EQ(h1->parentAttrId(), 258u);
  EXPECT_EQ(h1->name(), Qor::Name("h1"));
  EXPECT_EQ(h1->handlerName(), Qor::String8("h1"));
  EXPECT_EQ(h1->triggerType(), Event::TriggerType::onIntf);
  EXPECT_EQ(h1->intfName(), Qor::String8("eth1"));
  EXPECT_EQ(h1->delay(), 2.0);
  EXPECT_EQ(h1->vrfName(), Qor::String8("red"));
  // Both forms of lookup must find the same object. The call on the config gives a counted
  // pointer, while the index on the map compares with a raw one; the temporaries are gone before
  // the references are counted below.
  EXPECT_EQ(config->event("h1"), h1);
  EXPECT_EQ(config->event()[Qor::String8("h1")], h1.ptr());
  // The map holds one reference, the test the other.
  EXPECT_EQ(h1->references(), 2u);
}

TEST(ConfigEventTest, UpdatingWritesOnlyTheSettingsThatDiffer) {
  Log log;
  auto config = Event::configFactory("config");
  test::Settings s;
  auto const h1 = test::eventIs(*config, "h1", s);
  // Both recorders are attached after h1 was created, so the creation is not in the log and
  // whatever appears comes from the updates that follow. They share one log, and the prefixes tell
  // them apart.
  auto onConfig = listen<test::ConfigRecorder>(config.ptr(), log, "config");
  auto onMember = listen<test::EventConfigRecorder>(h1.ptr(), log, "member");
  auto const version = config->event().version();

  // With equal settings the call is a plain lookup: it returns the same object and neither the
  // member nor the collection notifies.
  EXPECT_EQ(test::eventIs(*config, "h1", s), h1);
  EXPECT_EQ(log, Log{});

  s.vrfName = "blue";  // set before the other in the call, but later by id
  s.operstatus = true;
  EXPECT_EQ(test::eventIs(*config, "h1", s), h1);
  // Only the two changed settings are reported, in the order of their ids. No config line appears,
  // because the set of keys did not change.
  EXPECT_EQ(log, (Log{"member.onOperstatus", "member.onVrfName"}));
  EXPECT_EQ(h1->vrfName(), Qor::String8("blue"));
  EXPECT_TRUE(h1->operstatus());
  // The collection's version follows insertions and removals, not edits of a member, so it cannot
  // be used to notice a changed setting.
  EXPECT_EQ(config->event().version(), version);
  EXPECT_EQ(config->event().count(), 1u);
}

// Make operations assume a new key: a present one is refused and nothing
// changes.
TEST(OwningCollectionTest, MakingAPresentKeyRaisesNameInUse) {
  auto config = Event::configFactory("config");
  auto const h1 = test::newEvent(*config, "h1");
  EXPECT_THROW(test::newEvent(*config, "h1"), Qor::NameInUseException);
  EXPECT_EQ(config->event().count(), 1u);
  // The one successful insertion brought the version to 1. The refused call must leave it there,
  // which shows that the key is checked before the map is touched.
  EXPECT_EQ(config->event().version(), 1u);
  EXPECT_EQ(config->event("h1"), h1);

  auto status = Event::statusFactory("status");
  auto const e = status->newEvent("e");
  auto const p = status->newCounterPlugin("p");
  EXPECT_THROW(status->newEvent("e"), Qor::NameInUseException);
  EXPECT_THROW(status->newCounterPlugin("p"), Qor::NameInUseException);
  EXPECT_EQ(status->event("e"), e);
  EXPECT_EQ(status->counterPlugin("p"), p);
  EXPECT_EQ(status->event().count(), 1u);
  EXPECT_EQ(status->counterPlugin().count(), 1u);

  // The plug-in status is itself an owner, one level down, and its collection must follow the same
  // rule.
  auto const source = p->newCounterSources("src");
  EXPECT_THROW(p->newCounterSources("src"), Qor::NameInUseException);
  EXPECT_EQ(p->counterSources("src"), source);
  EXPECT_EQ(p->counterSources().count(), 1u);
}

// Making a member links it to its parent but leaves the listeners silent, unlike eventIs. A caller
// who wants them told has to do so separately, for example through eventNotify.
TEST(OwningCollectionTest, MakeDoesNotNotify) {
  Log log;
  auto status = Event::statusFactory("status");
  auto r = listen<test::StatusRecorder>(status.ptr(), log);
  auto const e = status->newEvent("e");
  EXPECT_EQ(e->parent().ptr(), status.ptr());
  EXPECT_EQ(log, Log{});
}

// The get-or-create collections, each with its id and callback.
TEST(OwningCollectionTest, GetOrCreateNotifiesOnlyACreation) {
  Log log;
  auto status = Event::statusFactory("status");
  auto onStatus = listen<test::StatusRecorder>(status.ptr(), log, "status");

  // Status owns two collections, and the ids 258 and 259 tell a member which of them it belongs
  // to, since the parent pointer is the same for both.
  Qor::Ptr<Event::EventStatus> const e = status->eventIs("e1");
  EXPECT_EQ(e->parentAttrId(), 258u);
  EXPECT_EQ(e->name(), Qor::Name("e1"));
  EXPECT_EQ(e->handlerName(), Qor::String8("e1"));
  Qor::Ptr<Event::CounterPluginStatus> const p = status->counterPluginIs("p1");
  EXPECT_EQ(p->parentAttrId(), 259u);
  EXPECT_EQ(p->parent().ptr(), status.ptr());
  EXPECT_EQ(log, (Log{"status.onEvent:e1", "status.onCounterPlugin:p1"}));

  // The second call for a present key returns the same object with no callback, and both versions
  // stay at 1.
  log.clear();
  EXPECT_EQ(status->eventIs("e1"), e);
  EXPECT_EQ(status->counterPluginIs("p1"), p);
  EXPECT_EQ(log, Log{});
  EXPECT_EQ(status->event().version(), 1u);
  EXPECT_EQ(status->counterPlugin().version(), 1u);

  // Sources are reported by the plug-in status that owns them and not by the status above it: the
  // status recorder is still attached to the same log and adds no line.
  auto onPlugin = listen<test::CounterPluginStatusRecorder>(p.ptr(), log, "plugin");
  Qor::Ptr<Event::CounterSource> const s = p->counterSourcesIs("s1");
  EXPECT_EQ(s->parentAttrId(), 258u);
  EXPECT_EQ(s->parent().ptr(), p.ptr());
  EXPECT_EQ(p->counterSourcesIs("s1"), s);
  EXPECT_EQ(log, (Log{"plugin.onCounterSources:s1"}));
}

TEST(OwningCollectionTest, DeletingByKey) {
  Log log;
  auto config = Event::configFactory("config");
  auto const h1 = test::eventIs(*config, "h1");
  auto r = listen<test::ConfigRecorder>(config.ptr(), log);
  auto const version = config->event().version();

  // Deleting an absent key is no error. It returns null, calls nobody and leaves the version
  // alone.
  EXPECT_EQ(config->eventDel("absent"), nullptr);
  EXPECT_EQ(log, Log{});
  EXPECT_EQ(config->event().version(), version);

  EXPECT_EQ(config->eventDel("h1"), h1);
  // A removal gives the same callback as a creation. A listener has to look the key up to learn
  // which of the two happened.
  EXPECT_EQ(log, (Log{"onEvent:h1"}));
  EXPECT_EQ(h1->parent(), nullptr);
  // Removal clears the parent but not the id, so a detached member still tells which collection it
  // came from. Code that asks whether a member is owned must therefore test the parent.
  EXPECT_EQ(h1->parentAttrId(), 258u);
  // The map has given up its reference and the returned pointer was a temporary, so only h1 is
  // left.
  EXPECT_EQ(h1->references(), 1u);
  EXPECT_EQ(config->event().count(), 0u);
  EXPECT_NE(config->event().version(), version);
  EXPECT_EQ(config->event("h1"), nullptr);

  // The same for a collection keyed by name.
  auto status = Event::statusFactory("status");
  auto const p = status->counterPluginIs("p");
  auto s = listen<test::StatusRecorder>(status.ptr(), log, "status");
  // Drops the onEvent:h1 line left by the config above, so that the log below holds only what the
  // status reports.
  log.clear();
  EXPECT_EQ(status->counterPluginDel("p"), p);
  EXPECT_EQ(status->counterPluginDel("p"), nullptr);
  EXPECT_EQ(log, (Log{"status.onCounterPlugin:p"}));
  EXPECT_EQ(p->parent(), nullptr);
  EXPECT_EQ(p->parentAttrId(), 259u);
}

TEST(OwningCollectionTest, DeletingThroughAnIterator) {
  Log log;
  auto config = Event::configFactory("config");
  // Sorting into map order first lets the test say "middle" and "next" by index: keys[1] has one
  // member on either side whatever the hashes are.
  Keys const keys = mapOrder({"a", "b", "c"});
  for (std::string const& k : keys) test::eventIs(*config, k);
  auto r = listen<test::ConfigRecorder>(config.ptr(), log);

  // The start key need not be present. The iterator begins at the place where it would be, and the
  // loop takes it from there to the end.
  EventMap::Iterator end(&config->event(), Qor::String8("zzz"));
  while (!end.done()) end.advance();
  EXPECT_EQ(config->eventDel(end), nullptr);
  // An iterator without a map is accepted like one at the end: both give null and no callback.
  EventMap::Iterator none;
  EXPECT_EQ(config->eventDel(none), nullptr);
  EXPECT_EQ(log, Log{});

  // The iterator stays on the removed member and then goes on after it.
  EventMap::Iterator it(&config->event(), Qor::String8(keys[1]));
  Qor::Ptr<Event::EventConfig> const removed = config->eventDel(it);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->handlerName().str(), keys[1]);
  EXPECT_EQ(it.ptr(), removed.ptr());
  EXPECT_EQ(removed->parent(), nullptr);
  EXPECT_EQ(log, (Log{test::cat("onEvent:", keys[1])}));
  // The iterator still refers to the removed member and finds its place from that member's key, so
  // the step lands on keys[2] and skips nothing.
  it.advance();
  ASSERT_FALSE(it.done());
  EXPECT_EQ(it->handlerName().str(), keys[2]);
  EXPECT_EQ(walk(config->event()), (Keys{keys[0], keys[2]}));
}

TEST(OwningCollectionTest, DeletingAllGoesInMapOrderWithOneCallbackEach) {
  Log log;
  auto config = Event::configFactory("config");
  auto r = listen<test::ConfigRecorder>(config.ptr(), log);
  // On an empty collection there is nothing to report, and the log stays empty.
  config->eventDelAll();
  EXPECT_EQ(log, Log{});

  Keys const keys = manyKeys(12);
  // These references keep the members alive after the map lets go of them, so that their cleared
  // parents can be checked at the end.
  std::vector<Qor::Ptr<Event::EventConfig>> members;
  // newEvent is silent, so the log needs no clearing before the deletion and its twelve lines all
  // come from eventDelAll.
  for (std::string const& k : keys) members.push_back(test::newEvent(*config, k));
  config->eventDelAll();
  Log expected;
  for (std::string const& k : mapOrder(keys)) expected.push_back(test::cat("onEvent:", k));
  EXPECT_EQ(log, expected);
  EXPECT_EQ(config->event().count(), 0u);
  for (auto const& m : members) EXPECT_EQ(m->parent(), nullptr);
}

// A callback during the delete-all removes the next member itself and adds
// members before and after the walk's position: the removed one is heard
// once, the one after is deleted too, the one before stays.
TEST(OwningCollectionTest, DeletingAllCopesWithChangesFromCallbacks) {
  Log log;
  auto config = Event::configFactory("config");
  // Only keys[1] to keys[4] go in now. keys[0] and keys[5] are kept back so that the callback can
  // add one on each side of the walk.
  Keys const keys = mapOrder(manyKeys(6));
  for (int i = 1; i < 5; ++i) test::eventIs(*config, keys[i]);
  auto r = listen<test::ConfigRecorder>(config.ptr(), log);
  bool done = false;
  r->hook = [&](std::string const& line) {
    if (done || line != test::cat("onEvent:", keys[1])) return;
    // Set before the changes below, because each of them notifies the same recorder and enters
    // this hook again while the outer call is still running.
    done = true;
    config->eventDel(keys[2]);
    test::eventIs(*config, keys[0]);
    test::eventIs(*config, keys[5]);
  };
  config->eventDelAll();
  // The walk deletes keys[1]. Inside that callback come the removal of keys[2] and the creation of
  // keys[0] and keys[5]; then the walk goes on with keys[3], keys[4] and keys[5]. So keys[5] is
  // heard twice, once created and once deleted.
  EXPECT_EQ(log, (Log{test::cat("onEvent:", keys[1]), test::cat("onEvent:", keys[2]),
                      test::cat("onEvent:", keys[0]), test::cat("onEvent:", keys[5]),
                      test::cat("onEvent:", keys[3]), test::cat("onEvent:", keys[4]),
                      test::cat("onEvent:", keys[5])}));
  EXPECT_EQ(walk(config->event()), (Keys{keys[0]}));
}

// A callback that throws stops neither the change nor the other listeners. The recorder that threw
// is told the id of the collection, and then the next recorder gets its turn.
TEST(OwningCollectionTest, AFailingCallbackIsReportedWithTheCollectionsId) {
  Log log;
  auto status = Event::statusFactory("status");
  auto a = listen<test::StatusRecorder>(status.ptr(), log, "a");
  auto b = listen<test::StatusRecorder>(status.ptr(), log, "b");
  a->hook = [](std::string const&) { throw std::runtime_error("x"); };
  status->eventIs("e");
  status->counterPluginIs("p");
  EXPECT_EQ(log, (Log{"a.onEvent:e", "a.exception:258", "b.onEvent:e", "a.onCounterPlugin:p",
                      "a.exception:259", "b.onCounterPlugin:p"}));

  log.clear();
  auto config = Event::configFactory("config");
  auto c = listen<test::ConfigRecorder>(config.ptr(), log, "c");
  auto d = listen<test::ConfigRecorder>(config.ptr(), log, "d");
  // An int is thrown here, so the guard around a callback has to catch more than types derived
  // from std::exception.
  c->hook = [](std::string const&) { throw 1; };
  // The config has no member k. Notification takes just the key and does not check that it is
  // present.
  config->eventNotify("k");
  EXPECT_EQ(log, (Log{"c.onEvent:k", "c.exception:258", "d.onEvent:k"}));
}

// A member's callback deletes that member from its owner while eventIs
// updates it: the update goes on on the removed member.
TEST(OwningCollectionTest, ACallbackMayDeleteTheMemberBeingUpdated) {
  Log log;
  auto config = Event::configFactory("config");
  test::eventIs(*config, "h1");
  auto onConfig = listen<test::ConfigRecorder>(config.ptr(), log, "config");
  // A weak hold adds no reference to the member. Once the hook has deleted it from the map, the
  // reference held by the running update is what keeps it alive.
  auto onMember =
      listen<test::EventConfigRecorder>(config->event("h1").ptr(), log, "member", Hold::weak);
  onMember->hook = [&](std::string const& line) {
    if (line == "onIp") config->eventDel("h1");
  };
  test::Settings s;
  s.ip = true;
  s.command = "run";
  Qor::Ptr<Event::EventConfig> const h1 = test::eventIs(*config, "h1", s);
  // The removal is reported in the middle, between the two settings, because it runs inside the
  // onIp callback. The remaining setting is still written and reported.
  EXPECT_EQ(log, (Log{"member.onIp", "config.onEvent:h1", "member.onCommand"}));
  EXPECT_EQ(h1->command(), Qor::String8("run"));
  // Finishing the update does not put the member back: it is returned to the caller detached, and
  // the collection stays empty.
  EXPECT_EQ(h1->parent(), nullptr);
  EXPECT_EQ(config->event().count(), 0u);
}

// Removed with only weak notifiees, a member goes in the middle of its own
// dispatch; the dispatch ends safely.
TEST(OwningCollectionTest, AMemberMayGoWhileItNotifies) {
  Log log;
  auto config = Event::configFactory("config");
  // A raw pointer on purpose: the map has the only lasting reference, so eventDel in the hook
  // drops the last one. The pointer must not be used after delayIs returns.
  Event::EventConfig* const raw = test::eventIs(*config, "h1").ptr();
  auto a = listen<test::EventConfigRecorder>(raw, log, "a", Hold::weak);
  auto b = listen<test::EventConfigRecorder>(raw, log, "b", Hold::weak);
  a->hook = [&](std::string const& line) {
    if (line == "onDelay") config->eventDel("h1");
  };
  raw->delayIs(1);
  // The deletion inside a's onDelay first tells both recorders that the references are gone; then
  // the outer dispatch resumes and still reaches b. A listener can therefore get an ordinary
  // callback after onZeroReferences.
  EXPECT_EQ(log, (Log{"a.onDelay", "a.onZeroReferences", "b.onZeroReferences", "b.onDelay"}));
  EXPECT_EQ(b->notifier(), nullptr);
}

// The owners empty their collections, with notification, as they go.
TEST(OwningCollectionTest, DestroyingAnOwnerDeletesEveryMember) {
  Log log;
  auto config = Event::configFactory("config");
  Keys const keys = {"x", "y", "z"};
  for (std::string const& k : keys) test::eventIs(*config, k);
  Qor::Ptr<Event::EventConfig> const kept = config->event("y");
  // The hold must be weak, or the recorder would keep the config alive when the test lets go of
  // it. The empty prefix leaves the log lines bare.
  auto r = listen<test::ConfigRecorder>(config.ptr(), log, "", Hold::weak);
  // The config goes although its members name it as parent, so the parent link is not a counted
  // reference.
  config = nullptr;
  // The recorder hears the loss of the last reference first and is still attached while the
  // members are deleted one by one.
  Log expected = {"onZeroReferences"};
  for (std::string const& k : mapOrder(keys)) expected.push_back(test::cat("onEvent:", k));
  EXPECT_EQ(log, expected);
  EXPECT_EQ(r->notifier(), nullptr);
  EXPECT_EQ(kept->parent(), nullptr);
  // Without a parent, the full name is just the member's own name after a slash.
  EXPECT_EQ(kept->fullName(), Qor::String8("/y"));
  EXPECT_EQ(kept->references(), 1u);

  // Status: its events first, then its counter plug-ins.
  log.clear();
  auto status = Event::statusFactory("status");
  // The plug-in is made before the event, so the order in the log below comes from the way the
  // status empties itself and not from the order of creation.
  status->counterPluginIs("p");
  status->eventIs("e");
  Qor::Ptr<Event::CounterPluginStatus> const plugin = status->counterPlugin("p");
  Qor::Ptr<Event::CounterSource> const source = plugin->counterSourcesIs("s");
  auto onStatus = listen<test::StatusRecorder>(status.ptr(), log, "status", Hold::weak);
  status = nullptr;
  EXPECT_EQ(log, (Log{"status.onZeroReferences", "status.onEvent:e", "status.onCounterPlugin:p"}));
  EXPECT_EQ(plugin->parent(), nullptr);
  // The plug-in status lives on with its sources.
  EXPECT_EQ(source->parent().ptr(), plugin.ptr());
  EXPECT_EQ(plugin->counterSources().count(), 1u);
}

// A callback drops the owner's last reference while it deletes all: the
// walk ends first, then the owner goes.
TEST(OwningCollectionTest, ACallbackMayDropTheOwnerDuringDeleteAll) {
  Log log;
  auto config = Event::configFactory("config");
  Keys const keys = {"a", "b", "c"};
  for (std::string const& k : keys) test::eventIs(*config, k);
  auto r = listen<test::ConfigRecorder>(config.ptr(), log, "", Hold::weak);
  // The hook clears config during the first callback, so the call is made through a separate
  // pointer that does not count as a reference.
  Event::Config* const raw = config.ptr();
  // Runs for each callback. After the first, config is already null and the assignment does
  // nothing.
  r->hook = [&config](std::string const&) { config = nullptr; };
  raw->eventDelAll();
  Log expected;
  // Three deletions are reported although the last outside reference went in the first. The
  // running eventDelAll keeps the owner alive, and onZeroReferences comes only when it has
  // finished.
  for (std::string const& k : mapOrder(keys)) expected.push_back(test::cat("onEvent:", k));
  expected.push_back("onZeroReferences");
  EXPECT_EQ(log, expected);
  EXPECT_EQ(r->notifier(), nullptr);
}

// An iterator at the end reports bucket -1 and has no bookmark, whether it began at the start or
// at a key. A null map is accepted too, and a lookup in an empty map gives null.
TEST(KeyedMapTest, AnEmptyMapIsAtItsEnd) {
  auto config = Event::configFactory("config");
  EventMap const& map = config->event();
  EventMap::IteratorConst fromStart(&map);
  EXPECT_TRUE(fromStart.done());
  EXPECT_EQ(fromStart.bucket(), -1);
  EXPECT_FALSE(fromStart.hasBookmark());
  EventMap::IteratorConst atKey(&map, Qor::String8("k"));
  EXPECT_TRUE(atKey.done());
  EXPECT_EQ(atKey.bucket(), -1);
  EventMap::IteratorConst noMap(nullptr);
  EXPECT_TRUE(noMap.done());
  EXPECT_EQ(map[Qor::String8("k")], nullptr);
  EXPECT_EQ(config->event("k"), nullptr);
  EXPECT_EQ(map.bucketCount(), 1u);
  int members = 0;
  for (Event::EventConfig* m : map) members += m != nullptr;
  EXPECT_EQ(members, 0);

  // With one bucket, every member is in bucket 0.
  test::eventIs(*config, "k");
  EXPECT_EQ(map.bucketCount(), 1u);
  EventMap::IteratorConst one(&map);
  ASSERT_FALSE(one.done());
  EXPECT_EQ(one.bucket(), 0);
  one.advance();
  EXPECT_TRUE(one.done());
}

// Map order does not depend on the order of insertion or on the number of
// buckets, which grows as members come.
TEST(KeyedMapTest, MembersComeInMapOrderWhateverTheBuckets) {
  Keys keys = manyKeys(40);
  // The two maps get the same keys in opposite orders, so a walk that depended on insertion order
  // would differ between them.
  Keys reversed(keys.rbegin(), keys.rend());
  auto one = Event::configFactory("one");
  auto two = Event::configFactory("two");
  for (std::string const& k : keys) test::eventIs(*one, k);
  for (std::string const& k : reversed) test::eventIs(*two, k);
  // Makes sure that the buckets really grew. With a single bucket the comparisons below would say
  // nothing about order across buckets.
  EXPECT_GT(one->event().bucketCount(), 1u);
  EXPECT_EQ(walk(one->event()), mapOrder(keys));
  EXPECT_EQ(walk(two->event()), mapOrder(keys));
  Keys ranged;
  for (Event::EventConfig* m : one->event()) ranged.push_back(m->handlerName().str());
  EXPECT_EQ(ranged, mapOrder(keys));
  for (std::string const& k : keys) EXPECT_EQ(one->event(k)->handlerName().str(), k);

  // The bucket an iterator reports is the one its member's hash selects.
  EventMap const& map = one->event();
  // The bucket is signed because -1 marks the end. Inside the loop the iterator stands on a
  // member, so the conversion to unsigned is sound.
  for (EventMap::IteratorConst it(&map); it; it.advance())
    EXPECT_EQ(std::uint32_t(it.bucket()), map.bucketOf(EventMap::reversedHash(it->handlerName())));
}

// "costarring" and "liquid" have the same hash: they sort by key.
TEST(KeyedMapTest, EqualHashesComeInKeyOrder) {
  // The rest of the test depends on this collision, so a changed hash function stops it here
  // instead of letting it pass without meaning.
  ASSERT_EQ(Qor::String8("costarring").hash(), Qor::String8("liquid").hash());
  // Both insertion orders are tried, with other members added in between, so that the order found
  // cannot come from which key arrived first.
  for (bool liquidFirst : {false, true}) {
    auto config = Event::configFactory("config");
    test::eventIs(*config, liquidFirst ? "liquid" : "costarring");
    for (std::string const& k : manyKeys(5)) test::eventIs(*config, k);
    test::eventIs(*config, liquidFirst ? "costarring" : "liquid");
    Keys const order = walk(config->event());
    // Members with equal hashes are neighbours in map order, as no key with another hash can fall
    // between them. So "liquid" must come directly after "costarring".
    auto const at = std::find(order.begin(), order.end(), "costarring");
    ASSERT_NE(at, order.end());
    ASSERT_NE(at + 1, order.end());
    EXPECT_EQ(*(at + 1), "liquid");
    EXPECT_EQ(config->event("liquid")->handlerName(), Qor::String8("liquid"));
    EXPECT_EQ(config->event("costarring")->handlerName(), Qor::String8("costarring"));
    // Comparing hashes alone would stop at "costarring", the first of the pair. The iterator has
    // to compare the key as well.
    EventMap::IteratorConst onLiquid(&config->event(), Qor::String8("liquid"));
    EXPECT_EQ(onLiquid->handlerName(), Qor::String8("liquid"));
    config->eventDel("costarring");
    EXPECT_EQ(config->event("liquid")->handlerName(), Qor::String8("liquid"));
    EXPECT_EQ(config->event("costarring"), nullptr);
  }
}

TEST(KeyedMapTest, AnIteratorAtAKeyStandsOnItOrOnTheNext) {
  auto config = Event::configFactory("config");
  Keys const order = mapOrder(manyKeys(8));
  // Every other key is present.
  for (std::size_t i = 1; i < order.size(); i += 2) test::eventIs(*config, order[i]);
  EventMap const& map = config->event();
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    EventMap::IteratorConst it(&map, Qor::String8(order[i]));
    // The odd places are filled. A search for order[3] stands on 3 itself, while one for order[4],
    // which is absent, stands on 5.
    std::size_t const expected = i % 2 ? i : i + 1;
    if (expected < order.size()) {
      ASSERT_FALSE(it.done());
      EXPECT_EQ(it->handlerName().str(), order[expected]);
    } else {
      EXPECT_TRUE(it.done());
    }
  }
  // A key after the last member in map order: the end.
  std::uint32_t const lastHash = EventMap::reversedHash(Qor::String8(order.back()));
  std::string after;
  for (int i = 0; after.empty(); ++i) {
    std::string const candidate = test::cat("after", std::to_string(i));
    // A strictly greater hash puts the candidate after the last member whatever its text, so the
    // comparison by key plays no part.
    if (EventMap::reversedHash(Qor::String8(candidate)) > lastHash) after = candidate;
  }
  EXPECT_TRUE(EventMap::IteratorConst(&map, Qor::String8(after)).done());
}

// Inserted behind the iterator: not visited; ahead of it: visited; the
// current member is not visited twice. Stepping at the end stays there.
TEST(KeyedMapTest, AnIteratorFindsItsPlaceAfterChanges) {
  auto config = Event::configFactory("config");
  Keys const order = mapOrder(manyKeys(30));
  for (std::size_t i = 10; i < 20; ++i) test::eventIs(*config, order[i]);
  EventMap::IteratorConst it(&config->event(), Qor::String8(order[12]));
  ASSERT_EQ(it->handlerName().str(), order[12]);
  // Enough insertions on both sides to grow the buckets under the iterator.
  for (std::size_t i = 0; i < 10; ++i) test::eventIs(*config, order[i]);
  for (std::size_t i = 20; i < 30; ++i) test::eventIs(*config, order[i]);
  Keys seen;
  for (it.advance(); it; it.advance()) seen.push_back(it->handlerName().str());
  // The walk began on order[12], so the first step gives 13 and the last 29: seventeen keys, with
  // those added ahead included and those added behind left out.
  EXPECT_EQ(seen, Keys(order.begin() + 13, order.end()));
  it.advance();
  EXPECT_TRUE(it.done());
  EXPECT_EQ(it.ptr(), nullptr);
}

TEST(KeyedMapTest, AnIteratorWhoseMemberWasRemovedGoesOnAfterIt) {
  auto config = Event::configFactory("config");
  Keys const order = mapOrder(manyKeys(5));
  for (std::string const& k : order) test::eventIs(*config, k);
  EventMap::IteratorConst it(&config->event(), Qor::String8(order[2]));
  Qor::Ptr<Event::EventConfig> const removed = config->eventDel(order[2]);
  // The neighbour goes too, so the iterator cannot rely on a link from its removed member to the
  // next one. It has to search the map again.
  config->eventDel(order[3]);
  EXPECT_EQ(it.ptr(), removed.ptr());
  EXPECT_EQ(removed->references(), 2u);  // the iterator still holds it
  it.advance();
  ASSERT_FALSE(it.done());
  EXPECT_EQ(it->handlerName().str(), order[4]);
  // Stepping away releases the iterator's reference, and only the test's own remains. Until then,
  // an iterator keeps a deleted member alive.
  EXPECT_EQ(removed->references(), 1u);
}

// An empty key is an ordinary key for storing, counting, finding and deleting. Only hasBookmark
// treats it differently, so a false result there does not mean that the iterator is at its end.
TEST(KeyedMapTest, AMemberWithAnEmptyKeyIsNoBookmark) {
  auto config = Event::configFactory("config");
  test::eventIs(*config, "");
  test::eventIs(*config, "k");
  EventMap::IteratorConst empty(&config->event(), Qor::String8(""));
  ASSERT_FALSE(empty.done());
  EXPECT_TRUE(empty->handlerName().empty());
  EXPECT_FALSE(empty.hasBookmark());
  EventMap::Iterator k(&config->event(), Qor::String8("k"));
  EXPECT_TRUE(k.hasBookmark());
  EXPECT_EQ(config->event().count(), 2u);
  EXPECT_EQ(config->eventDel("")->handlerName(), Qor::String8());
}

// Random insertions, deletions and iterators, checked against map order
// worked out from its definition: every walk gives the members in that
// order, an iterator at a key stands on its lower bound, and a step goes to
// the first member strictly after the one it stood on, however the map
// changed meanwhile.
TEST(KeyedMapTest, RandomChangesKeepMapOrder) {
  using Rank = std::pair<std::uint32_t, std::string>;
  auto const rankOf = [](std::string const& k) {
    return Rank(EventMap::reversedHash(Qor::String8(k)), k);
  };
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    // A fixed seed makes each run repeatable, and the trace above names the seed when a check
    // fails.
    std::mt19937 random(seed);
    auto config = Event::configFactory("config");
    std::set<Rank> expected;
    // Each iterator is stored with the rank of the member it stands on, because that member may
    // have left the expected set by the time the iterator is stepped.
    std::vector<std::pair<EventMap::IteratorConst, Rank>> walks;
    for (int step = 0; step < 1000; ++step) {
      // With only 200 possible keys in 1000 steps, keys come up again and again, so present keys
      // are updated and absent ones deleted as well. Both the set and the map take these repeats
      // without change.
      std::string const key = test::cat("k", std::to_string(random() % 200));
      unsigned const op = random() % 10;
      if (op < 5) {
        test::eventIs(*config, key);
        expected.insert(rankOf(key));
      } else if (op < 8) {
        config->eventDel(key);
        expected.erase(rankOf(key));
      } else if (op < 9) {
        EventMap::IteratorConst it(&config->event(), Qor::String8(key));
        auto const at = expected.lower_bound(rankOf(key));
        ASSERT_EQ(it.done(), at == expected.end());
        // An iterator already at the end has no rank to go on from, so it is not kept.
        if (at == expected.end()) continue;
        ASSERT_EQ(it->handlerName().str(), at->second);
        walks.emplace_back(it, *at);
      } else if (!walks.empty()) {
        std::size_t const i = random() % walks.size();
        auto& [it, at] = walks[i];
        it.advance();
        // Works even if the old rank was erased meanwhile: from 5 in a set that now holds 3 and 8,
        // the next is 8. An insertion of 6 before the step would make it 6.
        auto const next = expected.upper_bound(at);
        ASSERT_EQ(it.done(), next == expected.end()) << "step " << step;
        if (next == expected.end()) {
          // The erase ends the use of it and at, which refer into this element, so the loop
          // continues at once without touching them.
          walks.erase(walks.begin() + i);
          continue;
        }
        ASSERT_EQ(it->handlerName().str(), next->second) << "step " << step;
        at = *next;
      }
    }
    Keys all;
    for (Rank const& r : expected) all.push_back(r.second);
    // The final walk also catches members that were lost or misplaced but never met by one of the
    // iterators.
    EXPECT_EQ(walk(config->event()), all);
    EXPECT_EQ(config->event().count(), expected.size());
  }
}

}  // namespace
