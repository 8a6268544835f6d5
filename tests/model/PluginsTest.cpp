// The registry of counter plug-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "Recorder.h"

namespace {

using test::Hold;
using test::listen;
using test::Log;
using PluginMap = Event::Plugins::PluginMap;
using Names = std::vector<std::string>;

// Exercises a registry that files plug-ins by name in a hash map, holds a reference to each and
// tells its notifiees the name when an entry is added, replaced or removed. The tests compare the
// callback log, the map's count and version, and the reference counts after each operation. The
// fixture supplies a registry with one recorder; the lifetime tests build their own, because a
// strong recorder would keep the registry alive. This helper makes a plug-in that is not filed
// yet.
Qor::Ptr<Event::EventMgrPlugin> plugin(char const* name) {
  return Event::eventMgrPluginFactory(name, nullptr);
}

// Collects the names in the map's own order. The names are copied into strings, so the result does
// not depend on the entries staying there.
Names walk(PluginMap const& map) {
  Names names;
  for (PluginMap::IteratorConst it(&map); it; it.advance()) names.push_back(it->name().str());
  return names;
}

// Puts names in the order the map is walked: by reversedHash, then by name where hashes are equal.
// Working it out here keeps the tests free of assumptions about the hash values or the order of
// insertion.
Names mapOrder(Names names) {
  auto const rank = [](std::string const& n) {
    return std::make_pair(PluginMap::reversedHash(Qor::Name(n)), n);
  };
  std::sort(names.begin(), names.end(),
            [&](std::string const& a, std::string const& b) { return rank(a) < rank(b); });
  return names;
}

// The members depend on their order: the recorder is bound to plugins and writes to log, so both
// must be made before it and destroyed after it.
class PluginsTest : public ::testing::Test {
 protected:
  Log log;
  Qor::Ptr<Event::Plugins> plugins = Event::pluginsFactory("plugins");
  Qor::Ptr<test::PluginsRecorder> recorder = listen<test::PluginsRecorder>(plugins.ptr(), log);
};

TEST_F(PluginsTest, RegisteringFilesThePluginUnderItsName) {
  auto const p = plugin("snmp");
  plugins->pluginIs(p);
  EXPECT_EQ(log, (Log{"onPlugin:snmp"}));
  EXPECT_EQ(plugins->plugin().count(), 1u);
  EXPECT_EQ(plugins->plugin().version(), 1u);
  EXPECT_EQ(plugins->plugin("snmp"), p);
  // The map stores a QorPlugin record for each name, and the plug-in hangs on that record;
  // plugin("snmp") goes straight to the plug-in.
  Event::Plugins::QorPlugin const* record = plugins->plugin()[Qor::Name("snmp")];
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->plugin(), p);
  // One reference is the test's own, the other is held by the registry.
  EXPECT_EQ(p->references(), 2u);
  EXPECT_EQ(plugins->plugin("other"), nullptr);
}

TEST_F(PluginsTest, ANullPluginIsRefused) {
  try {
    plugins->pluginIs(nullptr);
    FAIL() << "no exception";
  } catch (Qor::RangeException const& e) {
    std::string const text = e.what();
    EXPECT_EQ(text, "null _plugin parameter to mutator for Event::Plugins::plugin not allowed\"");
    EXPECT_EQ(text.size(), 73u);
  }
  // The refusal must come before anything is changed, so count, version and log are all untouched.
  EXPECT_EQ(plugins->plugin().count(), 0u);
  EXPECT_EQ(plugins->plugin().version(), 0u);
  EXPECT_EQ(log, Log{});
}

TEST_F(PluginsTest, RegisteringTheSamePluginAgainChangesNothing) {
  auto const p = plugin("snmp");
  plugins->pluginIs(p);
  log.clear();
  // The same object under its own name is recognised: no callback, no new version and no second
  // reference.
  plugins->pluginIs(p);
  EXPECT_EQ(log, Log{});
  EXPECT_EQ(plugins->plugin().count(), 1u);
  EXPECT_EQ(plugins->plugin().version(), 1u);
  EXPECT_EQ(p->references(), 2u);
}

// Another plug-in object under a name already taken replaces the first in
// place: one callback, neither count nor version changes, and an iterator
// on the record goes on undisturbed.
TEST_F(PluginsTest, AnotherPluginOfTheSameNameReplacesTheFirst) {
  // Sorting into map order makes order[1] the middle entry, so the iterator placed on it has a
  // known successor, order[2].
  Names const order = mapOrder({"a", "b", "c"});
  std::vector<Qor::Ptr<Event::EventMgrPlugin>> first;
  for (std::string const& n : order) {
    first.push_back(plugin(n.c_str()));
    plugins->pluginIs(first.back());
  }
  auto const version = plugins->plugin().version();
  PluginMap::IteratorConst it(&plugins->plugin(), Qor::Name(order[1]));
  log.clear();

  auto const second = plugin(order[1].c_str());
  plugins->pluginIs(second);
  EXPECT_EQ(log, (Log{test::cat("onPlugin:", order[1])}));
  EXPECT_EQ(plugins->plugin(order[1]), second);
  // The registry has let go of the replaced plug-in; only the vector still holds it.
  EXPECT_EQ(first[1]->references(), 1u);
  EXPECT_EQ(second->references(), 2u);
  EXPECT_EQ(plugins->plugin().count(), 3u);
  EXPECT_EQ(plugins->plugin().version(), version);
  // The iterator was placed before the replacement and now yields the new plug-in, because the
  // record it stands on stayed in the map.
  EXPECT_EQ(it.ptr(), second.ptr());
  it.advance();
  ASSERT_FALSE(it.done());
  EXPECT_EQ(it->name().str(), order[2]);
}

TEST_F(PluginsTest, TheRegistryLeavesParentsAlone) {
  auto const owner = Event::statusFactory("owner");
  auto const p = plugin("snmp");
  p->parentIs(owner);
  // The value 77 is arbitrary. It only has to come through filing and deleting unchanged, as the
  // parent does.
  p->parentAttrIdIs(77);
  plugins->pluginIs(p);
  EXPECT_EQ(p->parent().ptr(), owner.ptr());
  EXPECT_EQ(p->parentAttrId(), 77u);
  plugins->pluginDel("snmp");
  EXPECT_EQ(p->parent().ptr(), owner.ptr());
  EXPECT_EQ(p->parentAttrId(), 77u);
  p->parentIs(nullptr);

  auto const orphan = plugin("orphan");
  plugins->pluginIs(orphan);
  EXPECT_EQ(orphan->parent(), nullptr);
  EXPECT_EQ(orphan->parentAttrId(), 0u);
}

TEST_F(PluginsTest, DeletingByName) {
  auto const p = plugin("snmp");
  plugins->pluginIs(p);
  auto const version = plugins->plugin().version();
  log.clear();
  // An unknown name gives null and is not an error: no callback and no new version.
  EXPECT_EQ(plugins->pluginDel("absent"), nullptr);
  EXPECT_EQ(log, Log{});
  EXPECT_EQ(plugins->plugin().version(), version);

  EXPECT_EQ(plugins->pluginDel("snmp"), p);
  // Adding and deleting give the same callback with the same name, so a listener cannot tell them
  // apart from the call alone.
  EXPECT_EQ(log, (Log{"onPlugin:snmp"}));
  EXPECT_EQ(plugins->plugin().count(), 0u);
  // Only a difference is required, not a particular step in the version.
  EXPECT_NE(plugins->plugin().version(), version);
  EXPECT_EQ(p->references(), 1u);
}

TEST_F(PluginsTest, DeletingThroughAnIterator) {
  Names const order = mapOrder({"a", "b", "c"});
  // The plug-ins are temporaries, so after each call the registry holds the only reference.
  for (std::string const& n : order) plugins->pluginIs(plugin(n.c_str()));
  log.clear();

  // An iterator that stands on nothing is accepted and deletes nothing.
  PluginMap::Iterator none;
  EXPECT_EQ(plugins->pluginDel(none), nullptr);
  EXPECT_EQ(log, Log{});

  PluginMap::Iterator it(&plugins->plugin(), Qor::Name(order[0]));
  Qor::Ptr<Event::EventMgrPlugin> const removed = plugins->pluginDel(it);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->name().str(), order[0]);
  // After the deletion the iterator still yields the removed entry, and advance() goes on to the
  // one that followed it. A loop can therefore delete as it walks.
  EXPECT_EQ(it.ptr(), removed.ptr());
  EXPECT_EQ(log, (Log{test::cat("onPlugin:", order[0])}));
  it.advance();
  ASSERT_FALSE(it.done());
  EXPECT_EQ(it->name().str(), order[1]);
  EXPECT_EQ(walk(plugins->plugin()), (Names{order[1], order[2]}));
}

TEST_F(PluginsTest, DeletingAllNotifiesEachInMapOrder) {
  // Emptying an empty registry calls nobody.
  plugins->pluginDelAll();
  EXPECT_EQ(log, Log{});
  Names const names = {"snmp", "sflow", "netflow"};
  std::vector<Qor::Ptr<Event::EventMgrPlugin>> held;
  for (std::string const& n : names) {
    held.push_back(plugin(n.c_str()));
    plugins->pluginIs(held.back());
  }
  log.clear();
  plugins->pluginDelAll();
  Log expected;
  for (std::string const& n : mapOrder(names)) expected.push_back(test::cat("onPlugin:", n));
  EXPECT_EQ(log, expected);
  EXPECT_EQ(plugins->plugin().count(), 0u);
  // The registry has given up its references; only those in held remain.
  for (auto const& p : held) EXPECT_EQ(p->references(), 1u);
}

// The registry's destruction releases the plug-ins and tells nobody.
TEST(PluginsLifetimeTest, DestroyingTheRegistryCallsNobody) {
  Log log;
  auto plugins = Event::pluginsFactory("plugins");
  std::vector<Qor::Ptr<Event::EventMgrPlugin>> held;
  for (char const* n : {"snmp", "sflow", "netflow"}) {
    held.push_back(plugin(n));
    plugins->pluginIs(held.back());
  }
  // Weak holds are essential here: a strong recorder would keep the registry alive past the
  // assignment below.
  auto weak = listen<test::PluginsRecorder>(plugins.ptr(), log, "", Hold::weak);
  auto onPlugin = listen<test::EventMgrPluginRecorder>(held[0].ptr(), log, "plugin", Hold::weak);
  plugins = nullptr;
  // The only entry is the registry's own end. There is no onPlugin for the three entries, and no
  // callback from the plug-in, which the test still holds.
  EXPECT_EQ(log, (Log{"onZeroReferences"}));
  for (auto const& p : held) EXPECT_EQ(p->references(), 1u);
  EXPECT_EQ(onPlugin->notifier(), held[0].ptr());

  // A plug-in that only the registry held goes with it.
  plugins = Event::pluginsFactory("plugins");
  plugins->pluginIs(plugin("alone"));
  // A raw pointer, so that the registry keeps the only reference. It is valid only until the
  // registry is dropped.
  Event::EventMgrPlugin* const alone = plugins->plugin("alone").ptr();
  auto onAlone = listen<test::EventMgrPluginRecorder>(alone, log, "alone", Hold::weak);
  log.clear();
  plugins = nullptr;
  // The recorder called weak was not bound to the second registry, so only the plug-in's own end
  // is logged.
  EXPECT_EQ(log, (Log{"alone.onZeroReferences"}));
  EXPECT_EQ(onAlone->notifier(), nullptr);
}

TEST(PluginsLifetimeTest, ACallbackMayDropTheRegistryDuringDeleteAll) {
  Log log;
  auto plugins = Event::pluginsFactory("plugins");
  for (char const* n : {"snmp", "sflow"}) plugins->pluginIs(plugin(n));
  auto weak = listen<test::PluginsRecorder>(plugins.ptr(), log, "", Hold::weak);
  // The hook sets the variable plugins to null in the middle of the call, so the call is made
  // through a separate pointer.
  Event::Plugins* const raw = plugins.ptr();
  weak->hook = [&plugins](std::string const&) { plugins = nullptr; };
  raw->pluginDelAll();
  Log expected;
  for (std::string const& n : mapOrder({"snmp", "sflow"}))
    expected.push_back(test::cat("onPlugin:", n));
  // The first callback drops the test's only reference, yet both names are reported before
  // onZeroReferences. The registry must therefore stay alive until the deletion has run to its
  // end.
  expected.push_back("onZeroReferences");
  EXPECT_EQ(log, expected);
  EXPECT_EQ(weak->notifier(), nullptr);
}

TEST_F(PluginsTest, MakingARecordForATakenNameIsRefused) {
  auto const p = plugin("snmp");
  // newPlugin files the plug-in just as pluginIs does, but returns the record and calls nobody.
  Qor::Ptr<Event::Plugins::QorPlugin> const record = plugins->newPlugin(p);
  EXPECT_EQ(record->plugin(), p);
  EXPECT_EQ(log, Log{});
  EXPECT_THROW(plugins->newPlugin(plugin("snmp")), Qor::NameInUseException);
  // Even the very same plug-in is refused the second time, whereas pluginIs accepts the repetition
  // silently. After both refusals the first entry must still be in place.
  EXPECT_THROW(plugins->newPlugin(p), Qor::NameInUseException);
  EXPECT_EQ(plugins->plugin().count(), 1u);
  EXPECT_EQ(plugins->plugin().version(), 1u);
  EXPECT_EQ(plugins->plugin("snmp"), p);
  EXPECT_EQ(log, Log{});
}

TEST_F(PluginsTest, AFailingCallbackIsReportedWith258) {
  auto second = listen<test::PluginsRecorder>(plugins.ptr(), log, "second");
  // The first recorder throws. The exception does not reach the caller of pluginIs: it is reported
  // to the recorder with 258, the id of this class's attribute "plugin", and the second recorder
  // is still called.
  recorder->hook = [](std::string const&) { throw std::runtime_error("x"); };
  plugins->pluginIs(plugin("snmp"));
  EXPECT_EQ(log, (Log{"onPlugin:snmp", "exception:258", "second.onPlugin:snmp"}));
}

TEST_F(PluginsTest, APluginWithAnEmptyNameIsNoBookmark) {
  plugins->pluginIs(plugin(""));
  PluginMap::IteratorConst it(&plugins->plugin());
  ASSERT_FALSE(it.done());
  // The entry is found although its name is empty, but the iterator has no bookmark there. It must
  // still get past the entry, and advancing once more at the end must stay at the end.
  EXPECT_FALSE(it.hasBookmark());
  it.advance();
  EXPECT_TRUE(it.done());
  EXPECT_FALSE(it.hasBookmark());
  it.advance();
  EXPECT_TRUE(it.done());
}

}  // namespace
