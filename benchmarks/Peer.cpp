/*
 * Forks a follower that copies the published entities, and drives the link to it from the parent.
 * A round raises the trigger's generation, sends the link's output and reads until the follower
 * has echoed that number. Closing has a fixed order: the parent ends its writing, the follower's
 * read gives 0, it measures its link and writes the report, and the parent reads that before it
 * reaps the child.
 */
#include "Peer.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "Workload.h"

namespace bench {

namespace {

constexpr std::size_t chunk = 64 * 1024;

// Reads errno, so it must directly follow the failed call.
[[noreturn]] void fail(char const* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

[[noreturn]] void followerMain(int fd, int reportFd) {
  int code = 0;
  try {
    auto const config = Event::configFactory("config");
    auto const status = Event::statusFactory("status");
    auto const trigger = Event::triggerFactory("trigger");
    auto const echo = Event::triggerFactory("echo");
    auto link = std::make_unique<Link>(Link::Side::acceptor, "source");
    link->follow(config);
    link->follow(status);
    link->follow(trigger);
    link->publish(echo);
    sendAll(*link, fd);
    std::vector<std::byte> buffer(chunk);
    for (;;) {
      ssize_t const got = read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail("read");
      if (got == 0) break;
      link->receive(std::span<std::byte const>(buffer.data(), std::size_t(got)));
      // Only a difference is answered, so input without a new generation causes no echo. With the
      // trigger at 5 and the echo at 4, the echo becomes 5 and the sendAll below carries it.
      if (trigger->genId() != echo->genId()) echo->genIdIs(trigger->genId());
      sendAll(*link, fd);
    }
    FollowerReport report;
    report.configMembers = config->event().size();
    report.statusMembers = status->event().size();
    // The copies and the read buffer are alive in both readings, so the difference is what
    // destroying the link freed.
    std::size_t const held = heapInUse();
    link.reset();
    report.linkHeap = std::int64_t(held) - std::int64_t(heapInUse());
    writeAll(reportFd, &report, sizeof report);
  } catch (std::exception const& failure) {
    std::fprintf(stderr, "follower: %s\n", failure.what());
    code = 1;
  }
  _exit(code);
}

}  // namespace

void writeAll(int fd, void const* bytes, std::size_t count) {
  auto const* at = static_cast<char const*>(bytes);
  // write may take only a part: when 60 of 100 bytes went, the next pass offers the remaining 40.
  while (count > 0) {
    ssize_t const sent = write(fd, at, count);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) fail("write");
    at += sent;
    count -= std::size_t(sent);
  }
}

bool readAll(int fd, void* bytes, std::size_t count) {
  auto* at = static_cast<char*>(bytes);
  while (count > 0) {
    ssize_t const got = read(fd, at, count);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("read");
    if (got == 0) return false;
    at += got;
    count -= std::size_t(got);
  }
  return true;
}

Child::Child(std::function<int(int fd, int reportFd)> const& main) {
  int ends[2], report[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) fail("socketpair");
  if (pipe(report) != 0) fail("pipe");
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // If the child kept this end, the parent's close would not end the child's input and wait()
    // could hang.
    close(ends[0]);
    close(report[0]);
    int code = 1;
    try {
      code = main(ends[1], report[1]);
    } catch (std::exception const& failure) {
      std::fprintf(stderr, "child: %s\n", failure.what());
    }
    _exit(code);
  }
  close(ends[1]);
  // With this write end still open here, reading the report of a child that died early would never
  // meet the end of the pipe.
  close(report[1]);
  fd_ = ends[0];
  reportFd_ = report[0];
}

Child::~Child() { wait(); }

bool Child::report(void* bytes, std::size_t count) {
  if (fd_ < 0) return false;
  // Unlike close, this leaves the other direction open, so the child can still send while it
  // finishes.
  shutdown(fd_, SHUT_WR);
  return readAll(reportFd_, bytes, count);
}

// Closing the socket first lets a child blocked in read finish before waitpid. A later call, such
// as the destructor's, finds no pid and gives true.
bool Child::wait() {
  // The report pipe stays open until the child is gone, so that a report
  // that nobody reads still finds a reader.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  int status = 0;
  if (pid_ > 0)
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) continue;
  if (reportFd_ >= 0) close(reportFd_);
  reportFd_ = -1;
  bool const exited = pid_ <= 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  pid_ = -1;
  return exited;
}

void sendAll(Link& link, int fd) {
  for (;;) {
    std::span<std::byte const> const bytes = link.output();
    if (bytes.empty()) return;
    writeAll(fd, bytes.data(), bytes.size());
    link.outputSent(bytes.size());
  }
}

void receiveSome(Link& link, int fd) {
  std::byte buffer[chunk];
  for (;;) {
    ssize_t const got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("read");
    if (got == 0) throw std::runtime_error("the follower closed the stream");
    link.receive(std::span<std::byte const>(buffer, std::size_t(got)));
    return;
  }
}

// child_ is the first member, so the fork comes before this side's link and triggers exist.
Source::Source(std::initializer_list<Qor::Ptr<Qor::Entity>> roots)
    : child_([](int fd, int reportFd) -> int { followerMain(fd, reportFd); }),
      link_(std::make_unique<Link>(Link::Side::initiator, "follower")) {
  link_->publish(trigger_);
  for (auto const& root : roots) link_->publish(root);
  link_->follow(echo_);
  round();
}

Source::~Source() = default;

// Uses the link, so it must not follow dropLink(); finish() may.
void Source::round() {
  Event::U32 const generation = trigger_->genId() + 1;
  trigger_->genIdIs(generation);
  sendAll(*link_, child_.fd());
  receiveUntil(*link_, child_.fd(), [&] { return echo_->genId() == generation; });
}

FollowerReport Source::finish(bool& ok) {
  FollowerReport report;
  ok = child_.report(&report, sizeof report);
  // wait() stands on the left so that the child is reaped even when no report came.
  ok = child_.wait() && ok;
  return report;
}

}  // namespace bench
