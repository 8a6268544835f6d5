// One end of a link in a process of its own, to be met by another build of
// this program: a 64-bit publisher and a 32-bit follower, or the reverse,
// must keep the same copy, since the byte format is the same on both.
//
//   test_process_peer                          both ends, in two processes
//   test_process_peer with <role> <command>... this end takes the role and
//                                              runs `<command>... serve
//                                              <other role> <fd>` for the other
//   test_process_peer serve <role> <fd>        takes the role on that socket
//
// The roles are `publish` and `follow`. Both ends build the publisher's
// contents from the same description, so each knows what the other must
// end with. The follower writes back to the publisher's Config, the
// publisher then changes everything, and each end checks the other's work.
// The exit status is 0 when both ends are equal to what they expect.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../Model.h"
#include "../Sockets.h"

namespace processtest {
namespace {

using namespace Event;

// Values whose bytes differ most between builds if anything is off: sizes
// past a 32-bit size's halves, doubles of every kind, the highest numbers,
// texts past the output's capacity, and an enumerator number never named.
Contents const base{.seed = 7,
                    .handlers = 200,
                    .commandSize = 500,
                    .bigText = 200000,
                    .plugins = 3,
                    .sources = 3,
                    .names = 10,
                    .bigName = 100000};

// What the follower writes back.
void reply(Model& m) {
  m.config->eventIs("reply", TriggerType::onMaintenance, true, true, true, "Ethernet9",
                    ActionKind::actionKindCli, textOf(150000, 11), 0.1, true, 1e300, 0xffffffffu,
                    5e-324, -0.0, "counter > 3", "^reply$", "unit", "oper", "stage", "::1", "");
  m.config->event("reply")->commandIs(textOf(70000, 12));
  m.config->eventDel(keyOf("h", 3));
  m.config->event(keyOf("h", 5))->delayIs(0.1);
}

// What the publisher changes once it has the reply.
void changes(Model& m) {
  m.config->event(keyOf("h", 7))->commandIs(textOf(300000, 13));
  m.config->event(keyOf("h", 8))->triggerTypeIs(TriggerType(1000));
  m.config->event(keyOf("h", 9))->timeoutIs(std::numeric_limits<double>::infinity());
  m.config->event(keyOf("h", 10))->thresholdIs(std::nan(""));
  m.config->eventDel(keyOf("h", 11));
  for (EventStatus* status : m.status->event()) {
    status->notificationCountIs(status->notificationCount() + 1);
    status->lastActionTimeIs(-1.0 / 3);
  }
  auto const counters = m.status->counterPlugin(keyOf("plugin", 1));
  auto const source = counters->counterSources(keyOf("source", 2));
  source->counterNamesDel(source->counterNamesMetadata().firstIndex);
  source->counterNamesEnq(textOf(90000, 14));
  counters->counterSourcesDel(keyOf("source", 0));
  m.status->counterPluginDel(keyOf("plugin", 2));
  m.plugins->pluginDel(keyOf("plugin", 2));
  m.plugins->pluginIs(
      eventMgrPluginFactory(keyOf("plugin", 0), m.status->counterPlugin(keyOf("plugin", 1))));
  m.trigger->genIdIs(0xfffffffeu);
}

std::string expected(bool withReply, bool withChanges) {
  Model m;
  fill(m, base);
  if (withReply) reply(m);
  if (withChanges) changes(m);
  return dump(m, !withChanges);
}

// Exchanges until the model is as expected and nothing is left to send.
void exchangeUntil(Link& link, int fd, Model const& m, std::string const& goal, bool withBounds,
                   char const* what) {
  while (!(link.output().empty() && dump(m, withBounds) == goal))
    if (!exchangeWhenReady(link, fd))
      throw std::runtime_error(std::string("the peer left ") + what);
}

int publish(int fd) {
  Model m;
  fill(m, base);
  Link link(Link::Side::initiator, "follower", 64 * 1024);
  m.publishOn(link);
  exchangeUntil(link, fd, m, expected(true, false), true, "before its reply");
  changes(m);
  while (exchangeWhenReady(link, fd)) continue;
  return 0;
}

int follow(int fd) {
  Model copy;
  Link link(Link::Side::acceptor, "publisher", 64 * 1024);
  copy.followOn(link);
  exchangeUntil(link, fd, copy, expected(false, false), true, "in its first synchronisation");
  reply(copy);
  exchangeUntil(link, fd, copy, expected(true, true), false, "before its last change");
  if (!(copy.plugins->plugin(keyOf("plugin", 0))->counterStatus() ==
        copy.status->counterPlugin(keyOf("plugin", 1))))
    throw std::runtime_error("a plug-in refers to a status outside Status");
  return 0;
}

int serve(std::string const& role, int fd) {
  if (role == "publish") return publish(fd);
  if (role == "follow") return follow(fd);
  throw std::runtime_error("no role " + role);
}

int waitFor(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) systemFailure("waitpid");
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::cerr << "the other end died of signal " << WTERMSIG(status) << '\n';
  return 1;
}

// Takes the role here and runs the other end as the command, or as a
// child of this process when there is none.
int both(std::string const& role, std::vector<std::string> const& command) {
  Connection const connection = connected(Transport::unixStream);
  std::string const other = role == "publish" ? "follow" : "publish";
  pid_t const child = ::fork();
  if (child < 0) systemFailure("fork");
  if (child == 0) {
    ::close(connection.ends[0]);
    if (command.empty()) {
      int status = 1;
      try {
        status = serve(other, connection.ends[1]);
      } catch (std::exception const& failure) {
        std::cerr << other << ": " << failure.what() << '\n';
      }
      ::_exit(status);
    }
    std::vector<std::string> words = command;
    for (std::string const& word :
         {std::string("serve"), other, std::to_string(connection.ends[1])})
      words.push_back(word);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::cerr << "cannot run " << command.front() << ": " << std::strerror(errno) << '\n';
    ::_exit(127);
  }
  ::close(connection.ends[1]);
  int status = 1;
  try {
    status = serve(role, connection.ends[0]);
  } catch (std::exception const& failure) {
    std::cerr << role << ": " << failure.what() << '\n';
  }
  ::close(connection.ends[0]);
  int const otherStatus = waitFor(child);
  return status != 0 ? status : otherStatus;
}

}  // namespace
}  // namespace processtest

int main(int argc, char** argv) {
  using namespace processtest;
  std::vector<std::string> const args(argv + 1, argv + argc);
  try {
    if (args.empty()) return both("follow", {});
    if (args.size() >= 3 && args[0] == "with") return both(args[1], {args.begin() + 2, args.end()});
    if (args.size() == 3 && args[0] == "serve") return serve(args[1], std::stoi(args[2]));
  } catch (std::exception const& failure) {
    std::cerr << "test_process_peer: " << failure.what() << '\n';
    return 1;
  }
  std::cerr << "usage: test_process_peer [with <publish|follow> <command>... | serve "
               "<publish|follow> <fd>]\n";
  return 2;
}
