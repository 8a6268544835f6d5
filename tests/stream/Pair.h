// Two ends of one connection in one process, the adapters on them, and the
// means to compare a copy with its source.
#pragma once

#include <gtest/gtest.h>

#include <Event/Event.h>
#include <Qor/attrlog/Link.h>
#include "tests/support/Settings.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace streamtest {

namespace Flag = Qor::Flag;
using Qor::EntityId;
using Qor::makePtr;
using Qor::Ptr;
using Qor::NboAttrLog::Link;
using Qor::NboAttrLog::Out;
using Access = Link::Access;

// What a link gives the roots it publishes.
inline constexpr Flag::Word linked = Flag::enabled | Flag::weak;

// What pump() shows of each piece it moves: the link that sent it, and the
// bytes, before the other link receives them.
using Seen = std::function<void(Link const& from, std::span<std::byte const> bytes)>;

// Moves bytes between two links until neither has anything to send, at
// most `chunk` bytes at a time (to split records anywhere).
inline void pump(Link& a, Link& b, std::size_t chunk = std::size_t(-1), Seen const& seen = {}) {
  for (int round = 0; round < 100000; ++round) {
    bool moved = false;
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      auto const bytes = from->output();
      if (bytes.empty()) continue;
      std::size_t const n = std::min(chunk, bytes.size());
      std::vector<std::byte> const copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
      from->outputSent(n);
      if (seen) seen(*from, copy);
      to->receive(copy);
      moved = true;
    }
    if (!moved) return;
  }
  FAIL() << "the links never went quiet";
}

// The entity's adapter on `out`, made if it has none, as its class's own.
template <class C>
Ptr<typename C::QorNboAttrLogSa> adapterIs(Ptr<C> const& entity, Ptr<Out> const& out,
                                           Flag::Word flags = linked,
                                           Qor::PtrInterface* entry = nullptr) {
  return Qor::ptrCast<typename C::QorNboAttrLogSa>(
      Ptr<Qor::Entity::QorNboAttrLogSa>(entity->qorNboAttrLogSaIs(flags, 1, out, entry)));
}
// The adapter that an entity has on a link's output, as its class's own;
// null when it has none.
template <class C>
Ptr<typename C::QorNboAttrLogSa> adapterOf(C const& entity, Link const& link) {
  return Qor::ptrCast<typename C::QorNboAttrLogSa>(
      entity.qorNboAttrLogSa(Qor::Entity::OutPtr(link.out())));
}

// The state of an entity and everything under it, as text.
inline void dump(std::ostream& out, Event::EventConfig const& c) {
  out << c.handlerName() << ":";
  eventtest::settingsOf(out, c);
  out << ";";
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
  for (Event::EventStatus* s : status.event()) {
    out << s->handlerName() << ":";
    eventtest::settingsOf(out, *s);
    out << ";";
  }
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

// The four roots of one process, as a user publishes or follows them:
// Status before Plugins, so that a plug-in's status is the copy's own.
struct Model {
  Qor::Ptr<Event::Config> config = Qor::makePtr<Event::Config>("config");
  Qor::Ptr<Event::Status> status = Qor::makePtr<Event::Status>("status");
  Qor::Ptr<Event::Plugins> plugins = Qor::makePtr<Event::Plugins>("plugins");
  Qor::Ptr<Event::Trigger> trigger = Qor::makePtr<Event::Trigger>("trigger");

  std::string dumpAll() const {
    return dump(*config) + dump(*status) + dump(*plugins) + dump(*trigger);
  }
  void publishOn(Link& link) const {
    link.publish(status);
    link.publish(plugins);
    link.publish(config);
    link.publish(trigger);
  }
  void followOn(Link& link) const {
    link.follow(status);
    link.follow(plugins);
    link.follow(config);
    link.follow(trigger);
  }
};

// The keys of a keyed collection in its own order.
template <class Map>
std::vector<std::string> keysOf(Map const& map) {
  std::vector<std::string> keys;
  for (typename Map::IteratorConst it(&map); it; it.advance())
    keys.push_back(std::string(Qor::String8(it.record()->fwkKey()).view()));
  return keys;
}

// A handler with the given command and fixed other settings.
inline Qor::Ptr<Event::EventConfig> addHandler(Event::Config& config, Qor::String8 const& key,
                                               Qor::String8 const& command) {
  return config.eventIs(key, Event::TriggerType::onBoot, true, false, false, "et1",
                        Event::ActionKind::actionKindBash, command, 2, false, 10, 1, 0, 30, "", "",
                        "", "", "", "", "");
}

// A text of that size whose bytes tell where they stand: a piece that is
// lost, doubled or misplaced changes it.
inline Qor::String8 textOf(std::size_t size, unsigned seed) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = char('a' + (seed + i * 7 + i / 4099) % 26);
  return Qor::String8(text);
}

}  // namespace streamtest
