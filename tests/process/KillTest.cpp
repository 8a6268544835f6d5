// A publisher process that dies in the middle of a first synchronisation,
// and another that takes its place with other contents: the follower lives
// on, hears the end of the stream, and ends equal to the new publisher on a
// new link.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Model.h"
#include "Sockets.h"

namespace processtest {
namespace {

using namespace Event;
constexpr std::size_t smallest = 64 * 1024;

// ---------------------------------------------------------------- the publisher's side

// Runs `body` in a child process, which ends with its exit status: the test
// framework never runs there.
pid_t spawn(std::function<int()> const& body) {
  pid_t const child = ::fork();
  if (child < 0) systemFailure("fork");
  if (child != 0) return child;
  int status = 1;
  try {
    status = body();
  } catch (std::exception const& failure) {
    std::string const text = "publisher: " + std::string(failure.what()) + '\n';
    ssize_t const ignored = ::write(2, text.data(), text.size());
    (void)ignored;
  }
  ::_exit(status);
}

// Publishes the contents and sends exactly `cut` bytes of its stream, then
// dies without a word. It reads the follower's opening first unless told
// to leave it unread, so that its socket also dies with bytes in it.
int publishAndDie(int fd, Contents const& contents, std::size_t cut, bool readsPeer) {
  Model model;
  fill(model, contents);
  Link link(Link::Side::initiator, "follower", smallest);
  model.publishOn(link);
  if (readsPeer) {
    std::byte opening[8];
    for (std::size_t got = 0; got < sizeof opening;) {
      ssize_t const n = ::recv(fd, opening + got, sizeof opening - got, 0);
      if (n <= 0) return 4;
      got += std::size_t(n);
    }
    link.receive(opening);
  }
  // Everything that the output holds goes at once, as in streamOf().
  for (std::size_t sent = 0; sent < cut;) {
    std::span<std::byte const> const bytes = link.output();
    if (bytes.empty()) return 3;  // the synchronisation ended before the cut
    std::size_t const n = std::min(bytes.size(), cut - sent);
    writeAll(fd, bytes.data(), n);
    link.outputSent(bytes.size());
    sent += n;
  }
  ::kill(::getpid(), SIGKILL);
  return 5;
}

// Publishes the contents and serves the follower until it leaves.
int publishUntilTheEnd(int fd, Contents const& contents) {
  Model model;
  fill(model, contents);
  Link link(Link::Side::initiator, "follower", smallest);
  model.publishOn(link);
  while (exchangeWhenReady(link, fd)) continue;
  return 0;
}

// How the child ended, as text.
std::string ending(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return "lost";
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// ---------------------------------------------------------------- the follower's side

// Where two dumps part, shortly.
std::string firstDifference(std::string const& a, std::string const& b) {
  if (a == b) return "";
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  std::size_t const line = a.rfind('\n', at == 0 ? 0 : at - 1);
  std::size_t const from = line == std::string::npos ? 0 : line + 1;
  auto const near = [&](std::string const& s) {
    return s.substr(from, std::min<std::size_t>(at - from + 40, 160));
  };
  return "at byte " + std::to_string(at) + ":\n  " + near(a) + "\n  " + near(b);
}

// The records of the contents' first synchronisation, as one publisher
// writes them when its peer takes every byte at once; the publisher that
// dies here sends the same bytes, since it is given the same room.
struct Stream {
  struct Record {
    std::size_t offset;  // of its length field
    std::size_t end;
    std::int32_t aid;
    std::uint32_t markerType;  // of a transaction marker
  };
  std::vector<Record> records;
  std::size_t size = 0;

  // The first record after `from` that passes the test.
  template <class Test>
  Record const& find(Test const& test, std::size_t from = 0) const {
    for (Record const& r : records)
      if (r.offset >= from && test(r)) return r;
    throw std::logic_error("no such record in the stream");
  }
};

Stream streamOf(Contents const& contents) {
  Model source, copy;
  fill(source, contents);
  Link a(Link::Side::initiator, "b", smallest);
  Link b(Link::Side::acceptor, "a", smallest);
  copy.followOn(b);
  source.publishOn(a);
  auto const tap = Qor::makePtr<Qor::NboAttrLog::In>();
  Stream stream;
  for (bool moved = true; moved;) {
    moved = false;
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      std::span<std::byte const> const bytes = from->output();
      if (bytes.empty()) continue;
      std::vector<std::byte> const copied(bytes.begin(), bytes.end());
      from->outputSent(copied.size());
      to->receive(copied);
      moved = true;
      if (from != &a) continue;
      stream.size += copied.size();
      tap->receive(copied);
      while (tap->nextRecord()) {
        std::int32_t const aid = tap->header().attributeId;
        std::uint32_t type = 0;
        if (aid == std::int32_t(Qor::AttrId::transaction)) {
          tap->nextU32();
          type = tap->nextU32();
        }
        std::size_t const offset = std::size_t(tap->recordOffset());
        stream.records.push_back({offset, 0, aid, type});
      }
    }
  }
  for (std::size_t i = 0; i < stream.records.size(); ++i)
    stream.records[i].end =
        i + 1 < stream.records.size() ? stream.records[i + 1].offset : stream.size;
  EXPECT_EQ(firstDifference(dump(copy), dump(source)), "");
  return stream;
}

std::size_t companions(Qor::Entity const& entity) {
  std::size_t count = 0;
  for (auto* n = entity.notifieeList().first(); n; n = Qor::NotifieeList::next(n))
    count += n->isStreamAdapter() ? 1 : 0;
  return count;
}
std::size_t companionsUnder(Model const& m) {
  std::size_t count = companions(*m.config) + companions(*m.status) + companions(*m.plugins) +
                      companions(*m.trigger);
  for (EventConfig* member : m.config->event()) count += companions(*member);
  for (EventStatus* member : m.status->event()) count += companions(*member);
  for (CounterPluginStatus* plugin : m.status->counterPlugin()) {
    count += companions(*plugin);
    for (CounterSource* source : plugin->counterSources()) count += companions(*source);
  }
  for (EventMgrPlugin* plugin : m.plugins->plugin()) count += companions(*plugin);
  return count;
}

// Every text that the copy holds is one that one of its sources held under
// the same key: none is torn, joined or misplaced.
void expectNoForeignText(Model const& copy, std::vector<Model const*> const& sources) {
  for (EventConfig* member : copy.config->event()) {
    bool known = false;
    for (Model const* source : sources)
      if (auto const there = source->config->event(member->handlerName()))
        known = known || there->command() == member->command();
    EXPECT_TRUE(known) << "handler " << member->handlerName() << " holds a command of "
                       << member->command().size() << " bytes that no source held";
  }
  for (CounterPluginStatus* plugin : copy.status->counterPlugin())
    for (CounterSource* source : plugin->counterSources())
      for (auto const& name : source->counterNames()) {
        bool known = false;
        for (Model const* from : sources)
          if (auto const there = from->status->counterPlugin(plugin->name()))
            if (auto const at = there->counterSources(source->name()))
              known = known || at->counterNames(name->qor_index()) == name->value();
        EXPECT_TRUE(known) << plugin->name() << '/' << source->name() << " holds at "
                           << name->qor_index() << " a name that no source held";
      }
}

// ---------------------------------------------------------------- the cases

TEST(KillTest, APublisherKilledInItsFirstSynchronisationIsReplacedAndTheCopyEndsEqual) {
  // What the copy held before (from an earlier run), what the killed
  // publisher holds, and what the next one holds: keys overlap in part.
  Contents const earlier{.seed = 3,
                         .handlers = 300,
                         .commandSize = 200,
                         .plugins = 4,
                         .sources = 5,
                         .names = 6,
                         .firstKey = 1400};
  Contents const killed{.seed = 1,
                        .handlers = 1500,
                        .commandSize = 1000,
                        .bigText = 3 << 20,
                        .plugins = 3,
                        .sources = 4,
                        .names = 8,
                        .bigName = 2 << 20};
  Contents const next{.seed = 2,
                      .handlers = 1000,
                      .commandSize = 700,
                      .bigText = 1 << 20,
                      .plugins = 2,
                      .sources = 4,
                      .names = 5,
                      .firstKey = 500};
  Stream const stream = streamOf(killed);
  std::size_t const total = stream.size;
  ASSERT_GT(total, std::size_t(6) << 20);
  using Record = Stream::Record;
  Record const& largest = *std::max_element(
      stream.records.begin(), stream.records.end(),
      [](Record const& x, Record const& y) { return x.end - x.offset < y.end - y.offset; });
  // The big handler's creation.
  ASSERT_EQ(largest.aid, std::int32_t(Config::eventId));
  ASSERT_GT(largest.end - largest.offset, killed.bigText);
  // A piece of the long counter name that is not its last.
  Record const& piece = stream.find([](Record const& r) {
    return r.aid == std::int32_t(CounterSource::counterNamesId) && r.end - r.offset > 16384;
  });
  Record const& lastEnd =
      *std::find_if(stream.records.rbegin(), stream.records.rend(), [](Record const& r) {
        return r.aid == std::int32_t(Qor::AttrId::transaction) && r.markerType == 2;
      });

  struct Case {
    char const* what;
    Transport transport;
    bool readsPeer;
    std::size_t cut;
    bool cutsTheBigHandler = false;
  };
  Case const cases[] = {
      {"early", Transport::unixStream, true, total / 50},
      {"inside the largest record, the follower's bytes unread", Transport::unixStream, false,
       (largest.offset + largest.end) / 2, true},
      {"between two pieces of a long counter name", Transport::tcp, true, piece.end},
      {"inside the last end of a synchronisation", Transport::unixStream, true, lastEnd.end - 5},
      {"half way, the follower's bytes unread", Transport::tcp, false, total / 2 + 12345},
  };
  Model killedModel, earlierModel;
  fill(killedModel, killed);
  fill(earlierModel, earlier);
  std::string const nextDump = dumpOf(next);
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", " << nameOf(c.transport) << ", cut at " << c.cut
                                    << " of " << total << " bytes");
    Model copy;
    fill(copy, earlier);

    // The first publisher dies with the stream cut.
    {
      Connection const connection = connected(c.transport);
      pid_t const child = spawn([&] {
        ::close(connection.ends[0]);
        return publishAndDie(connection.ends[1], killed, c.cut, c.readsPeer);
      });
      ::close(connection.ends[1]);
      int const fd = connection.ends[0];
      Link link(Link::Side::acceptor, "publisher", smallest);
      copy.followOn(link);
      bool open = true;
      ASSERT_NO_THROW({
        while (open) open = exchangeWhenReady(link, fd);
      });
      EXPECT_FALSE(link.closed()) << "the end of the stream is no failure";
      EXPECT_EQ(ending(child), "signal " + std::to_string(SIGKILL));
      ::close(fd);
      EXPECT_TRUE(dump(copy) != dump(killedModel)) << "the cut came after the synchronisation";
      expectNoForeignText(copy, {&killedModel, &earlierModel});
      EXPECT_FALSE(c.cutsTheBigHandler && copy.config->event("big")) << "half a record was taken";
    }
    EXPECT_EQ(companionsUnder(copy), 0u) << "the old link left adapters behind";

    // The next publisher, with other contents, on a new link.
    {
      Connection const connection = connected(c.transport);
      pid_t const child = spawn([&] {
        ::close(connection.ends[0]);
        return publishUntilTheEnd(connection.ends[1], next);
      });
      ::close(connection.ends[1]);
      int const fd = connection.ends[0];
      {
        Link link(Link::Side::acceptor, "publisher", smallest);
        copy.followOn(link);
        ASSERT_NO_THROW({
          while (!(link.output().empty() && dump(copy) == nextDump))
            ASSERT_TRUE(exchangeWhenReady(link, fd)) << "the publisher left early";
        });
        EXPECT_EQ(firstDifference(dump(copy), nextDump), "");
      }
      ::close(fd);
      EXPECT_EQ(ending(child), "exit 0");
    }
    ASSERT_TRUE(copy.plugins->plugin("plugin0000"));
    EXPECT_EQ(copy.plugins->plugin("plugin0000")->counterStatus(),
              copy.status->counterPlugin("plugin0000"));
  }
}

}  // namespace
}  // namespace processtest
