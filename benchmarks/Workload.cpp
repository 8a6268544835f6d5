/*
 * Builds the benchmarks' handlers purely from their number, so equal numbers give equal contents
 * on every call. plainHandler gathers the key, the texts and the scalars, and addHandler passes
 * that same struct on to the config, which keeps both forms equal field by field.
 */
#include "Workload.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace bench {

std::string handlerKey(unsigned handler) {
  char key[32];
  // Five digits are a minimum width: 42 gives "handler-00042", while 100000 would take six.
  std::snprintf(key, sizeof key, "handler-%05u", handler);
  return key;
}

std::string handlerText(unsigned handler, unsigned text) {
  // The index is not checked, so text must stay below textsPerHandler.
  static char const* const settings[textsPerHandler] = {
      "ifname", "runcmd", "counts", "regexp", "mtunit", "mtoper", "mstage", "bgpeer", "vrfnam"};
  char value[32];
  std::snprintf(value, sizeof value, "%s-%05u", settings[text], handler);
  return value;
}

std::vector<unsigned> shuffled(unsigned count) {
  std::vector<unsigned> order(count);
  for (unsigned i = 0; i < count; ++i) order[i] = i;
  // The fixed seed repeats the order between runs, though another standard library may shuffle
  // differently.
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  return order;
}

PlainConfig plainHandler(unsigned handler) {
  auto const text = [handler](unsigned which) { return handlerText(handler, which); };
  // Values match PlainConfig's fields by position, so reorder both together; handler 61 gets ip6
  // false, delay 1 and thresholdCount 2.
  return PlainConfig{handlerKey(handler),
                     Event::TriggerType::onIntf,
                     true,
                     false,
                     handler % 2 == 0,
                     text(0),
                     Event::ActionKind::actionKindBash,
                     text(1),
                     double(handler % 60),
                     false,
                     10.0,
                     1 + handler % 5,
                     0.0,
                     30.0,
                     text(2),
                     text(3),
                     text(4),
                     text(5),
                     text(6),
                     text(7),
                     text(8)};
}

Qor::Ptr<Event::EventConfig> addHandler(Event::Config& config, unsigned handler) {
  PlainConfig const c = plainHandler(handler);
  return config.newEvent(c.handlerName, c.triggerType, c.operstatus, c.ip, c.ip6, c.intfName,
                         c.actionKind, c.command, c.delay, c.asynchronous, c.timeout,
                         c.thresholdCount, c.threshold, c.pollInterval, c.countersCondition,
                         c.logRegex, c.maintenanceUnitName, c.maintenanceOper, c.maintenanceStage,
                         c.maintenanceBgpPeer, c.vrfName);
}

std::size_t heapInUse() {
  struct mallinfo2 const info = mallinfo2();
  // Large blocks that malloc maps separately are counted only in hblkhd, so both terms are needed.
  return info.uordblks + info.hblkhd;
}

}  // namespace bench
