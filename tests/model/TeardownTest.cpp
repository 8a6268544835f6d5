// What callbacks may do to collections while they are walked or torn down,
// without touching freed memory (the sanitize preset shows it).
#include <gtest/gtest.h>

#include <Event/Event.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Recorder.h"

namespace {

struct ConfigEars : Event::Config::Notifiee {
  std::vector<std::string> heard;
  std::function<void()> onEach;
  void onEvent(Qor::String8 key) override {
    heard.push_back(key.str());
    if (onEach) onEach();
  }
};

Qor::Ptr<ConfigEars> listenTo(Qor::Ptr<Event::Config> const& config) {
  auto ears = Qor::makePtr<ConfigEars>();
  ears->isRegisteredNotifieeIs(true);
  ears->notifierIs(config);
  return ears;
}

void addHandler(Event::Config& config, char const* name) {
  config.eventIs(name, Event::TriggerType::none, false, false, false, "",
                 Event::ActionKind::actionKindBash, ":", 20.0, false, 10.0, 1, 0.0, 30.0, "", "",
                 "", "", "", "", "");
}

TEST(Teardown, DeletingThroughAStaleIteratorChangesNothing) {
  auto config = Event::configFactory("config");
  addHandler(*config, "h1");
  auto ears = listenTo(config);
  Event::Config::EventMap::Iterator it(&config->event());
  ASSERT_TRUE(config->eventDel(it));
  ASSERT_EQ(ears->heard.size(), 1u);
  EXPECT_FALSE(config->eventDel(it)) << "the member already left";
  EXPECT_EQ(ears->heard.size(), 1u);

  auto plugins = Event::pluginsFactory("plugins");
  plugins->pluginIs(Event::eventMgrPluginFactory("p", nullptr));
  Event::Plugins::PluginMap::Iterator at(&plugins->plugin());
  ASSERT_TRUE(plugins->pluginDel(at));
  auto later = Event::eventMgrPluginFactory("p", nullptr);
  plugins->pluginIs(later);
  EXPECT_FALSE(plugins->pluginDel(at)) << "a stale iterator removes no newcomer";
  EXPECT_EQ(plugins->plugin("p"), later);
}

TEST(Teardown, WalkingTheQueueWhileDeletingVisitsEveryRecord) {
  auto source = Event::counterSourceFactory("source");
  for (char const* name : {"a", "b", "c", "d"}) source->counterNamesEnq(name);
  std::vector<std::string> seen;
  for (auto* record : source->counterNames()) {
    seen.push_back(record->value().str());
    source->counterNamesDel(record->qor_index());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(source->counterNames().empty());
}

TEST(Teardown, ANotifieeBoundToAnOwnerThatIsGoingAwayHasNoNotifier) {
  auto config = Event::configFactory("config");
  addHandler(*config, "h1");
  auto ears = listenTo(config);
  ears->isWeakReferenceIs(true);
  auto late = Qor::makePtr<ConfigEars>();
  ears->onEach = [&] { late->notifierIs(ears->notifier()); };
  config = nullptr;  // the owner's destruction deletes h1 and tells the ears
  EXPECT_EQ(ears->heard, (std::vector<std::string>{"h1"}));
  EXPECT_EQ(late->notifier(), nullptr);
  EXPECT_EQ(ears->notifier(), nullptr);
}

TEST(Teardown, AFailingReportDuringTheOwnersDestructionStopsNoDeletion) {
  struct Failing : ConfigEars {
    void onNotificationException(Qor::AttributeId) override { throw std::runtime_error("no"); }
  };
  auto config = Event::configFactory("config");
  for (char const* name : {"h1", "h2", "h3"}) addHandler(*config, name);
  std::vector<Qor::Ptr<Event::EventConfig>> members;
  for (auto* member : config->event()) members.emplace_back(member);
  auto ears = Qor::makePtr<Failing>();
  ears->isRegisteredNotifieeIs(true);
  ears->notifierIs(config);
  ears->isWeakReferenceIs(true);
  ears->onEach = [] { throw std::runtime_error("callback"); };
  testing::internal::CaptureStderr();
  config = nullptr;
  std::string const report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ears->heard.size(), 3u);
  for (auto const& member : members) EXPECT_EQ(member->parent(), nullptr);
  EXPECT_NE(report.find("no"), std::string::npos) << report;
}

// A weak notifiee that asks to become strong while its notifier goes takes
// no count on it: it stays weak and is left without a notifier, so that its
// later calls and its destruction stay off the freed entity.
TEST(Teardown, ANotifieeMadeStrongWhileItsNotifierGoesStaysWeak) {
  struct TriggerEars : Event::Trigger::Notifiee {
    void onZeroReferences() override { isWeakReferenceIs(false); }
  };
  {
    SCOPED_TRACE("the last reference of a trigger");
    auto trigger = Event::triggerFactory("t");
    auto ears = Qor::makePtr<TriggerEars>();
    ears->isRegisteredNotifieeIs(true);
    ears->notifierIs(trigger);
    ears->isWeakReferenceIs(true);
    trigger = nullptr;
    EXPECT_TRUE(ears->isWeakReference());
    EXPECT_EQ(ears->notifier(), nullptr);
    ears->isRegisteredNotifieeIs(false);
  }
  {
    SCOPED_TRACE("a config's teardown");
    auto config = Event::configFactory("config");
    for (char const* name : {"h1", "h2"}) addHandler(*config, name);
    auto ears = listenTo(config);
    ears->isWeakReferenceIs(true);
    ears->onEach = [raw = ears.ptr()] { raw->isWeakReferenceIs(false); };
    config = nullptr;
    EXPECT_EQ(ears->heard.size(), 2u);
    EXPECT_TRUE(ears->isWeakReference());
    EXPECT_EQ(ears->notifier(), nullptr);
    ears->isRegisteredNotifieeIs(false);
  }
}

// Binding a notifiee to the notifier it has changes nothing, also while
// that notifier goes: it still hears the teardown's deletions.
TEST(Teardown, RebindingToTheNotifierThatGoesKeepsTheTeardownsReports) {
  struct Rebinding : ConfigEars {
    void onZeroReferences() override { notifierIs(Qor::Ptr<Qor::PtrInterface const>(notifier())); }
  };
  auto config = Event::configFactory("config");
  for (char const* name : {"h1", "h2"}) addHandler(*config, name);
  auto ears = Qor::makePtr<Rebinding>();
  ears->isRegisteredNotifieeIs(true);
  ears->notifierIs(config);
  ears->isWeakReferenceIs(true);
  config = nullptr;
  EXPECT_EQ(ears->heard.size(), 2u);
  EXPECT_EQ(ears->notifier(), nullptr);
}

// What one owner's teardown did when a weak recorder of it filed a member
// from each keyed callback.
struct Filing {
  test::Log log;
  std::vector<std::string> refusals;
  std::vector<Qor::Ptr<Qor::Entity>> members;  // those the owner had
};

// Drops the owner, whose last reference it must hold; `file` gets the owner and the key of each
// deletion, and the key of the deletion before it (empty at the first).
template <class R, class Owner, class File>
Filing tearDownFiling(Qor::Ptr<Owner> owner, File file) {
  Filing out;
  Owner* const raw = owner.ptr();
  auto ears = test::listen<R>(raw, out.log, "", test::Hold::weak);
  auto previous = std::make_shared<std::string>();
  ears->hook = [raw, file, previous](std::string const& line) {
    std::size_t const colon = line.find(':');
    if (colon == std::string::npos) return;
    std::string const key = line.substr(colon + 1);
    std::string const before = std::exchange(*previous, key);
    file(*raw, key, before);
  };
  ears->exceptionHook = [&out] {
    try {
      throw;
    } catch (std::exception const& e) {
      out.refusals.emplace_back(e.what());
    }
  };
  owner = nullptr;
  return out;
}

// An owner whose destruction deletes its members refuses new ones, whatever
// a callback files: the key being deleted, or one the walk has passed. The
// refusal names the owner and reaches the notifiee as any failure of its
// callback does; the teardown ends, and no member keeps the owner as parent.
TEST(Teardown, AnOwnerThatIsGoingAwayTakesNoNewMember) {
  auto const config = [] {
    auto c = Event::configFactory("config");
    for (char const* name : {"h1", "h2", "h3"}) addHandler(*c, name);
    return c;
  };
  auto const status = [] {
    auto s = Event::statusFactory("status");
    for (char const* name : {"h1", "h2"}) s->eventIs(name);
    for (char const* name : {"p1", "p2"}) s->counterPluginIs(name);
    return s;
  };
  auto const plugin = [] {
    auto p = Event::counterPluginStatusFactory("plugin");
    for (char const* name : {"s1", "s2", "s3"}) p->counterSourcesIs(name);
    return p;
  };
  auto const members = [](auto const&... maps) {
    std::vector<Qor::Ptr<Qor::Entity>> held;
    (..., [&] {
      for (auto* m : maps) held.emplace_back(m);
    }());
    return held;
  };
  struct Case {
    char const* what;
    std::function<Filing()> run;
    std::size_t deletions;
    std::vector<std::string> ids;  // the failure lines, one per deletion
    char const* owner;             // the full name that a refusal starts with
  };
  auto const inStatus = [](Event::Status& s, std::string const& key) {
    if (key[0] == 'h')
      s.eventIs(key.c_str());
    else
      s.counterPluginIs(key.c_str());
  };
  Case const cases[] = {
      {"config, the key being deleted",
       [&] {
         auto c = config();
         auto held = members(c->event());
         Filing f = tearDownFiling<test::ConfigRecorder>(
             std::move(c), [](Event::Config& o, std::string const& key, std::string const&) {
               addHandler(o, key.c_str());
             });
         f.members = held;
         return f;
       },
       3,
       {"exception:258"},
       "/config"},
      {"config, a key the walk has passed",
       [&] {
         auto c = config();
         auto held = members(c->event());
         Filing f = tearDownFiling<test::ConfigRecorder>(
             std::move(c), [](Event::Config& o, std::string const&, std::string const& before) {
               if (!before.empty()) addHandler(o, before.c_str());
             });
         f.members = held;
         return f;
       },
       3,
       {"exception:258"},
       "/config"},
      {"status, both collections",
       [&] {
         auto s = status();
         auto held = members(s->event(), s->counterPlugin());
         Filing f = tearDownFiling<test::StatusRecorder>(
             std::move(s), [&](Event::Status& o, std::string const& key, std::string const&) {
               inStatus(o, key);
             });
         f.members = held;
         return f;
       },
       4,
       {"exception:258", "exception:259"},
       "/status"},
      {"counter plug-in status",
       [&] {
         auto p = plugin();
         auto held = members(p->counterSources());
         Filing f = tearDownFiling<test::CounterPluginStatusRecorder>(
             std::move(p), [](Event::CounterPluginStatus& o, std::string const& key,
                              std::string const&) { o.counterSourcesIs(key.c_str()); });
         f.members = held;
         return f;
       },
       3,
       {"exception:258"},
       "/plugin"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Filing const f = c.run();
    std::size_t heard = 0, failed = 0;
    for (std::string const& line : f.log) {
      if (line.rfind("exception:", 0) == 0) {
        ++failed;
        EXPECT_NE(std::find(c.ids.begin(), c.ids.end(), line), c.ids.end()) << line;
      } else if (line.find(':') != std::string::npos) {
        ++heard;
      }
    }
    EXPECT_EQ(heard, c.deletions) << "each member is deleted once, and nothing filed stays";
    // The first deletion of the walk over passed keys files nothing.
    std::size_t const filings =
        std::string(c.what).find("passed") != std::string::npos ? c.deletions - 1 : c.deletions;
    ASSERT_EQ(failed, filings) << "every filing is refused";
    ASSERT_EQ(f.refusals.size(), filings);
    for (std::string const& reason : f.refusals) {
      EXPECT_NE(reason.find("going away"), std::string::npos) << reason;
      EXPECT_EQ(reason.rfind(c.owner, 0), 0u) << reason;
    }
    ASSERT_EQ(f.members.size(), c.deletions);
    for (auto const& member : f.members) EXPECT_EQ(member->parent(), nullptr) << member->name();
  }
}

}  // namespace
