// What callbacks may do to collections while they are walked or torn down,
// without touching freed memory (the sanitize preset shows it).
#include <gtest/gtest.h>

#include <Event/Event.h>

#include <string>
#include <vector>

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

}  // namespace
