// What the benchmarks work on, the same for a figure and its baseline.
//
// Handlers are keyed "handler-00000" to "handler-99999"; each has nine texts
// of twelve characters, all different: six letters that name the setting, a
// dash and the handler's five digits.
#pragma once

#include <Event/Event.h>

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

constexpr unsigned textsPerHandler = 9;
// The sizes of the collections that the table names.
constexpr unsigned largeCount = 100000;
constexpr unsigned smallCount = 10000;

std::string handlerKey(unsigned handler);
// Text `text` (0 to 8) of the handler.
std::string handlerText(unsigned handler, unsigned text);
// 0 to count - 1 in an order fixed by a seed of its own.
std::vector<unsigned> shuffled(unsigned count);

// The handler's configuration, filed in config with texts made for it alone.
Qor::Ptr<Event::EventConfig> addHandler(Event::Config& config, unsigned handler);

// The same configuration as a plain struct of the same fields.
struct PlainConfig {
  std::string handlerName;
  Event::TriggerType triggerType;
  bool operstatus;
  bool ip;
  bool ip6;
  std::string intfName;
  Event::ActionKind actionKind;
  std::string command;
  double delay;
  bool asynchronous;
  double timeout;
  unsigned thresholdCount;
  double threshold;
  double pollInterval;
  std::string countersCondition;
  std::string logRegex;
  std::string maintenanceUnitName;
  std::string maintenanceOper;
  std::string maintenanceStage;
  std::string maintenanceBgpPeer;
  std::string vrfName;
};
PlainConfig plainHandler(unsigned handler);

// The heap in use, in bytes, as the allocator counts it (its own overhead
// included).
std::size_t heapInUse();

}  // namespace bench
