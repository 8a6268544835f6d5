/*
 * Drives one link: received bytes go into in_, whose whole records the demultiplexer then applies,
 * and the bytes to send come from out_ once the demultiplexer has resumed its flow-outs.
 * publish(), follow(), output() and receive() each begin by refusing a closed link and raising a
 * failure that a writer left in the demultiplexer. The closed state lives in the demultiplexer
 * alone. exchange() runs the same calls over a socket: send, read until nothing waits, send again.
 */
#include "Qor/attrlog/Link.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Qor/attrlog/StreamAdapter.h"

namespace Qor::NboAttrLog {

namespace {
constexpr std::size_t leastCapacity = 64 * 1024;
constexpr std::size_t receiveChunk = 64 * 1024;

// Reads errno, so it must run before another call can change it.
[[noreturn]] void throwSystemError(char const* what, String8 const& peer) {
  throw Exception(format("%s peer %s: %s", what, peer.c_str(), std::strerror(errno)));
}
}  // namespace

// The demultiplexer is built from out_ and in_, so both must stay declared before it: members are
// initialised in declaration order, whatever this list says.
Link::Link(Side side, String8 peerName, std::size_t outputCapacity)
    : out_(makePtr<Out>(std::max(outputCapacity, leastCapacity))),
      in_(makePtr<In>()),
      demuxer_(makePtr<Demuxer>(
          side == Side::initiator ? Demuxer::Side::initiator : Demuxer::Side::acceptor, out_,
          in_)) {
  out_->peerNameIs(std::move(peerName));
}

Link::~Link() { demuxer_->close(); }

bool Link::closed() const noexcept { return demuxer_->closed(); }

void Link::refuseIfClosed() const {
  if (closed()) throwRangeException(format("the link to peer %s is closed", peerName().c_str()));
}

String8 Link::onThisLink() const { return format("on the link to peer %s", peerName().c_str()); }

// contextIs() gets the caught exception by reference and the bare throw passes that same object
// on, so the added text and the exact type both reach the caller.
void Link::raisePendingFailure() {
  std::exception_ptr const failure = demuxer_->writerFailureDel();
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (Exception& raised) {
    contextIs(raised, onThisLink());
    if (!dynamic_cast<ReadOnlyException*>(&raised)) demuxer_->close();
    throw;
  } catch (...) {
    demuxer_->close();
    throw;
  }
}

void Link::publish(Ptr<Entity> const& entity, Access peerAccess) {
  refuseIfClosed();
  raisePendingFailure();
  Flag::Word flags = Flag::enabled | Flag::weak;
  if (peerAccess == Access::readOnly) flags |= Flag::readOnlyRemote;
  ValidPtr<Entity> const published(entity);
  try {
    demuxer_->publishedIs(published, flags);
  } catch (Exception& failure) {
    contextIs(failure, format("publishing %s to peer %s", published->fullName().c_str(),
                              peerName().c_str()));
    throw;
  }
}

void Link::follow(Ptr<Entity> const& copy, Access ownAccess) {
  refuseIfClosed();
  raisePendingFailure();
  Flag::Word flags = Flag::enabled | Flag::weak;
  if (ownAccess == Access::readOnly) flags |= Flag::readOnlyProxy;
  demuxer_->followedIs(ValidPtr<Entity>(copy), flags);
}

Ptr<Entity> Link::received(Name const& name) const { return demuxer_->received(name); }

std::span<std::byte const> Link::output() {
  refuseIfClosed();
  raisePendingFailure();
  try {
    demuxer_->resumeFlowOuts();
  } catch (Exception& failure) {
    contextIs(failure, onThisLink());
    if (!dynamic_cast<ReadOnlyException*>(&failure)) demuxer_->close();
    throw;
  } catch (...) {
    demuxer_->close();
    throw;
  }
  // Resuming flow-outs may leave a writer's failure in the demultiplexer; without this second
  // check the caller would learn of it only on a later call.
  raisePendingFailure();
  return out_->bytes();
}

// Moves or frees buffered bytes, so a span from output() is void after this and must be fetched
// again.
void Link::outputSent(std::size_t count) {
  try {
    out_->consumed(count);
  } catch (Exception& failure) {
    contextIs(failure, onThisLink());
    throw;
  }
}

String8 Link::receivedContext() const {
  String8 const from = format("from peer %s", peerName().c_str());
  if (!in_->hasRecord()) return from;
  MsgHeader const& header = in_->header();
  // Acknowledgements travel under id 1 too, so the attribute has to match as well.
  if (header.entityId == EntityId{1, 0} && header.attributeId == std::int32_t(AttrId::wholeEntity))
    return format("in a whole entity %s", from.c_str());
  Ptr<StreamAdapter> const adapter = demuxer_->adapter(header.entityId);
  Entity const* const entity = adapter ? adapter->qorNotifierEntity() : nullptr;
  String8 const attribute = attributeText(entity, AttributeId(header.attributeId));
  unsigned long long const id = header.entityId.u64();
  if (!entity)
    return format("in a record of %s for entity id %llu %s", attribute.c_str(), id, from.c_str());
  return format("in a record of %s for %s (entity id %llu) %s", attribute.c_str(),
                entity->fullName().c_str(), id, from.c_str());
}

void Link::receive(std::span<std::byte const> bytes) {
  refuseIfClosed();
  raisePendingFailure();
  try {
    in_->receive(bytes);
    demuxer_->dispatchReady();
  } catch (Exception& failure) {
    // The text is made before close(), while the demultiplexer can still find the record's
    // adapter.
    contextIs(failure, receivedContext());
    demuxer_->close();
    throw;
  } catch (...) {
    demuxer_->close();
    throw;
  }
  raisePendingFailure();
}

bool Link::exchange(int fd) {
  // A peer that is gone can take nothing more, but what it sent before it
  // went is still read.
  bool gone = false;
  auto const send = [&] {
    while (!gone) {
      std::span<std::byte const> const bytes = output();
      if (bytes.empty()) return;
      ssize_t const sent = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        if (errno == EPIPE || errno == ECONNRESET) {
          gone = true;
          return;
        }
        throwSystemError("send to", peerName());
      }
      outputSent(std::size_t(sent));
      // A short send means that the socket takes no more for now. The rest stays in out_ for the
      // next send: of 100 bytes with 60 taken, 40 remain.
      if (std::size_t(sent) < bytes.size()) return;
    }
  };
  send();
  std::byte buffer[receiveChunk];
  for (;;) {
    ssize_t const got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      // The peer went with bytes of ours unread: its stream has ended.
      if (errno == ECONNRESET) return false;
      throwSystemError("recv from", peerName());
    }
    receive(std::span<std::byte const>(buffer, std::size_t(got)));
  }
  // Sends what the records just read gave rise to, without waiting for another exchange. It does
  // nothing once the peer is gone.
  send();
  return !gone;
}

}  // namespace Qor::NboAttrLog
