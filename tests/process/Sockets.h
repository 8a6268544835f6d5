// Connected sockets of either family, and the loop that drives a link over
// one. No test framework here: the peer program includes it too.
#pragma once

#include <Qor/attrlog/Link.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace processtest {

enum class Transport { unixStream, tcp };

inline char const* nameOf(Transport transport) {
  return transport == Transport::tcp ? "TCP" : "a Unix socket";
}

[[noreturn]] inline void systemFailure(char const* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Two connected ends; both block, since a link's exchange never waits.
struct Connection {
  int ends[2] = {-1, -1};
};

inline Connection connected(Transport transport) {
  Connection c;
  if (transport == Transport::unixStream) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, c.ends) != 0) systemFailure("socketpair");
    return c;
  }
  int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) systemFailure("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    systemFailure("listen");
  c.ends[0] = ::socket(AF_INET, SOCK_STREAM, 0);
  if (c.ends[0] < 0 || ::connect(c.ends[0], reinterpret_cast<sockaddr*>(&address), size) != 0)
    systemFailure("connect");
  c.ends[1] = ::accept(listener, nullptr, nullptr);
  if (c.ends[1] < 0) systemFailure("accept");
  ::close(listener);
  return c;
}

// Waits until the socket is ready, then lets the link move what it can;
// false at the end of the stream. A run may not hang: a peer that says
// nothing for a minute ends it.
inline bool exchangeWhenReady(Qor::NboAttrLog::Link& link, int fd) {
  pollfd ready{fd, short(POLLIN | (link.output().empty() ? 0 : POLLOUT)), 0};
  int const events = ::poll(&ready, 1, 60000);
  if (events < 0 && errno != EINTR) systemFailure("poll");
  if (events == 0) throw std::runtime_error("the peer fell silent");
  return link.exchange(fd);
}

// Writes every byte, waiting as long as it takes.
inline void writeAll(int fd, void const* data, std::size_t size) {
  auto const* at = static_cast<char const*>(data);
  while (size != 0) {
    ssize_t const sent = ::send(fd, at, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      systemFailure("send");
    }
    at += sent;
    size -= std::size_t(sent);
  }
}

}  // namespace processtest
