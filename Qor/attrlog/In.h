// The input of an attribute log: bytes from a transport, split anywhere,
// gathered into whole records that are handed out one at a time.
//
// Ownership: an In is a counted object (makePtr<NboAttrLog::In>()). It owns
// one byte buffer holding, in order, the current record, the whole records
// not yet handed out and the bytes of the record being gathered. The current
// record is dropped when the next one is asked for: what a reader left unread
// is skipped then. Memory grows only with the bytes that arrive, and no
// record may take more than maxRecordSize, so a peer cannot make it reserve
// more than it has sent.
//
// Costs: receive() is amortised constant per byte and allocates only when
// the buffer grows; each reader is constant beside the bytes it copies out.
// nextRecord() is constant beside moving what is left to the front, which it
// does once nothing whole is left, or once half the buffer has been handed
// out.
//
// Every reader runs one gate, which refuses to pass the current record's
// end or the limit of a ConnectionInSizeAnchor. Bytes that break the format
// raise BadInputException, whose text says what was wrong and at which byte
// offset of the stream; after bad bytes, receive() refuses everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Qor/attrlog/MsgHeader.h"
#include "Qor/attrlog/Out.h"
#include "Qor/core/Entity.h"
#include "Qor/core/Export.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

namespace Qor {

class ConnectionInSizeAnchor;
// Marks the constructors that read a value from an attribute-log input.
struct StreamBogon {};

namespace Connection {

// The read position in one record's payload, and what a string's piece
// reader needs of any input.
class QOR_API In : public PtrInterface {
 public:
  // Bytes read of the current payload, and those left before the limit.
  std::size_t position() const noexcept { return position_; }
  std::size_t remaining() const noexcept { return limit_ - position_; }
  // Moves the read position within [0, limit], to read bytes again.
  void positionIs(std::size_t position);
  // The stream offset of the read position.
  std::uint64_t streamOffset() const noexcept { return payloadOffset_ + position_; }

  // The next `count` bytes, without consuming them.
  std::span<std::byte const> peek(std::size_t count) const;
  // Skips `count` bytes.
  void nextBytes(std::size_t count);
  // Appends the next piece of a string to `into`; see String8::Iterator.
  void nextPiece(String8::Iterator& into);

 protected:
  In() noexcept = default;
  ~In() override;

  // The gate of every reader: the next `count` bytes, consumed.
  std::byte const* take(std::size_t count, char const* what);
  std::byte const* look(std::size_t count, char const* what) const;
  [[noreturn]] void badInput(std::uint64_t offset, String8 const& text) const;
  [[noreturn]] void pastEnd(char const* what, std::uint64_t count) const;
  void payloadIs(std::span<std::byte const> payload, std::uint64_t streamOffset) noexcept;
  // The payload's bytes moved there; the read position stays.
  void payloadMovedTo(std::byte const* payload) noexcept { payload_ = payload; }

 private:
  friend class Qor::ConnectionInSizeAnchor;

  std::byte const* payload_ = nullptr;
  std::size_t position_ = 0;
  std::size_t limit_ = 0;
  std::size_t size_ = 0;
  std::uint64_t payloadOffset_ = 0;
};

}  // namespace Connection

QOR_API Ptr<Connection::In> const& operator>>(Ptr<Connection::In> const& in,
                                              String8::Iterator& into);

// Within its scope, reads may not pass `size` bytes from the position at
// which it was made (nor the record's end, if that comes first). The limit
// before it comes back when it goes, also when a read raises.
class QOR_API ConnectionInSizeAnchor {
 public:
  ConnectionInSizeAnchor(Ptr<Connection::In> const& in, std::size_t size) noexcept;
  ~ConnectionInSizeAnchor();
  ConnectionInSizeAnchor(ConnectionInSizeAnchor const&) = delete;
  ConnectionInSizeAnchor& operator=(ConnectionInSizeAnchor const&) = delete;

 private:
  Ptr<Connection::In> in_;
  std::size_t previous_;
};

namespace ByteConnection {

// The readers of plain values, each the mirror of a writer of Out.
class QOR_API In : public Connection::In {
 public:
  bool nextbool();
  std::uint8_t nextU8();
  std::uint16_t nextU16();
  std::uint32_t nextU32();
  std::int32_t nextint();
  std::uint64_t nextU64();
  double nextDouble();
  String8 nextString();

 protected:
  In() noexcept = default;
  ~In() override;
};

}  // namespace ByteConnection

namespace NboAttrLog {

class Demuxer;

class QOR_API In : public ByteConnection::In {
 public:
  using PayloadSection = Out::PayloadSection;

  In() = default;
  ~In() override;

  // Takes bytes as they come. Raises BadInputException at the first byte
  // that breaks the format; records whole before it stay to be handed out.
  void receive(std::span<std::byte const> bytes);
  // Whole records waiting, beside the current one.
  std::size_t recordsReady() const noexcept { return ready_; }
  // Makes the next whole record current, dropping the one before; false,
  // and no current record, when none is whole yet.
  bool nextRecord();
  bool hasRecord() const noexcept { return hasCurrent_; }
  // The current record's header, its payload size, and the stream offset of
  // its length field.
  MsgHeader const& header() const noexcept { return header_; }
  std::size_t payloadSize() const noexcept { return payloadSize_; }
  std::uint64_t recordOffset() const noexcept { return recordOffset_; }
  // The stream offset after the current record, or the last one handed
  // out: how much of the peer's stream this end has applied. What a record
  // changes comes before what this end writes in reaction to it.
  std::uint64_t applied() const noexcept { return applied_; }

  double nextSeconds() { return nextDouble(); }
  EntityId nextEntityId();
  // The entity id that nextEntityId() would give, left unread.
  EntityId peekEntityId() const;
  TypeId nextTypeId() { return {nextString()}; }
  PayloadSection nextPayloadSection();
  // The entity that the next U64 refers to on this link, or null for 0 and
  // for an id that names no entity here.
  Ptr<Entity> nextEntity();
  // The same, and the id that the U64 carried.
  Ptr<Entity> nextEntity(EntityId& id);
  // Whether the current record referred to an id, not 0, that names no
  // entity here.
  bool refersToNothing() const noexcept { return refersToNothing_; }
  // Overwrites the eight bytes just read with another entity id.
  void entityIdRewrite(EntityId const& id);

  // The demultiplexer that applies this input's records.
  Demuxer* demuxer() const noexcept { return demuxer_; }
  void demuxerIs(Demuxer* demuxer) noexcept { demuxer_ = demuxer; }

 private:
  // What a record's bytes hold beside the payload: header and both tokens.
  static constexpr std::size_t frameInBytes = Wire::headerSize + 2 * Wire::tokenSize;
  // What the buffer may keep of its memory once everything in it has been
  // handed out; one very large record must not pin its memory for the
  // stream's life.
  static constexpr std::size_t keptCapacity = 256 * 1024;
  // While whole records wait, what was handed out before them moves away
  // only once it is at least this much.
  static constexpr std::size_t leastMove = 64 * 1024;

  // Checks what arrived: the opening, then each record as it is whole.
  void check();
  [[noreturn]] void broken(std::uint64_t offset, String8 const& text);
  std::uint64_t offsetOf(std::size_t at) const noexcept { return bufferOffset_ + at; }

  // [0, next_) is the current record, or what was handed out before it;
  // [next_, checked_) holds the whole records not yet handed out, and
  // [checked_, end) the bytes of the one being gathered.
  std::vector<std::byte> bytes_;
  std::size_t next_ = 0;
  std::size_t checked_ = 0;
  std::size_t ready_ = 0;
  std::uint64_t bufferOffset_ = 0;  // the stream offset of bytes_[0]
  std::uint64_t received_ = 0;
  bool opened_ = false;
  MsgHeader header_;
  std::size_t payloadSize_ = 0;
  std::uint64_t recordOffset_ = 0;
  std::uint64_t applied_ = 0;
  bool hasCurrent_ = false;
  bool refersToNothing_ = false;
  Demuxer* demuxer_ = nullptr;
  String8 failure_;
};

}  // namespace NboAttrLog
}  // namespace Qor
