// Hostile bytes for a link. One input goes to one of two ends: a follower of
// the four roots, or a publisher of them that its peer may only read. Every
// input must end in success or a Qor::Exception; the publisher's entities,
// and the ids under which they travel, never change; and neither end goes
// on writing for ever after it.
//
// An input is one plan byte and the bytes of a stream. The plan picks the
// end, the slices in which the bytes arrive, whether the follower may write,
// and whether the end sends its output after every slice or only at the end.
//
// The fuzzer, the program that writes its seed streams and the test that
// replays what it found all run this.
#pragma once

#include <Event/Event.h>
#include <Qor/attrlog/Link.h>
#include "tests/support/Settings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define HOSTILE_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_LEAK_CHECK 1
#endif
#endif
#ifdef HOSTILE_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace hostile {

using Qor::NboAttrLog::Link;
using Bytes = std::vector<std::byte>;

// The four roots of one process. Status goes before Plugins, so that a
// plug-in's status is the copy's own member.
struct Roots {
  Qor::Ptr<Event::Config> config = Qor::makePtr<Event::Config>("config");
  Qor::Ptr<Event::Status> status = Qor::makePtr<Event::Status>("status");
  Qor::Ptr<Event::Plugins> plugins = Qor::makePtr<Event::Plugins>("plugins");
  Qor::Ptr<Event::Trigger> trigger = Qor::makePtr<Event::Trigger>("trigger");

  void publishOn(Link& link) const {
    link.publish(status);
    link.publish(plugins);
    link.publish(config);
    link.publish(trigger);
  }
  void followOn(Link& link, Link::Access access) const {
    link.follow(status, access);
    link.follow(plugins, access);
    link.follow(config, access);
    link.follow(trigger, access);
  }
};

// A text of that size whose bytes tell where they stand.
inline Qor::String8 textOf(std::size_t size, unsigned seed) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = char('a' + (seed + i * 7 + i / 4099) % 26);
  return Qor::String8(text);
}

inline Qor::Ptr<Event::EventConfig> handler(Event::Config& config, Qor::String8 const& key,
                                            Qor::String8 const& command, double delay) {
  return config.eventIs(key, Event::TriggerType::onIntf, true, false, true, "Ethernet1",
                        Event::ActionKind::actionKindCli, command, delay, true, 10, 3, 1.5, 30, "",
                        "", "", "", "", "", "");
}

// What the publisher holds: every kind of attribute, members of every
// collection, a queue with an empty element and one at a later index, and
// plug-ins with and without a status. Long texts come with the changes of
// the seed streams, so that the stream of this state stays short.
inline void fill(Roots& r) {
  handler(*r.config, "h1", "echo one", 2);
  handler(*r.config, "empty", "", 0);
  r.config->eventIs("all", Event::TriggerType::onMaintenance, false, true, false, "et2",
                    Event::ActionKind::actionKindBash, "run", 5, false, 20, 1, 0, 15, "a > 1", "x+",
                    "unit", "oper", "stage", "peer", "vrf");
  auto const h1 = r.status->eventIs("h1");
  h1->notificationCountIs(4);
  h1->lastNotificationTimeIs(12.5);
  h1->reactingIs(true);
  r.status->eventIs("idle");
  auto const snmp = r.status->counterPluginIs("snmp");
  auto const table = snmp->counterSourcesIs("ifTable");
  table->counterNamesEnq("inOctets");
  table->counterNamesEnq("");
  table->counterNamesEnq(textOf(300, 2));
  snmp->counterSourcesIs("empty");
  auto const uptime = r.status->counterPluginIs("uptime");
  uptime->counterSourcesIs("system")->counterNamesIs(7, "seconds");
  r.plugins->pluginIs(Qor::makePtr<Event::EventMgrPlugin>("snmp", snmp));
  r.plugins->pluginIs(Qor::makePtr<Event::EventMgrPlugin>("bare", nullptr));
  r.trigger->genIdIs(7);
}

// ---------------------------------------------------------------- what an end holds

inline void dump(std::ostream& out, Event::EventConfig const& c) {
  out << c.handlerName() << ":";
  eventtest::settingsOf(out, c);
  out << ";";
}

// The state of the four roots and everything under them, as text.
inline std::string dump(Roots const& r) {
  std::ostringstream out;
  out << r.config->name() << r.config->isNondestructing() << "{";
  for (Event::EventConfig* c : r.config->event()) dump(out, *c);
  out << "}" << r.status->name() << r.status->isNondestructing() << "{";
  for (Event::EventStatus* s : r.status->event()) {
    out << s->handlerName() << ":" << s->isNondestructing();
    eventtest::settingsOf(out, *s);
    out << ";";
  }
  out << "}{";
  for (Event::CounterPluginStatus* p : r.status->counterPlugin()) {
    out << p->name() << p->isNondestructing() << "[";
    for (Event::CounterSource* source : p->counterSources()) {
      auto const bounds = source->counterNamesMetadata();
      out << source->name() << source->isNondestructing() << "(" << bounds.firstIndex << ","
          << bounds.nextIndex << ":";
      for (auto const& record : source->counterNames())
        out << record->qor_index() << "=" << record->value() << ",";
      out << ")";
    }
    out << "]";
  }
  out << "}" << r.plugins->name() << r.plugins->isNondestructing() << "{";
  for (Event::EventMgrPlugin* p : r.plugins->plugin()) {
    Event::CounterPluginStatus const* status = p->counterStatus().ptr();
    // A plug-in's status must be the member of Status, not a copy of it.
    bool const member = status && r.status->counterPlugin(status->name()).ptr() == status;
    out << p->name() << p->isNondestructing() << "->" << (status ? status->name() : Qor::Name("-"))
        << member << ";";
  }
  out << "}" << r.trigger->name() << r.trigger->isNondestructing() << r.trigger->genId();
  return out.str();
}

// Every entity under the roots, the roots first.
inline std::vector<Qor::Entity*> entities(Roots const& r) {
  std::vector<Qor::Entity*> all{r.config.ptr(), r.status.ptr(), r.plugins.ptr(), r.trigger.ptr()};
  for (Event::EventConfig* c : r.config->event()) all.push_back(c);
  for (Event::EventStatus* s : r.status->event()) all.push_back(s);
  for (Event::CounterPluginStatus* p : r.status->counterPlugin()) {
    all.push_back(p);
    for (Event::CounterSource* source : p->counterSources()) all.push_back(source);
  }
  for (Event::EventMgrPlugin* p : r.plugins->plugin()) all.push_back(p);
  return all;
}

// Each entity's id on the link, and whether its adapter is the one filed
// under that id.
inline std::string bindings(Roots const& r, Link const& link) {
  std::ostringstream out;
  for (Qor::Entity* entity : entities(r)) {
    Qor::Entity::AdapterPtr const adapter =
        entity->qorNboAttrLogSa(Qor::Entity::OutPtr(link.out()));
    out << entity->fullName() << "=";
    if (!adapter) {
      out << "none;";
      continue;
    }
    out << adapter->entityId().u64()
        << (link.demuxer()->adapter(adapter->entityId()).ptr() == adapter.ptr() ? "" : " unfiled")
        << ";";
  }
  return out.str();
}

// ---------------------------------------------------------------- the plan

struct Plan {
  static constexpr std::size_t slices[8] = {std::size_t(-1), 1, 3, 17, 64, 509, 4096, 40000};

  std::size_t slice = std::size_t(-1);  // bytes given to receive at a time
  bool toPublisher = false;             // else to the follower
  bool readWrite = false;               // the follower may write
  bool drainAtEnd = false;              // the output is sent only after the last slice

  static Plan of(std::uint8_t byte) {
    return {slices[byte & 7], (byte & 0x8) != 0, (byte & 0x10) != 0, (byte & 0x20) != 0};
  }
  std::uint8_t byte() const {
    unsigned index = 0;
    while (index < 7 && slices[index] != slice) ++index;
    return std::uint8_t(index | (toPublisher ? 0x8 : 0) | (readWrite ? 0x10 : 0) |
                        (drainAtEnd ? 0x20 : 0));
  }
};

// An input of that plan and stream.
inline Bytes input(Plan const& plan, std::span<std::byte const> stream) {
  Bytes bytes(stream.size() + 1);
  bytes[0] = std::byte(plan.byte());
  std::copy(stream.begin(), stream.end(), bytes.begin() + 1);
  return bytes;
}

// ---------------------------------------------------------------- running an input

// The publisher's output capacity: the smallest, so that its texts and
// synchronisations take several turns.
inline constexpr std::size_t publisherCapacity = 64 * 1024;
// No end writes more than this many outputs' worth after one input.
inline constexpr int quietRounds = 1000;

// Sends everything the link has to send, and drops it; false when it never
// runs out.
inline bool drain(Link& link, Bytes* sent = nullptr) {
  for (int round = 0; round < quietRounds; ++round) {
    std::span<std::byte const> const bytes = link.output();
    if (bytes.empty()) return true;
    if (sent) sent->insert(sent->end(), bytes.begin(), bytes.end());
    link.outputSent(bytes.size());
  }
  return false;
}

// A publisher of the filled roots that has sent everything it owes.
struct Publisher {
  Publisher() {
    fill(roots);
    roots.publishOn(link);
    drain(link, &sent);
  }
  Roots roots;
  Link link{Link::Side::initiator, "hostile follower", publisherCapacity};
  Bytes sent;  // the whole of its output so far
};

// What an input showed: empty when it ended in success or a Qor::Exception
// and kept every promise, else what went wrong.
struct Verdict {
  std::string fault;
  std::string failure;  // the Qor::Exception it ended in, if any
};

namespace detail {

// Whether the stream holds a record that makes an entity non-destructing.
// Such an entity outlives its last reference by design; once nobody holds
// it, it looks like a leak.
inline bool makesNondestructing(std::span<std::byte const> stream) {
  auto const in = Qor::makePtr<Qor::NboAttrLog::In>();
  try {
    in->receive(stream);
  } catch (Qor::Exception const&) {
    // The records whole before the bad bytes are still handed out.
  }
  while (in->nextRecord())
    if (in->header().attributeId == std::int32_t(Qor::AttrId::isNondestructing) &&
        in->remaining() != 0 && in->peek(1)[0] != std::byte(0))
      return true;
  return false;
}

// Within its scope, what is allocated is never reported as a leak.
class LeaksIgnored {
 public:
  explicit LeaksIgnored(bool ignored) noexcept : ignored_(ignored) {
#ifdef HOSTILE_LEAK_CHECK
    if (ignored_) __lsan_disable();
#endif
  }
  ~LeaksIgnored() {
#ifdef HOSTILE_LEAK_CHECK
    if (ignored_) __lsan_enable();
#endif
  }
  LeaksIgnored(LeaksIgnored const&) = delete;
  LeaksIgnored& operator=(LeaksIgnored const&) = delete;

 private:
  [[maybe_unused]] bool ignored_;
};

// Feeds the stream to the link as the plan says. A Qor::Exception ends it;
// any other passes on.
inline Verdict feed(Link& link, Plan const& plan, std::span<std::byte const> stream) {
  Verdict verdict;
  try {
    while (!stream.empty()) {
      std::size_t const n = std::min(plan.slice, stream.size());
      link.receive(stream.first(n));
      stream = stream.subspan(n);
      if (!plan.drainAtEnd && !drain(link)) {
        verdict.fault = "the output never ran out";
        return verdict;
      }
    }
    if (!drain(link)) verdict.fault = "the output never ran out";
  } catch (Qor::Exception const& failure) {
    verdict.failure = failure.text().c_str();
    // Only a writer's read-only error may leave the link open.
    if (!link.closed() && !dynamic_cast<Qor::ReadOnlyException const*>(&failure))
      verdict.fault = "a failure left the link open: " + verdict.failure;
  }
  return verdict;
}

}  // namespace detail

inline Verdict run(std::span<std::byte const> input) {
  if (input.empty()) return {};
  Plan const plan = Plan::of(std::to_integer<std::uint8_t>(input[0]));
  std::span<std::byte const> const stream = input.subspan(1);
  detail::LeaksIgnored const ignored(detail::makesNondestructing(stream));
  if (!plan.toPublisher) {
    Roots copies;
    Verdict verdict;
    {
      Link link(Link::Side::acceptor, "hostile publisher");
      copies.followOn(link, plan.readWrite ? Link::Access::readWrite : Link::Access::readOnly);
      verdict = detail::feed(link, plan, stream);
    }
    // The copies stay valid whatever arrived.
    dump(copies);
    return verdict;
  }
  Publisher publisher;
  std::string const before = dump(publisher.roots);
  std::string const ids = bindings(publisher.roots, publisher.link);
  Verdict verdict = detail::feed(publisher.link, plan, stream);
  if (verdict.fault.empty() && dump(publisher.roots) != before)
    verdict.fault = "the read-only publisher's entities changed";
  if (verdict.fault.empty() && !publisher.link.closed() &&
      bindings(publisher.roots, publisher.link) != ids)
    verdict.fault = "the read-only publisher's entities were rebound or released";
  return verdict;
}

}  // namespace hostile
