// The other process of the streaming benchmarks, and the calls that move a
// link's bytes over a blocking Unix socket.
//
// A Child is a forked process on one end of a socket pair. The parent keeps
// the other end; ending the parent's writing ends the child's input, and the
// child then reports through a pipe of its own and exits. The child leaves with _exit, so that
// nothing that it inherited is destroyed or flushed twice.
#pragma once

#include <Event/Event.h>
#include <Qor/attrlog/Link.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace bench {

using Qor::NboAttrLog::Link;

// Blocking writes and reads of the whole count; a short read means the end
// of the stream.
void writeAll(int fd, void const* bytes, std::size_t count);
bool readAll(int fd, void* bytes, std::size_t count);

class Child {
 public:
  // Forks; the child runs main(fd, reportFd) on its end and exits with its
  // answer.
  explicit Child(std::function<int(int fd, int reportFd)> const& main);
  ~Child();
  Child(Child const&) = delete;
  Child& operator=(Child const&) = delete;

  int fd() const noexcept { return fd_; }
  // Ends the child's input and reads its report; false when it has none.
  bool report(void* bytes, std::size_t count);
  // Waits for the child; true when it exited with 0.
  bool wait();

 private:
  int fd_ = -1;
  int reportFd_ = -1;
  int pid_ = -1;
};

// Sends everything that the link has to send, flow-outs included.
void sendAll(Link& link, int fd);
// Reads and applies until done() holds.
template <class Done>
void receiveUntil(Link& link, int fd, Done&& done);
void receiveSome(Link& link, int fd);

// What the follower sends back when its input ends.
struct FollowerReport {
  std::uint64_t configMembers = 0;
  std::uint64_t statusMembers = 0;
  // The heap that its link held when idle, adapters and buffers included.
  std::int64_t linkHeap = 0;
};

// The publishing side of a connection to a forked follower. The follower
// follows "config", "status" and "trigger", and answers each new generation
// of the trigger with the same generation on its own trigger "echo", which
// this side follows: a round of the two is a change each way.
class Source {
 public:
  // Publishes the given roots after the trigger, and makes one round.
  explicit Source(std::initializer_list<Qor::Ptr<Qor::Entity>> roots = {});
  ~Source();

  Link& link() { return *link_; }
  int fd() const noexcept { return child_.fd(); }
  // One new generation, sent, and its echo received.
  void round();
  // Destroys the link (the entities stay).
  void dropLink() { link_.reset(); }
  // Ends the connection and gives the follower's report; false in ok when
  // the follower failed.
  FollowerReport finish(bool& ok);

 private:
  Child child_;
  std::unique_ptr<Link> link_;
  Qor::Ptr<Event::Trigger> trigger_ = Event::triggerFactory("trigger");
  Qor::Ptr<Event::Trigger> echo_ = Event::triggerFactory("echo");
};

template <class Done>
void receiveUntil(Link& link, int fd, Done&& done) {
  while (!done()) receiveSome(link, fd);
}

}  // namespace bench
