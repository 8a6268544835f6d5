// The seed streams of the hostile-input fuzzer, written by the library
// itself: a publisher's full output and what it writes for changes, member
// creations and deletions, queue chunks, plug-in references and long texts;
// and what a follower that may write sends a publisher, markers included.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/Harness.h"

namespace hostile {

struct Seed {
  std::string name;
  Bytes input;
  // For a follower: the state of the source, which the copies end in.
  std::string source;
  // For the read-only publisher: whether it refuses the stream.
  bool refused = false;
};

namespace detail {

using Change = std::function<void(Roots&, Link&)>;
struct Group {
  char const* name;
  Change change;
};

// Changes that the publisher makes after its full output.
inline std::vector<Group> publisherChanges() {
  return {
      {"scalars",
       [](Roots& r, Link&) {
         auto const h1 = r.config->event("h1");
         h1->commandIs("echo changed");
         h1->delayIs(7.5);
         h1->triggerTypeIs(Event::TriggerType::onLogging);
         h1->commandIs("");
         r.status->event("h1")->actionCountIs(2);
         r.status->event("idle")->pastTimeoutIs(true);
         r.trigger->genIdIs(8);
         // Back again before the end, or the publisher would outlive it.
         r.config->isNondestructingIs(true);
         r.config->isNondestructingIs(false);
       }},
      {"members",
       [](Roots& r, Link&) {
         handler(*r.config, "h9", "new", 1);
         r.config->eventDel("empty");
         r.config->eventDel("all");
         handler(*r.config, "all", "made again", 3);
         r.status->eventIs("new")->detectionCountIs(1);
         r.status->eventDel("idle");
         r.status->counterPluginIs("fresh")->counterSourcesIs("s")->counterNamesEnq("x");
         r.status->counterPlugin("snmp")->counterSourcesDel("empty");
       }},
      {"queue",
       [](Roots& r, Link&) {
         auto const table = r.status->counterPlugin("snmp")->counterSources("ifTable");
         table->counterNamesIs(1, "now set");
         table->counterNamesDel(0);
         table->counterNamesEnq(textOf(40000, 4));
         table->counterNamesDeq();
         table->counterNamesEnq("last");
       }},
      {"plugins",
       [](Roots& r, Link&) {
         auto const fresh = r.status->counterPluginIs("fresh");
         r.plugins->pluginIs(Qor::makePtr<Event::EventMgrPlugin>("fresh", fresh));
         r.plugins->pluginIs(
             Qor::makePtr<Event::EventMgrPlugin>("snmp", r.status->counterPlugin("uptime")));
         auto const bare = r.plugins->pluginDel("bare");
         r.plugins->pluginIs(bare);
         r.plugins->pluginDel("fresh");
       }},
      {"texts",
       [](Roots& r, Link&) {
         handler(*r.config, "long", textOf(70000, 1), 0.25);
         r.config->event("h1")->intfNameIs(textOf(33000, 5));
       }},
  };
}

// A full synchronisation of one collection that confirms nothing.
inline void emptyingMarkers(Qor::Entity& entity, Qor::AttributeId id, Link& link) {
  Qor::Entity::AdapterPtr const adapter = entity.qorNboAttrLogSa(Qor::Entity::OutPtr(link.out()));
  if (!adapter) return;
  adapter->sendTransactionMarker(id, Qor::AttrTransactionType::begin, 0);
  adapter->sendTransactionMarker(id, Qor::AttrTransactionType::end, 0);
}

// Changes that a follower that may write makes to its copies.
inline std::vector<Group> followerChanges() {
  return {
      {"scalar", [](Roots& c, Link&) { c.config->event("h1")->commandIs("local"); }},
      {"trigger", [](Roots& c, Link&) { c.trigger->genIdIs(99); }},
      {"status", [](Roots& c, Link&) { c.status->event("h1")->notificationCountIs(9); }},
      {"member", [](Roots& c, Link&) { handler(*c.config, "f1", "mine", 4); }},
      {"deletion", [](Roots& c, Link&) { c.config->eventDel("empty"); }},
      {"text", [](Roots& c, Link&) { c.config->event("h1")->commandIs(textOf(40000, 6)); }},
      {"queue",
       [](Roots& c, Link&) {
         auto const table = c.status->counterPlugin("snmp")->counterSources("ifTable");
         table->counterNamesIs(0, "local");
         table->counterNamesDel(1);
       }},
      {"plugin",
       [](Roots& c, Link&) {
         auto const local = c.status->counterPluginIs("local");
         c.plugins->pluginIs(Qor::makePtr<Event::EventMgrPlugin>("local", local));
         c.plugins->pluginDel("local");
       }},
      {"markers",
       [](Roots& c, Link& link) {
         emptyingMarkers(*c.config, Event::Config::eventId, link);
         emptyingMarkers(*c.status, Event::Status::eventId, link);
         emptyingMarkers(*c.status, Event::Status::counterPluginId, link);
         emptyingMarkers(*c.plugins, Event::Plugins::pluginId, link);
         emptyingMarkers(*c.status->counterPlugin("snmp")->counterSources("ifTable"),
                         Event::CounterSource::counterNamesId, link);
       }},
  };
}

// The whole output of a link that publishes the roots from that side.
inline Bytes fullOutput(Roots const& roots, Link::Side side) {
  Link link(side, "follower", publisherCapacity);
  roots.publishOn(link);
  Bytes sent;
  drain(link, &sent);
  return sent;
}

}  // namespace detail

inline std::vector<Seed> seeds() {
  std::vector<Seed> all;
  auto const add = [&](std::string name, Plan const& plan, Bytes const& stream,
                       std::string source = {}, bool refused = false) {
    all.push_back({std::move(name), input(plan, stream), std::move(source), refused});
  };
  Plan const toPublisher{std::size_t(-1), true, false, false};

  // For the follower: the full output, whole and in slices; then the full
  // output and each group of changes, and all of them after one another.
  {
    Publisher p;
    add("follower-full", Plan{}, p.sent, dump(p.roots));
    add("follower-full-sliced", Plan{17, false, true, true}, p.sent, dump(p.roots));
  }
  {
    Roots const empty;
    add("follower-empty", Plan{}, detail::fullOutput(empty, Link::Side::initiator), dump(empty));
  }
  Publisher history;
  for (detail::Group const& group : detail::publisherChanges()) {
    Publisher p;
    group.change(p.roots, p.link);
    drain(p.link, &p.sent);
    add(std::string("follower-") + group.name, Plan{}, p.sent, dump(p.roots));
    group.change(history.roots, history.link);
    drain(history.link, &history.sent);
  }
  add("follower-history", Plan{}, history.sent, dump(history.roots));
  add("follower-history-sliced", Plan{509, false, false, false}, history.sent, dump(history.roots));

  // For the publisher: what a follower that may write sends after the full
  // synchronisation, one group at a time.
  for (detail::Group const& group : detail::followerChanges()) {
    Publisher p;
    Roots copies;
    Link follower(Link::Side::acceptor, "publisher");
    copies.followOn(follower, Link::Access::readWrite);
    follower.receive(p.sent);
    Bytes sent;
    drain(follower, &sent);
    group.change(copies, follower);
    drain(follower, &sent);
    add(std::string("publisher-") + group.name, toPublisher, sent, {}, true);
  }
  // And a peer that publishes roots of the same names itself.
  {
    Roots other;
    fill(other);
    add("publisher-whole", toPublisher, detail::fullOutput(other, Link::Side::acceptor));
  }
  return all;
}

}  // namespace hostile
