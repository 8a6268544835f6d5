// Two ends of one connection in one process, and the means to compare a
// copy with its source.
#pragma once

#include <gtest/gtest.h>

#include <Event/Event.h>
#include <Qor/attrlog/Link.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace streamtest {

using Qor::NboAttrLog::Link;
using Access = Link::Access;

// Moves bytes between two links until neither has anything to send, at
// most `chunk` bytes at a time (to split records anywhere).
inline void pump(Link& a, Link& b, std::size_t chunk = std::size_t(-1)) {
  for (int round = 0; round < 100000; ++round) {
    bool moved = false;
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      auto const bytes = from->output();
      if (bytes.empty()) continue;
      std::size_t const n = std::min(chunk, bytes.size());
      std::vector<std::byte> const copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
      from->outputSent(n);
      to->receive(copy);
      moved = true;
    }
    if (!moved) return;
  }
  FAIL() << "the links never went quiet";
}

// The state of an entity and everything under it, as text.
inline void dump(std::ostream& out, Event::EventConfig const& c) {
  out << c.handlerName() << ":" << unsigned(c.triggerType()) << c.operstatus() << c.ip() << c.ip6()
      << "|" << c.intfName() << "|" << unsigned(c.actionKind()) << "|" << c.command() << "|"
      << c.delay() << c.asynchronous() << c.timeout() << c.thresholdCount() << c.threshold()
      << c.pollInterval() << "|" << c.countersCondition() << "|" << c.logRegex() << "|"
      << c.maintenanceUnitName() << "|" << c.maintenanceOper() << "|" << c.maintenanceStage() << "|"
      << c.maintenanceBgpPeer() << "|" << c.vrfName() << ";";
}
inline std::string dump(Event::Config const& config) {
  std::ostringstream out;
  out << config.name() << config.isNondestructing() << "{";
  for (Event::EventConfig* c : config.event()) dump(out, *c);
  out << "}";
  return out.str();
}
inline std::string dump(Event::Status const& status) {
  std::ostringstream out;
  out << status.name() << status.isNondestructing() << "{";
  for (Event::EventStatus* s : status.event())
    out << s->handlerName() << ":" << s->notificationCount() << "," << s->lastNotificationTime()
        << "," << s->asynchronous() << "," << s->delay() << "," << s->actionCount() << ","
        << s->lastActionTime() << "," << s->detectionCount() << "," << s->lastDetectionTime() << ","
        << s->reacting() << s->pastTimeout() << ";";
  out << "}{";
  for (Event::CounterPluginStatus* p : status.counterPlugin()) {
    out << p->name() << "[";
    for (Event::CounterSource* source : p->counterSources()) {
      auto const bounds = source->counterNamesMetadata();
      out << source->name() << "(" << bounds.firstIndex << "," << bounds.nextIndex << ":";
      for (auto const& record : source->counterNames())
        out << record->qor_index() << "=" << record->value() << ",";
      out << ")";
    }
    out << "]";
  }
  out << "}";
  return out.str();
}
inline std::string dump(Event::Plugins const& plugins) {
  std::ostringstream out;
  out << plugins.name() << "{";
  for (Event::EventMgrPlugin* p : plugins.plugin())
    out << p->name() << "->" << (p->counterStatus() ? p->counterStatus()->name() : Qor::Name("-"))
        << ";";
  out << "}";
  return out.str();
}
inline std::string dump(Event::Trigger const& trigger) {
  std::ostringstream out;
  out << trigger.name() << trigger.isNondestructing() << trigger.genId();
  return out.str();
}

}  // namespace streamtest
