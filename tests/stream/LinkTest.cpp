// A copy in another link follows its source: whole entities, changes,
// members and full synchronisations, over real bytes.
#include "Pair.h"

namespace streamtest {
namespace {

using namespace Event;

// Compares the two dumps after each pump: first for the state that existed before publish(), then
// for additions and changes, last for a deletion. The config is published only once, so the later
// steps depend on the link staying attached.
TEST(LinkTest, AFollowedConfigBecomesEqualAndStaysEqual) {
  auto config = Qor::makePtr<Config>("config");
  config->eventIs("h1", TriggerType::onBoot, true, false, false, "et1", ActionKind::actionKindBash,
                  "echo 1", 2, false, 10, 1, 0, 30, "", "", "", "", "", "", "");
  auto copy = Qor::makePtr<Config>("config");
  // The source has no "stale", so the first comparison holds only if synchronising also removes
  // members that just the copy has.
  copy->eventIs("stale", TriggerType::none, false, false, false, "", ActionKind::actionKindCli, ":",
                0, false, 0, 0, 0, 0, "", "", "", "", "", "", "");

  Link source(Link::Side::initiator, "copy");
  Link sink(Link::Side::acceptor, "source");
  sink.follow(copy);
  source.publish(config);
  pump(source, sink);
  EXPECT_EQ(dump(*config), dump(*copy));

  // Every value differs from h1's, and the seven closing texts differ from each other, so two
  // swapped fields can't pass unnoticed as they could with h1's empty ones.
  config->eventIs("h2", TriggerType::onIntf, false, true, true, "et2", ActionKind::actionKindCli,
                  "show", 5, true, 20, 3, 1, 15, "a", "b", "c", "d", "e", "f", "g");
  config->event("h1")->commandIs("echo changed");
  config->event("h1")->delayIs(7.5);
  pump(source, sink);
  EXPECT_EQ(dump(*config), dump(*copy));

  config->eventDel("h1");
  pump(source, sink);
  EXPECT_EQ(dump(*config), dump(*copy));
}

}  // namespace
}  // namespace streamtest

namespace streamtest {
namespace {

using namespace Event;

TEST(LinkTest, StatusPluginsAndTriggerTravelWholeAndInPieces) {
  auto status = Qor::makePtr<Status>("status");
  auto plugins = Qor::makePtr<Plugins>("plugins");
  auto trigger = Qor::makePtr<Trigger>("trigger");
  status->eventIs("h1")->notificationCountIs(4);
  auto counters = status->counterPluginIs("snmp");
  auto source = counters->counterSourcesIs("ifTable");
  source->counterNamesIs(0, "inOctets");
  source->counterNamesIs(1, std::string(100000, 'x'));
  // The plug-in refers to the same counters object that status owns, so two published roots reach
  // one entity.
  plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("snmp", counters));
  trigger->genIdIs(9);

  auto statusCopy = Qor::makePtr<Status>("status");
  auto pluginsCopy = Qor::makePtr<Plugins>("plugins");
  auto triggerCopy = Qor::makePtr<Trigger>("trigger");
  Link a(Link::Side::initiator, "b");
  Link b(Link::Side::acceptor, "a");
  b.follow(statusCopy);
  b.follow(pluginsCopy);
  b.follow(triggerCopy);
  a.publish(status);
  a.publish(plugins);
  a.publish(trigger);
  pump(a, b, 7);
  EXPECT_EQ(dump(*status), dump(*statusCopy));
  EXPECT_EQ(dump(*plugins), dump(*pluginsCopy));
  EXPECT_EQ(dump(*trigger), dump(*triggerCopy));
  // Stops the test here if the plug-in is absent, because the next line dereferences it.
  ASSERT_TRUE(pluginsCopy->plugin("snmp"));
  // Equal dumps could hide a duplicate; this requires the copied plug-in to point at the status
  // copy's own member.
  EXPECT_EQ(pluginsCopy->plugin("snmp")->counterStatus(), statusCopy->counterPlugin("snmp"));

  // These edits lie two levels below the published status and leave indices 1 and 2.
  source->counterNamesIs(2, "outOctets");
  source->counterNamesDel(0);
  status->event("h1")->reactingIs(true);
  trigger->genIdIs(10);
  pump(a, b);
  EXPECT_EQ(dump(*status), dump(*statusCopy));
  EXPECT_EQ(dump(*trigger), dump(*triggerCopy));
}

}  // namespace
}  // namespace streamtest
