// The four roots of one process, filled the same way wherever they are made:
// a publisher and the follower that checks it build the same contents from
// the same description, so that neither needs to be told what the other
// holds. No test framework here: the peer program includes it too.
#pragma once

#include <Event/Event.h>
#include <Qor/attrlog/Link.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace processtest {

using Qor::NboAttrLog::Link;

struct Model {
  Qor::Ptr<Event::Config> config = Event::configFactory("config");
  Qor::Ptr<Event::Status> status = Event::statusFactory("status");
  Qor::Ptr<Event::Plugins> plugins = Event::pluginsFactory("plugins");
  Qor::Ptr<Event::Trigger> trigger = Event::triggerFactory("trigger");

  // Status before Plugins, so that a plug-in's status is the copy's own.
  // Config is writable from the other end.
  void publishOn(Link& link) const {
    link.publish(config, Link::Access::readWrite);
    link.publish(status);
    link.publish(plugins);
    link.publish(trigger);
  }
  void followOn(Link& link) const {
    link.follow(config, Link::Access::readWrite);
    link.follow(status);
    link.follow(plugins);
    link.follow(trigger);
  }
};

// A text of that size whose bytes tell where they stand: a piece that is
// lost, doubled or misplaced changes it.
inline Qor::String8 textOf(std::size_t size, unsigned seed) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = char('a' + (seed + i * 7 + i / 4099) % 26);
  return Qor::String8(text);
}

inline std::string keyOf(char const* prefix, unsigned i) {
  std::string number = std::to_string(i);
  return prefix + std::string(number.size() < 4 ? 4 - number.size() : 0, '0') + number;
}

// What a model holds; `seed` changes every value, so that two contents of
// one shape share their keys and differ everywhere else.
struct Contents {
  unsigned seed = 1;
  unsigned handlers = 40;         // in Config and in Status
  std::size_t commandSize = 300;  // of each handler's command
  std::size_t bigText = 0;        // a handler "big" with a command this long, if any
  unsigned plugins = 3;           // with a counter status each, also filed in Plugins
  unsigned sources = 4;           // of each plug-in's status
  unsigned names = 8;             // counter names of each source
  std::size_t bigName = 0;        // one counter name this long, if any
  unsigned firstKey = 0;          // the handlers' keys start here
};

inline void fill(Model& m, Contents const& c) {
  using namespace Event;
  for (unsigned i = 0; i < c.handlers; ++i) {
    std::string const key = keyOf("h", c.firstKey + i);
    unsigned const v = c.seed * 1000 + i;
    m.config->eventIs(key, TriggerTypeInstance(v % 8), v % 2 == 0, v % 3 == 0, v % 5 == 0,
                      "Ethernet" + std::to_string(v % 48), ActionKindInstance(v % 2),
                      textOf(c.commandSize + v % 17, v), 0.25 * (v % 40), v % 7 == 0, 1.5 + v,
                      v * 2654435761u, 1e-3 * v, 30.0 / (1 + v % 9), "", "^" + key + "$", "unit",
                      "oper", "stage", "10.0.0." + std::to_string(v % 250), "vrf" + key);
    auto const status = m.status->eventIs(key);
    status->notificationCountIs(v * 3);
    status->lastNotificationTimeIs(1.7e9 + v / 7.0);
    status->asynchronousIs(v % 2 == 1);
    status->delayIs(v / 3.0);
    status->actionCountIs(0xffffffffu - v);
    status->lastActionTimeIs(-0.5 * v);
    status->detectionCountIs(v % 11);
    status->lastDetectionTimeIs(1e-300 * v);
    status->reactingIs(v % 4 == 0);
    status->pastTimeoutIs(v % 6 == 0);
  }
  if (c.bigText != 0)
    m.config->eventIs("big", TriggerType::onLogging, false, false, false, "",
                      ActionKind::actionKindCli, textOf(c.bigText, c.seed), 0, false, 0, 0, 0, 0,
                      "", "", "", "", "", "", "");
  for (unsigned p = 0; p < c.plugins; ++p) {
    std::string const name = keyOf("plugin", p);
    auto const counters = m.status->counterPluginIs(name);
    for (unsigned s = 0; s < c.sources; ++s) {
      auto const source = counters->counterSourcesIs(keyOf("source", s));
      // Indices far from 0, clear of the wrap.
      unsigned const first = 0x7fff0000u + c.seed * 100 + s;
      source->counterNamesMetadataIs({first, first});
      for (unsigned n = 0; n < c.names; ++n)
        source->counterNamesEnq(textOf(5 + (n + c.seed) % 23, c.seed + p + s + n));
    }
    m.plugins->pluginIs(Event::eventMgrPluginFactory(name, counters));
  }
  if (c.bigName != 0 && c.plugins != 0 && c.sources != 0) {
    auto const source =
        m.status->counterPlugin(keyOf("plugin", 0))->counterSources(keyOf("source", 0));
    source->counterNamesEnq(textOf(c.bigName, c.seed + 5));
  }
  m.trigger->genIdIs(c.seed);
}

// The state of the four roots as text. Queue bounds travel only when they
// are written or in a link's first synchronisation, so they are left out
// unless asked for.
inline std::string dump(Model const& m, bool withBounds = true) {
  std::ostringstream out;
  out.precision(17);
#define SETTING(C, id, name, Cap, Type) out << ' ' << #name << '=' << member->name();
  out << "config " << m.config->isNondestructing() << '\n';
  for (Event::EventConfig* member : m.config->event()) {
    out << "config " << member->handlerName() << ':';
    EVENT_SCALARS_EventConfig(SETTING)
    out << '\n';
  }
  out << "status " << m.status->isNondestructing() << '\n';
  for (Event::EventStatus* member : m.status->event()) {
    out << "status " << member->handlerName() << ':';
    EVENT_SCALARS_EventStatus(SETTING)
    out << '\n';
  }
#undef SETTING
  for (Event::CounterPluginStatus* counters : m.status->counterPlugin())
    for (Event::CounterSource* source : counters->counterSources()) {
      out << "counters " << counters->name() << '/' << source->name() << ':';
      if (withBounds) {
        auto const bounds = source->counterNamesMetadata();
        out << " [" << bounds.firstIndex << ',' << bounds.nextIndex << ')';
      }
      for (auto const& name : source->counterNames())
        out << ' ' << name->qor_index() << '=' << name->value();
      out << '\n';
    }
  for (Event::EventMgrPlugin* plugin : m.plugins->plugin()) {
    auto const& counters = plugin->counterStatus();
    bool const inStatus = counters && counters == m.status->counterPlugin(counters->name());
    out << "plug-in " << plugin->name() << ": " << (counters ? counters->name() : Qor::Name("-"))
        << (inStatus ? " in status" : " elsewhere") << '\n';
  }
  out << "trigger " << m.trigger->isNondestructing() << ' ' << m.trigger->genId() << '\n';
  return out.str();
}

inline std::string dumpOf(Contents const& c) {
  Model m;
  fill(m, c);
  return dump(m);
}

}  // namespace processtest
