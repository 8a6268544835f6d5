// A peer that is gone, whichever way it went, ends the stream: the link's
// exchange says so, raises nothing, and no write to the dead socket raises
// SIGPIPE, which would end the process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "Model.h"
#include "Sockets.h"

namespace processtest {
namespace {

TEST(SocketTest, AGonePeerEndsTheStreamWithoutSigpipe) {
  struct sigaction pipe {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &pipe), 0);
  ASSERT_EQ(pipe.sa_handler, SIG_DFL) << "SIGPIPE would not end this process";

  struct Case {
    char const* what;
    Transport transport;
    bool peerReadsAll;
  };
  Case const cases[] = {
      {"a Unix socket, closed after reading everything", Transport::unixStream, true},
      {"a Unix socket, closed with bytes unread", Transport::unixStream, false},
      {"TCP, closed after reading everything", Transport::tcp, true},
      {"TCP, closed with bytes unread", Transport::tcp, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Model source;
    fill(source, Contents{.handlers = 20});
    Connection const connection = connected(c.transport);
    int const fd = connection.ends[0], peer = connection.ends[1];
    Link link(Link::Side::initiator, "follower");
    source.publishOn(link);
    ASSERT_TRUE(link.exchange(fd));
    if (c.peerReadsAll) {
      std::vector<char> buffer(1 << 20);
      while (::recv(peer, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) continue;
    }
    ::close(peer);

    // Every later exchange has something to send to the dead socket.
    for (unsigned round = 0; round < 4; ++round) {
      source.config->event("h0000")->commandIs(textOf(100000 + round, round));
      source.trigger->genIdIs(100 + round);
      bool open = true;
      EXPECT_NO_THROW(open = link.exchange(fd)) << "round " << round;
      EXPECT_FALSE(open) << "round " << round;
    }
    EXPECT_FALSE(link.closed());
    ::close(fd);
  }
}

}  // namespace
}  // namespace processtest
