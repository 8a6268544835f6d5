// The default counter operations of a plug-in: a trace record each.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <Event/Event.h>

#include "Qor/core/Trace.h"

namespace {

// Checks where the default counter operations of a plug-in send their trace records. The fixture
// points the trace output at a string stream and starts with the facility and the coverage stream
// off; each test switches on what it needs, calls the operations and reads the text back line by
// line. Facility, output and coverage stream are shared by the whole process, so the fixture
// resets them around each test. The last test overrides the operations and expects no record.
std::vector<std::string> lines(std::ostringstream const& out) {
  std::vector<std::string> result;
  std::istringstream in(out.str());
  // Empty text gives no lines, so a size of 1 means exactly one record was written.
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

bool contains(std::string const& line, std::string const& part) {
  return line.find(part) != std::string::npos;
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    facility->enabledIs(false);
    facility->levelEnabledIs(3, false);
    Qor::traceOutputIs(&trace);
    Qor::coverageStream_ = nullptr;
  }
  // Runs before the fixture's members are destroyed, so neither global pointer is left aimed at a
  // dead stream.
  void TearDown() override {
    facility->enabledIs(false);
    // The bound is inclusive: maxLevel is itself a level.
    for (int level = 0; level <= Qor::TraceFacility::maxLevel; ++level)
      facility->levelEnabledIs(level, false);
    Qor::traceOutputIs(nullptr);
    Qor::coverageStream_ = nullptr;
  }

  Qor::TraceFacility* const facility = Qor::TraceFacility::facility("EventMgr");
  std::ostringstream trace;
  // Receives nothing until a test points coverageStream_ at it.
  std::ostringstream coverage;
  Qor::Ptr<Event::EventMgrPlugin> plugin = Event::eventMgrPluginFactory("plugin", nullptr);
};

TEST_F(TraceTest, WithTheFacilityOffNothingIsWrittenAndTheValueIsMarked) {
  auto value = Qor::makePtr<Event::CounterValue>();
  value->u64CounterIs(7);
  value->s64CounterIs(-7);
  // The default operation changes the type alone: the 7 and -7 set above must survive it.
  plugin->getCounterValue("src", "ctr", value);
  EXPECT_EQ(value->counterType(), Event::CounterType::counterError);
  EXPECT_EQ(value->u64Counter(), 7u);
  EXPECT_EQ(value->s64Counter(), -7);
  plugin->registerCounter("src", "ctr", 1.0);
  plugin->unregisterCounter("src", "ctr", 1.0);
  EXPECT_EQ(trace.str(), "");
}

// Enabled, but not for level 3: still nothing.
TEST_F(TraceTest, TheFacilityMustBeOnForLevelThree) {
  facility->enabledIs(true);
  facility->levelEnabledIs(2, true);
  // Levels 2 and 4 are on around a disabled 3, which shows that neither a lower nor a higher level
  // stands in for it.
  facility->levelEnabledIs(4, true);
  plugin->registerCounter("src", "ctr", 1.0);
  // The reverse case: level 3 is on, but the facility as a whole is off.
  facility->enabledIs(false);
  facility->levelEnabledIs(3, true);
  plugin->registerCounter("src", "ctr", 1.0);
  EXPECT_EQ(trace.str(), "");
}

TEST_F(TraceTest, EachOperationWritesItsRecordWhenTheFacilityIsOn) {
  facility->enabledIs(true);
  facility->levelEnabledIs(3, true);
  struct Case {
    char const* text;
    char const* where;
    char const* function;
  };
  // Rows stand in the order of the calls below, since written[i] is compared with cases[i].
  Case const cases[] = {
      {"EventMgrPlugin::getCounterValue", "Event:16", "getCounterValue"},
      {"EventMgrPlugin::registerCounter", "Event:27", "registerCounter"},
      {"EventMgrPlugin::unregisterCounter", "Event:36", "unregisterCounter"},
  };
  auto value = Qor::makePtr<Event::CounterValue>();
  plugin->getCounterValue("src", "ctr", value);
  plugin->registerCounter("src", "ctr", 30.0);
  plugin->unregisterCounter("src", "ctr", 30.0);
  std::vector<std::string> const written = lines(trace);
  ASSERT_EQ(written.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_TRUE(contains(written[i], cases[i].text)) << written[i];
    EXPECT_TRUE(contains(written[i], cases[i].where)) << written[i];
    EXPECT_TRUE(contains(written[i], cases[i].function)) << written[i];
    EXPECT_TRUE(contains(written[i], "<unknown>")) << written[i];
    EXPECT_TRUE(contains(written[i], "EventMgr")) << written[i];
    // The source name passed to the call must not show up in its record.
    EXPECT_FALSE(contains(written[i], "src")) << written[i];
  }
  EXPECT_EQ(value->counterType(), Event::CounterType::counterError);
  EXPECT_EQ(coverage.str(), "");
}

// The coverage stream gets every record, also from a facility that is off.
TEST_F(TraceTest, TheCoverageStreamGetsEveryRecord) {
  Qor::coverageStream_ = &coverage;
  plugin->unregisterCounter("src", "ctr", 1.0);
  // Facility and levels are still off here, so this record reaches the coverage stream alone.
  std::vector<std::string> written = lines(coverage);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(contains(written[0], "EventMgrPlugin::unregisterCounter")) << written[0];
  EXPECT_TRUE(contains(written[0], "Event:36")) << written[0];
  EXPECT_EQ(trace.str(), "");

  facility->enabledIs(true);
  facility->levelEnabledIs(3, true);
  plugin->registerCounter("src", "ctr", 1.0);
  // Reading the stream does not empty it, so the earlier record is still at index 0 and the new
  // one at index 1. The trace holds one line, because the first call came before the facility was
  // on.
  written = lines(coverage);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_TRUE(contains(written[1], "EventMgrPlugin::registerCounter")) << written[1];
  ASSERT_EQ(lines(trace).size(), 1u);
  EXPECT_TRUE(contains(lines(trace)[0], "EventMgrPlugin::registerCounter"));
}

// A null value leaves nothing to mark; the call must neither throw nor skip its record.
TEST_F(TraceTest, WithoutACounterValueGetCounterValueOnlyTraces) {
  Qor::coverageStream_ = &coverage;
  EXPECT_NO_THROW(plugin->getCounterValue("src", "ctr", nullptr));
  ASSERT_EQ(lines(coverage).size(), 1u);
  EXPECT_TRUE(contains(lines(coverage)[0], "EventMgrPlugin::getCounterValue"));
}

// A plug-in's own operations replace the defaults, which then write nothing.
TEST_F(TraceTest, APluginsOverridesAreCalledInstead) {
  struct Own : Event::EventMgrPlugin {
    using EventMgrPlugin::EventMgrPlugin;
    void getCounterValue(Qor::String8, Qor::String8 counter,
                         Qor::Ptr<Event::CounterValue> const& value) override {
      // Storing the unsigned value also sets the type to counterU64, so the counterError of the
      // default would be noticed. For "four" the size is 4.
      value->u64CounterIs(counter.size());
    }
    void registerCounter(Qor::String8, Qor::String8, double const&) override { ++registered; }
    void unregisterCounter(Qor::String8, Qor::String8, double const&) override { --registered; }
    // Net count of registrations: two calls to register and one to unregister leave 1.
    int registered = 0;
  };
  Qor::coverageStream_ = &coverage;
  auto own = Qor::makePtr<Own>("own", nullptr);
  auto plugins = Event::pluginsFactory("plugins");
  plugins->pluginIs(own);
  // Looked up by name and held as the base type, so the calls below reach Own only through virtual
  // dispatch.
  Qor::Ptr<Event::EventMgrPlugin> const found = plugins->plugin("own");
  auto value = Qor::makePtr<Event::CounterValue>();
  found->getCounterValue("src", "four", value);
  found->registerCounter("src", "four", 1.0);
  found->registerCounter("src", "four", 1.0);
  found->unregisterCounter("src", "four", 1.0);
  EXPECT_EQ(value->u64Counter(), 4u);
  EXPECT_EQ(value->counterType(), Event::CounterType::counterU64);
  EXPECT_EQ(own->registered, 1);
  EXPECT_EQ(coverage.str(), "");
}

}  // namespace
