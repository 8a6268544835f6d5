// A copy that may write sends its changes of Status and Plugins back: plug-
// ins' statuses, their sources and counter names, and the registered plug-
// ins, which refer to the statuses at the source once they arrive there.
#include <functional>

#include "Pair.h"

namespace streamtest {
namespace {

using namespace Event;

// Both lookups are dereferenced unchecked, so the plug-in's status and the source must already
// exist in `m`. The steps below call this only before the one that deletes "ifTable".
CounterSource& sourceOf(Model& m, char const* plugin, char const* source) {
  return *m.status->counterPlugin(plugin)->counterSources(source);
}

TEST(BackFlow, ACopyThatMayWriteSendsItsStatusAndPlugInsBack) {
  Model source, copy;
  source.status->eventIs("e1");
  source.status->counterPluginIs("snmp")->counterSourcesIs("ifTable")->counterNamesIs(0, "in");
  Link a(Link::Side::initiator, "b");
  Link b(Link::Side::acceptor, "a");
  // Both roots are read-write at both ends, since this test sends changes in each direction over
  // the one pair of links.
  b.follow(copy.status, Access::readWrite);
  b.follow(copy.plugins, Access::readWrite);
  a.publish(source.status, Access::readWrite);
  a.publish(source.plugins, Access::readWrite);
  pump(a, b);
  // The steps look up "e1", "snmp" and "ifTable" in the copy, which has them only through this
  // first exchange, so the test stops here if it failed.
  ASSERT_EQ(dump(*copy.status), dump(*source.status));

  struct Step {
    char const* what;
    std::function<void(Model& copy)> change;
  };
  // The steps build on each other, so their order matters: "lldp" gets its status before a plug-in
  // refers to it, and "x" is filed before it is removed.
  Step const steps[] = {
      {"adds a plug-in's status with a source and its counter names",
       [](Model& m) {
         auto const neighbors = m.status->counterPluginIs("lldp")->counterSourcesIs("neighbors");
         neighbors->counterNamesIs(0, "a");
         neighbors->counterNamesIs(1, textOf(70000, 1));
       }},
      {"changes, adds and deletes names of a source that the source made",
       [](Model& m) {
         CounterSource& names = sourceOf(m, "snmp", "ifTable");
         // Nothing is pumped between these four calls. Index 0 goes from "in" to "changed" and is
         // then deleted, so the source must end with names at 2 and 3 only, although 3 was set
         // first.
         names.counterNamesIs(0, "changed");
         names.counterNamesIs(3, "three");
         names.counterNamesIs(2, textOf(100000, 2));
         names.counterNamesDel(0);
       }},
      {"overwrites the bounds of a queue",
       [](Model& m) {
         sourceOf(m, "snmp", "ifTable").counterNamesMetadataIs({2, 9});
       }},
      {"changes a handler's status and adds one",
       [](Model& m) {
         m.status->event("e1")->notificationCountIs(4);
         m.status->eventIs("e2")->reactingIs(true);
       }},
      {"files a plug-in that refers to a status it made",
       [](Model& m) {
         m.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("lldp", m.status->counterPlugin("lldp")));
       }},
      {"files a plug-in that refers to a status the source made, and one without",
       [](Model& m) {
         m.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("snmp", m.status->counterPlugin("snmp")));
         // A null status is a valid case; the identity check after each step skips such a plug-in.
         m.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("x", nullptr));
       }},
      {"removes a plug-in", [](Model& m) { m.plugins->pluginDel("x"); }},
      {"deletes a source and a plug-in's status",
       [](Model& m) {
         m.status->counterPlugin("snmp")->counterSourcesDel("ifTable");
         // The plug-in goes before the status that it refers to.
         m.plugins->pluginDel("lldp");
         m.status->counterPluginDel("lldp");
       }},
      {"deletes a handler's status", [](Model& m) { m.status->eventDel("e1"); }},
  };
  for (Step const& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(copy);
    pump(a, b, 40000);
    EXPECT_EQ(dump(*source.status), dump(*copy.status));
    EXPECT_EQ(dump(*source.plugins), dump(*copy.plugins));
    // A plug-in refers to the status at its own end.
    for (EventMgrPlugin* plugin : source.plugins->plugin())
      if (plugin->counterStatus()) {
        // This compares pointers, which equal dumps can't replace: "lldp" filed at the copy must
        // refer to the source model's own "lldp" status, not to the copy's object.
        EXPECT_EQ(plugin->counterStatus(), source.status->counterPlugin(plugin->name()))
            << plugin->name();
      }
  }
  EXPECT_FALSE(a.closed());
  EXPECT_FALSE(b.closed());

  // And the source's changes still reach the copy.
  source.status->counterPluginIs("late")->counterSourcesIs("s")->counterNamesIs(5, "five");
  source.plugins->pluginIs(
      Qor::makePtr<EventMgrPlugin>("late", source.status->counterPlugin("late")));
  pump(a, b);
  EXPECT_EQ(dump(*copy.status), dump(*source.status));
  EXPECT_EQ(dump(*copy.plugins), dump(*source.plugins));
  // Asserted because the next line dereferences the plug-in.
  ASSERT_TRUE(copy.plugins->plugin("late"));
  EXPECT_EQ(copy.plugins->plugin("late")->counterStatus(), copy.status->counterPlugin("late"));
}

}  // namespace
}  // namespace streamtest
