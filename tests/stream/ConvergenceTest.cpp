// Copies stay equal to their source through outputs that fill, transports
// that take only part of what is offered, values cut off in the middle and
// links that are made again: a source, a relay and a far copy run seeded
// histories of changes.
#include <functional>
#include <memory>
#include <random>

#include "Pair.h"

namespace streamtest {
namespace {

using namespace Event;

constexpr std::size_t tinyCapacity = 64 * 1024;

// Moves at most `budget` bytes of what `from` offers, as a slow transport
// does; the rest stays in the output.
void trickle(Link& from, Link& to, std::size_t budget) {
  std::span<std::byte const> const bytes = from.output();
  std::size_t const n = std::min(budget, bytes.size());
  if (n == 0) return;
  std::vector<std::byte> const copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
  from.outputSent(n);
  to.receive(copy);
}

// One connection that can be made again.
struct Connection {
  Model const* from;
  Model const* to;
  std::unique_ptr<Link> out, in;

  void connect() {
    in.reset();
    out.reset();
    out = std::make_unique<Link>(Link::Side::initiator, "downstream", tinyCapacity);
    in = std::make_unique<Link>(Link::Side::acceptor, "upstream", tinyCapacity);
    to->followOn(*in);
    from->publishOn(*out);
  }
};

constexpr int pluginStatuses = 4;

void fillLarge(Model& m) {
  for (int i = 0; i < 150; ++i)
    addHandler(*m.config, "h" + std::to_string(i), textOf(1000 + i * 37, i));
  addHandler(*m.config, "huge", textOf(1 << 20, 3));
  for (int i = 0; i < 100; ++i) m.status->eventIs("h" + std::to_string(i))->actionCountIs(i);
  for (int p = 0; p < pluginStatuses; ++p) {
    auto const plugin = m.status->counterPluginIs("p" + std::to_string(p));
    auto const source = plugin->counterSourcesIs("ifTable");
    for (unsigned i = 0; i < 100; ++i) source->counterNamesIs(i, textOf(i * 50, i));
    m.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>(plugin->name(), plugin));
  }
  m.trigger->genIdIs(1);
}

// One random change of the source.
void change(Model& m, std::mt19937& random) {
  auto pick = [&](unsigned n) { return unsigned(random() % n); };
  String8 const key = "h" + std::to_string(pick(180));
  auto sizeOf = [&] {
    unsigned const sizes[] = {0, 10, 1000, 32767, 40000, 100000, 300000};
    return sizes[pick(std::size(sizes))];
  };
  switch (pick(10)) {
    case 0:
      addHandler(*m.config, key, textOf(sizeOf(), random()));
      return;
    case 1:
      m.config->eventDel(key);
      return;
    case 2:
    case 3:
      if (auto const member = m.config->event(key)) member->commandIs(textOf(sizeOf(), random()));
      return;
    case 4:
      if (auto const member = m.config->event(key)) member->delayIs(pick(100) / 4.0);
      return;
    case 5:
      switch (pick(3)) {
        case 0:
          m.status->eventDel(key);
          return;
        case 1:  // made again at once, with other values
          m.status->eventDel(key);
          m.status->eventIs(key)->detectionCountIs(random());
          return;
        default:
          m.status->eventIs(key)->notificationCountIs(random());
          return;
      }
    case 6: {
      auto const source = m.status->counterPlugin("p" + std::to_string(pick(pluginStatuses)))
                              ->counterSourcesIs("ifTable");
      unsigned const index = pick(140);
      if (pick(3) == 0)
        source->counterNamesDel(index);
      else
        source->counterNamesIs(index, textOf(sizeOf() / 4, random()));
      return;
    }
    case 7: {
      Name const name("p" + std::to_string(pick(pluginStatuses)));
      if (m.plugins->plugin(name))
        m.plugins->pluginDel(name);
      else
        m.plugins->pluginIs(Qor::makePtr<EventMgrPlugin>(name, m.status->counterPlugin(name)));
      return;
    }
    case 8:
      if (pick(2) == 0)
        m.status->counterPlugin("p" + std::to_string(pick(pluginStatuses)))
            ->counterSourcesDel("ipTable");
      else
        m.status->counterPlugin("p" + std::to_string(pick(pluginStatuses)))
            ->counterSourcesIs("ipTable")
            ->counterNamesIs(0, "x");
      return;
    default:
      m.trigger->genIdIs(m.trigger->genId() + 1);
      return;
  }
}

void expectEqual(Model const& copy, Model const& source) {
  EXPECT_EQ(copy.dumpAll(), source.dumpAll());
  for (EventMgrPlugin* plugin : copy.plugins->plugin())
    EXPECT_EQ(plugin->counterStatus(), copy.status->counterPlugin(plugin->name()))
        << plugin->name() << " refers to another entity than the copy's own";
}

void drain(Connection& c) { pump(*c.out, *c.in, 60000); }

TEST(ConvergenceTest, SeededHistoriesThroughARelayUnderStallsAndReconnectsConverge) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    Model source, relay, far;
    fillLarge(source);
    addHandler(*far.config, "stale", "old");
    Connection near{&source, &relay, nullptr, nullptr};
    Connection distant{&relay, &far, nullptr, nullptr};
    near.connect();
    distant.connect();

    for (int step = 0; step < 400; ++step) {
      change(source, random);
      for (Connection* c : {&near, &distant}) {
        // Mostly a trickle, now and then nothing at all, rarely a new link.
        unsigned const what = random() % 100;
        if (what < 2) {
          c->connect();
        } else if (what >= 10) {
          trickle(*c->out, *c->in, 1 + random() % 30000);
          trickle(*c->in, *c->out, 1 + random() % 30000);
        }
      }
    }
    for (int round = 0; round < 3; ++round) {
      drain(near);
      drain(distant);
    }
    expectEqual(relay, source);
    expectEqual(far, source);
  }
}

// A text that is cut off in the output, and then changes, goes, or loses
// its link, arrives as its last value or not at all; never as a mix.
TEST(ConvergenceTest, ATextCutOffInTheOutputArrivesAsItsLastValue) {
  struct Case {
    char const* what;
    std::function<void(Model&, Connection&)> meanwhile;
  };
  Case const cases[] = {
      {"it changes to a long one",
       [](Model& m, Connection&) { m.config->event("h1")->commandIs(textOf(200000, 9)); }},
      {"it changes to a short one",
       [](Model& m, Connection&) { m.config->event("h1")->commandIs("short"); }},
      {"it changes twice",
       [](Model& m, Connection&) {
         m.config->event("h1")->commandIs(textOf(150000, 5));
         m.config->event("h1")->commandIs(textOf(90000, 6));
       }},
      {"another text of the member changes",
       [](Model& m, Connection&) { m.config->event("h1")->intfNameIs(textOf(70000, 2)); }},
      {"its member goes", [](Model& m, Connection&) { m.config->eventDel("h1"); }},
      {"its member goes and comes back",
       [](Model& m, Connection&) {
         m.config->eventDel("h1");
         addHandler(*m.config, "h1", textOf(50000, 4));
       }},
      {"the link is made again", [](Model&, Connection& c) { c.connect(); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Model source, copy;
    addHandler(*source.config, "h1", "x");
    addHandler(*source.config, "h2", "y");
    Connection link{&source, &copy, nullptr, nullptr};
    link.connect();
    drain(link);
    source.config->event("h1")->commandIs(textOf(500000, 1));
    source.config->event("h2")->commandIs(textOf(100000, 8));
    for (int i = 0; i < 5; ++i) trickle(*link.out, *link.in, 20000);
    ASSERT_NE(copy.config->event("h1")->command(), source.config->event("h1")->command());
    c.meanwhile(source, link);
    drain(link);
    expectEqual(copy, source);
  }
}

}  // namespace
}  // namespace streamtest
