// The output of an attribute log: records built as real bytes, in network
// byte order, for a transport to send.
//
// Ownership: an Out is a counted object (makePtr<NboAttrLog::Out>()); it owns
// one byte buffer holding, in order, the bytes ready to send (whole records,
// and the stream's opening) and the record being written. The span that
// bytes() gives stays valid until the next call that writes or consumes.
//
// Costs: every value writer is amortised constant per byte written; a
// record's end is constant; consumed() is amortised constant per byte,
// moving what is left to the front only once half the buffer has been sent.
//
// Capacity is a soft limit. hasSufficientBuffer() tells writers whether to
// begin a record now, but a record once begun is always taken whole, up to
// its size limit (maxRecordSize unless set lower). A writer that would pass
// the limit raises RangeException, and the record is dropped.
//
// A record that is begun and not finished never reaches bytes(): it is
// dropped by abortRecord(), by the next nextHeaderIs(), and by any writer
// that raises while it is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Qor/attrlog/MsgHeader.h"
#include "Qor/core/Export.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

namespace Qor {

// A type as it travels: its full name ("Event::Trigger").
struct TypeId {
  String8 fullName;
};

namespace Connection {

// What a string's piece writer needs of any output; the byte and
// attribute-log outputs derive from it.
class QOR_API Out : public PtrInterface {
 public:
  // The tokens that frame a record's payload.
  enum class TransactToken : std::uint8_t { payloadBegins = 1, recordEnds = 3 };

  // Writes, as one piece, as much of the text from `from` on as the open
  // record can still take, and advances `from` past it.
  virtual void pieceIs(String8::IteratorConst& from) = 0;

 protected:
  Out() noexcept = default;
  ~Out() override;
};

}  // namespace Connection

QOR_API Ptr<Connection::Out> const& operator<<(Ptr<Connection::Out> const& out,
                                               String8::IteratorConst& from);

namespace ByteConnection {

// The byte buffer of an output, and what a transport asks of it.
class QOR_API Out : public Connection::Out {
 public:
  // The bytes ready to send: the stream's opening and whole records only.
  std::span<std::byte const> bytes() const noexcept {
    return {buffer_.data() + sent_, ready_ - sent_};
  }
  // The first `count` bytes of bytes() have been sent; more than that is a
  // caller's mistake (RangeException).
  void consumed(std::size_t count);

  std::size_t capacity() const noexcept { return capacity_; }
  // What the capacity leaves free beside the bytes held (ready or in the
  // open record); 0 once a large record has passed it.
  std::size_t freeBytes() const noexcept {
    std::size_t const held = end_ - sent_;
    return held < capacity_ ? capacity_ - held : 0;
  }
  bool hasSufficientBuffer() const noexcept { return freeBytes() >= NboAttrLog::ampleSpace; }

 protected:
  explicit Out(std::size_t capacity) : capacity_(capacity) {}
  ~Out() override;

  // The next `count` bytes after those held, which are held from now on.
  std::byte* extended(std::size_t count) {
    if (buffer_.size() - end_ < count) grow(count);
    std::byte* const at = buffer_.data() + end_;
    end_ += count;
    return at;
  }

  // The stream offset of the next record, or of the open one.
  std::uint64_t recordStreamOffset() const noexcept { return base_ + ready_; }

  // [sent_, ready_) is ready to send; [ready_, end_) is the open record. The
  // buffer's bytes after end_ are taken by the next writes: it grows only
  // when they run out, so that a write touches nothing else. base_ is the
  // stream offset of buffer_[0].
  std::vector<std::byte> buffer_;
  std::uint64_t base_ = 0;
  std::size_t sent_ = 0;
  std::size_t ready_ = 0;
  std::size_t end_ = 0;

 private:
  void grow(std::size_t count);

  std::size_t capacity_;
};

}  // namespace ByteConnection

namespace NboAttrLog {

class In;

class QOR_API Out : public ByteConnection::Out {
 public:
  using TransactToken = Connection::Out::TransactToken;
  // Sections of a whole-entity record's payload; there is no section 2 in
  // what is written today, but a reader accepts it.
  enum class PayloadSection : std::uint8_t {
    type = 1,
    reserved = 2,
    construction = 3,
    identity = 4
  };

  static constexpr std::size_t defaultCapacity = 256 * 1024;
  static constexpr std::size_t defaultMaxMessageSize = 32768;
  // The smallest limit that still takes a frame and one byte of a string.
  static constexpr std::size_t minRecordSizeLimit = Wire::frameBound + Wire::pieceHeaderSize + 1;

  // The stream's opening is ready to send at once.
  explicit Out(std::size_t capacity = defaultCapacity);
  ~Out() override;

  // Begins a record; one still open is dropped.
  void nextHeaderIs(MsgHeader const& header);
  // Drops the open record, if any.
  void abortRecord() noexcept;
  bool recordOpen() const noexcept { return state_ != State::idle; }
  // The bytes of the open record so far, frame included; 0 when none.
  std::size_t recordSize() const noexcept { return recordOpen() ? end_ - ready_ : 0; }

  void currentPayloadSectionIs(PayloadSection section);
  void tokenIs(TransactToken token);

  // The largest record that a writer of pieces makes; writers begin another
  // piece only while this much is free.
  virtual std::size_t maxMessageSize() const noexcept { return defaultMaxMessageSize; }
  // The most that one record may take, frame included; a writer that sets it
  // for one record sets it back afterwards.
  std::size_t recordSizeLimit() const noexcept { return recordSizeLimit_; }
  void recordSizeLimitIs(std::size_t limit);

  // The value writers behind the operators.
  void u8Is(std::uint8_t value);
  void u16Is(std::uint16_t value);
  void u32Is(std::uint32_t value);
  void u64Is(std::uint64_t value);
  void doubleIs(double value);
  void stringIs(String8 const& value);
  void entityIdIs(EntityId const& value);
  void pieceIs(String8::IteratorConst& from) override;

  // The input paired with this output, whose records the adapters of this
  // output apply; null when the output stands alone. A plain link: whoever
  // pairs the two owns both.
  Ptr<In> reverseLog() const;
  bool paired() const noexcept { return reverseLog_ != nullptr; }
  void reverseLogIs(In* in) noexcept { reverseLog_ = in; }
  // The name of the peer that the output's bytes go to.
  String8 const& peerName() const noexcept { return peerName_; }
  void peerNameIs(String8 name) noexcept { peerName_ = std::move(name); }
  // Records finished so far: a writer's progress.
  std::uint64_t recordCount() const noexcept { return records_; }
  // The stream offset at which the next record begins (or the open one
  // began): every byte written before it, the opening included.
  using ByteConnection::Out::recordStreamOffset;

  // Within its scope every record begun carries the state bit (Wire::stateBit):
  // it sends the entity's state as a synchronisation does. The first of them
  // after the paired input applied more of the peer's stream follows an
  // acknowledgement of how much, so that the peer can tell which of its own
  // changes the state took in. That acknowledgement is written as the scope
  // opens, so that a stream offset taken in it is where the next record
  // begins.
  class StateRecords {
   public:
    explicit StateRecords(Out& out) : out_(out) {
      out.acknowledge();
      ++out.stateDepth_;
    }
    ~StateRecords() { --out_.stateDepth_; }
    StateRecords(StateRecords const&) = delete;
    StateRecords& operator=(StateRecords const&) = delete;

   private:
    Out& out_;
  };

  // Within its scope a record of the peer's state is applied from the input
  // paired with `from`: what the other outputs write in reaction passes that
  // state on, and carries the state bit too. It is no change of this end's.
  // Null: nothing is passed on.
  class ForwardingState {
   public:
    explicit ForwardingState(Out const* from) noexcept;
    ~ForwardingState();
    ForwardingState(ForwardingState const&) = delete;
    ForwardingState& operator=(ForwardingState const&) = delete;

   private:
    Out const* outer_;
  };
  bool forwardsState() const noexcept;
  // While it asks, every record begun asks the peer to acknowledge what it
  // applied (Wire::askBit).
  class AskAcknowledgement {
   public:
    AskAcknowledgement(Out& out, bool asks) noexcept : out_(out) { asksIs(asks); }
    ~AskAcknowledgement() { asksIs(false); }
    AskAcknowledgement(AskAcknowledgement const&) = delete;
    AskAcknowledgement& operator=(AskAcknowledgement const&) = delete;
    void asksIs(bool asks) noexcept {
      if (asks == asks_) return;
      asks_ = asks;
      if (asks)
        ++out_.askDepth_;
      else
        --out_.askDepth_;
    }

   private:
    Out& out_;
    bool asks_ = false;
  };
  // Writes an acknowledgement of what the paired input has applied, unless
  // the last one said as much already; a record still open is dropped.
  void acknowledge();

 private:
  enum class State : std::uint8_t { idle, header, payload };
  // The gate of every writer: room for `count` more payload bytes of the
  // open record, or the record is dropped and RangeException raised.
  std::byte* room(std::size_t count, char const* what);
  [[noreturn]] void refuse(String8 const& text);
  State state_ = State::idle;
  std::uint32_t stateDepth_ = 0;
  std::uint32_t askDepth_ = 0;
  std::uint64_t acknowledged_ = 0;
  std::size_t recordSizeLimit_ = maxRecordSize;
  In* reverseLog_ = nullptr;
  String8 peerName_;
  std::uint64_t records_ = 0;
};

QOR_API Ptr<Out> const& operator<<(Ptr<Out> const& out, bool value);
QOR_API Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned short value);
QOR_API Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned int value);
QOR_API Ptr<Out> const& operator<<(Ptr<Out> const& out, int value);
QOR_API Ptr<Out> const& operator<<(Ptr<Out> const& out, double const& value);
QOR_API Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned long long const& value);
QOR_API Ptr<Out> const& operator<<(Ptr<Out> const& out, String8 const& value);
QOR_API Ptr<Out> const& operator<<(Ptr<Out> const& out, EntityId const& value);
QOR_API Ptr<Out> const& operator<<(Ptr<Out> const& out, TypeId const& value);
QOR_API Ptr<Out> const& operator<<(Ptr<Out> const& out, Connection::Out::TransactToken token);
// A literal would otherwise go out as a bool.
Ptr<Out> const& operator<<(Ptr<Out> const& out, char const* text) = delete;

}  // namespace NboAttrLog
}  // namespace Qor
