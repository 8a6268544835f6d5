// One end of an attribute-log connection: an output, its paired input and
// their demultiplexer.
//
// A link does no I/O of its own and has no thread or timer: a caller moves
// its bytes over any ordered byte stream, or lets exchange() do it on a
// non-blocking socket. Authentication and encryption are the transport's.
//
// Ownership: the link holds the roots it publishes and follows, and what the
// peer sent as whole entities. Destroying it removes all its adapters; the
// entities stay, and a new link can take them up.
//
// Failures: each names the peer, and the entity and attribute when it is
// about one. Bad input, or a failure while applying it, raises from receive()
// and closes the link. A writer's failure raises from the link's next call
// and, unless it is the read-only error, closes the link too. A closed link
// refuses every call.
#pragma once

#include <cstddef>
#include <span>

#include "Qor/attrlog/Demuxer.h"
#include "Qor/attrlog/In.h"
#include "Qor/attrlog/Out.h"
#include "Qor/core/Entity.h"
#include "Qor/core/Export.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

namespace Qor::NboAttrLog {

class QOR_API Link {
 public:
  enum class Side { initiator, acceptor };
  enum class Access { readOnly, readWrite };

  // The capacity is at least 64 KiB.
  Link(Side side, String8 peerName, std::size_t outputCapacity = 256 * 1024);
  ~Link();
  Link(Link const&) = delete;
  Link& operator=(Link const&) = delete;

  // Sends the entity whole and has it owe its whole state. With readOnly
  // nothing from the peer changes, rebinds or releases it or its members.
  void publish(Ptr<Entity> const& entity, Access peerAccess = Access::readOnly);
  // The peer's entity of the copy's class and name is bound to the copy and
  // brought in line by its full synchronisation. With readOnly a local
  // change of the copy is the read-only error.
  void follow(Ptr<Entity> const& copy, Access ownAccess = Access::readOnly);
  // What the peer sent as a whole entity, by name; null when nothing.
  Ptr<Entity> received(Name const& name) const;

  // Resumes flow-outs and gives what can be sent; empty when nothing can.
  std::span<std::byte const> output();
  void outputSent(std::size_t count);
  // Takes bytes from the peer, split anywhere.
  void receive(std::span<std::byte const> bytes);
  // The three above on a socket, never blocking; false at the end of the
  // stream: the peer closed or reset it, or can take nothing more. Nothing
  // sent to a dead socket raises SIGPIPE.
  bool exchange(int fd);

  bool closed() const noexcept;
  String8 const& peerName() const noexcept { return out_->peerName(); }
  Ptr<Out> const& out() const noexcept { return out_; }
  Ptr<In> const& in() const noexcept { return in_; }
  Ptr<Demuxer> const& demuxer() const noexcept { return demuxer_; }

 private:
  void raisePendingFailure();
  void refuseIfClosed() const;
  // What a failure's text adds: the peer, and the record being applied.
  String8 onThisLink() const;
  String8 receivedContext() const;

  Ptr<Out> out_;
  Ptr<In> in_;
  Ptr<Demuxer> demuxer_;
};

}  // namespace Qor::NboAttrLog
