/*
 * Builds attribute-log records in one buffer and hands them to the transport only when whole.
 * [sent_, ready_) holds finished bytes waiting to be sent and [ready_, end_) the record being
 * written; base_ is the stream offset of the buffer's first byte. A record runs nextHeaderIs(),
 * token 1, values, token 3, with state_ tracking the stage, and the stream operators forward to
 * those calls. A refused write drops the open record and leaves the finished ones.
 */
#include "Qor/attrlog/Out.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Qor/attrlog/Flags.h"
#include "Qor/attrlog/In.h"
#include "Qor/attrlog/Nbo.h"
#include "Qor/core/Exception.h"

namespace Qor {

Connection::Out::~Out() = default;

Ptr<Connection::Out> const& operator<<(Ptr<Connection::Out> const& out,
                                       String8::IteratorConst& from) {
  out->pieceIs(from);
  return out;
}

ByteConnection::Out::~Out() = default;

void ByteConnection::Out::consumed(std::size_t count) {
  // Bytes of an open record lie past ready_ and cannot be counted as sent, so sent_ reaches end_
  // only when no record is open.
  if (count > ready_ - sent_)
    throwRangeException(format("%zu bytes consumed of %zu ready", count, ready_ - sent_));
  sent_ += count;
  if (sent_ == end_) {
    base_ += end_;
    sent_ = ready_ = end_ = 0;
    // One very large record must not pin its memory for the stream's life.
    if (buffer_.size() > 2 * capacity_) std::vector<std::byte>().swap(buffer_);
  } else if (sent_ >= end_ / 2) {
    // Waiting for half the buffer keeps the move no dearer than about the bytes already sent. With
    // end_ 1000, ready_ 900 and sent_ 600, 400 bytes move, leaving ready_ 300 and end_ 400.
    std::memmove(buffer_.data(), buffer_.data() + sent_, end_ - sent_);
    base_ += sent_;
    ready_ -= sent_;
    end_ -= sent_;
    sent_ = 0;
  }
}

// The resize may move the buffer, so pointers from earlier writes are void afterwards.
void ByteConnection::Out::grow(std::size_t count) {
  buffer_.resize(std::max(end_ + count, 2 * buffer_.size()));
}

namespace NboAttrLog {

namespace {
// The output whose input applies a record of the peer's state, on this thread.
thread_local Out const* forwarding = nullptr;

// The field widths 4, 4, 4, 1, 4, 4, 1 add up to 22. The words at 13 and 17 are unaligned, which
// Nbo::put allows because it copies bytes.
void putHeader(std::byte* at, MsgHeader const& header) noexcept {
  Nbo::put(at, header.entityId.first);
  Nbo::put(at + 4, header.entityId.second);
  Nbo::put(at + 8, std::uint32_t(header.attributeId));
  Nbo::put(at + 12, header.variableLength);
  Nbo::put(at + 13, header.valueSize);
  Nbo::put(at + 17, header.creation);
  Nbo::put(at + 21, header.trailing);
}
}  // namespace

Out::Out(std::size_t capacity) : ByteConnection::Out(capacity) {
  std::byte* const at = extended(Wire::openingSize);
  Nbo::put(at, Wire::magic);
  Nbo::put(at + 4, Wire::version);
  ready_ = end_;
}

Out::~Out() = default;

Ptr<In> Out::reverseLog() const { return Ptr<In>(reverseLog_); }

void Out::abortRecord() noexcept {
  end_ = ready_;
  state_ = State::idle;
}

void Out::refuse(String8 const& text) {
  abortRecord();
  throwRangeException(text);
}

Out::ForwardingState::ForwardingState(Out const* from) noexcept : outer_(forwarding) {
  forwarding = from;
}
Out::ForwardingState::~ForwardingState() { forwarding = outer_; }

// While the input paired with output A applies a state record, writes on another output B count as
// forwarded state, and writes back on A do not.
bool Out::forwardsState() const noexcept { return forwarding && forwarding != this; }

void Out::acknowledge() {
  if (!reverseLog_) return;
  // An open record would otherwise lie between ready_ and the acknowledgement, and moving ready_
  // below would send it unfinished.
  abortRecord();
  std::uint64_t const applied = reverseLog_->applied();
  if (applied == acknowledged_) return;
  acknowledged_ = applied;
  // A whole record at once: entity id 1, the applied offset as a U64.
  std::size_t constexpr size = Wire::frameSize + 8;
  std::byte* const at = extended(size);
  Nbo::put(at, std::uint32_t(size - Wire::lengthSize));
  putHeader(at + Wire::lengthSize, {{1, 0}, std::int32_t(AttrId::acknowledgement), 0, 8, 0, 0});
  std::byte* const payload = at + Wire::lengthSize + Wire::headerSize;
  payload[0] = std::byte(TransactToken::payloadBegins);
  Nbo::put(payload + 1, applied);
  payload[1 + 8] = std::byte(TransactToken::recordEnds);
  ready_ = end_;
  ++records_;
}

void Out::nextHeaderIs(MsgHeader const& given) {
  abortRecord();
  MsgHeader header = given;
  if (stateDepth_ != 0 || forwardsState()) {
    // Must come before the header is laid down, since acknowledge() drops an open record. The peer
    // thereby learns how much of its stream was applied before it reads the state, which may lack
    // later changes of its own.
    acknowledge();
    header.trailing |= Wire::stateBit;
  }
  if (askDepth_ != 0) header.trailing |= Wire::askBit;
  // The length is set at the end.
  putHeader(extended(Wire::lengthSize + Wire::headerSize) + Wire::lengthSize, header);
  state_ = State::header;
}

void Out::tokenIs(TransactToken token) {
  switch (token) {
    case TransactToken::payloadBegins:
      if (state_ != State::header) refuse("token 1 outside a record's header");
      *extended(Wire::tokenSize) = std::byte(token);
      state_ = State::payload;
      return;
    case TransactToken::recordEnds: {
      room(0, "token 3");
      *extended(Wire::tokenSize) = std::byte(token);
      // Found through ready_ and not a kept pointer, since the buffer may have moved. A record
      // with one U32 takes 4 + 22 + 1 + 4 + 1 = 32 bytes, so 28 goes here.
      Nbo::put(buffer_.data() + ready_, std::uint32_t(end_ - ready_ - Wire::lengthSize));
      ready_ = end_;
      state_ = State::idle;
      ++records_;
      return;
    }
  }
  refuse(format("no transaction token %u", unsigned(token)));
}

// After header and token 1 the record stands at 27 bytes, so a U64 makes 27 + 8 + 1 = 36. The
// caller must fill the returned bytes, as they already count as part of the record.
std::byte* Out::room(std::size_t count, char const* what) {
  if (state_ != State::payload) refuse(format("%s written outside a record's payload", what));
  // The closing token is counted from the start, so that it always fits.
  std::size_t const after = recordSize() + count + Wire::tokenSize;
  if (after > recordSizeLimit_)
    refuse(format("%s makes a record of %zu bytes, over its limit of %zu", what, after,
                  recordSizeLimit_));
  return extended(count);
}

void Out::recordSizeLimitIs(std::size_t limit) {
  if (limit < minRecordSizeLimit || limit > maxRecordSize)
    throwRangeException(format("record size limit %zu outside [%zu, %zu]", limit,
                               minRecordSizeLimit, maxRecordSize));
  recordSizeLimit_ = limit;
}

void Out::currentPayloadSectionIs(PayloadSection section) {
  auto const number = std::uint8_t(section);
  if (number < 1 || number > 4) refuse(format("no payload section %u", unsigned(number)));
  *room(1, "a payload section") = std::byte(Wire::sectionTag | number);
}

void Out::u8Is(std::uint8_t value) { Nbo::put(room(1, "a byte"), value); }
void Out::u16Is(std::uint16_t value) { Nbo::put(room(2, "a U16"), value); }
void Out::u32Is(std::uint32_t value) { Nbo::put(room(4, "a U32"), value); }
void Out::u64Is(std::uint64_t value) { Nbo::put(room(8, "a U64"), value); }
void Out::doubleIs(double value) {
  Nbo::put(room(8, "a double"), std::bit_cast<std::uint64_t>(value));
}

// The first word goes first here, while u64Is(value.u64()) puts it last: {5, 0} is 00000005
// 00000000 this way and 00000000 00000005 the other. Reader and writer must agree on the form.
void Out::entityIdIs(EntityId const& value) {
  std::byte* at = room(8, "an entity id");
  Nbo::put(at, value.first);
  Nbo::put(at + 4, value.second);
}

void Out::stringIs(String8 const& value) {
  std::byte* at = room(4 + value.size(), "a string");
  Nbo::put(at, std::uint32_t(value.size()));
  std::memcpy(at + 4, value.data(), value.size());
}

// Writes as much as the record can take and moves the iterator past it, so a long string goes on
// in later records. With a bound of 1000 and 27 bytes used, 1500 bytes leave a piece of 968 with
// the more bit set and 532 to come. abortRecord() does not move the iterator back.
void Out::pieceIs(String8::IteratorConst& from) {
  room(0, "a string piece");
  std::string_view const rest = from.rest();
  std::size_t const bound = std::min(recordSizeLimit_, maxMessageSize());
  std::size_t const used = recordSize() + Wire::tokenSize + Wire::pieceHeaderSize;
  std::size_t const size = std::min(rest.size(), bound > used ? bound - used : 0);
  bool const more = size < rest.size();
  // An empty piece that is not the last would read as a complete value.
  if (more && size == 0) refuse("no room in the record for a piece of a string");
  std::byte* at = room(Wire::pieceHeaderSize + size, "a string piece");
  Nbo::put(at, std::uint32_t(size) | (more ? Wire::pieceMoreBit : 0u));
  // An empty rest may point nowhere, which memcpy must not be given.
  if (size != 0) std::memcpy(at + Wire::pieceHeaderSize, rest.data(), size);
  from += size;
}

Ptr<Out> const& operator<<(Ptr<Out> const& out, bool value) {
  out->u8Is(value ? 1 : 0);
  return out;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned short value) {
  out->u16Is(value);
  return out;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned int value) {
  out->u32Is(value);
  return out;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, int value) {
  // A negative value travels in two's complement: -1 is FF FF FF FF.
  out->u32Is(std::uint32_t(value));
  return out;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, double const& value) {
  out->doubleIs(value);
  return out;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned long long const& value) {
  out->u64Is(value);
  return out;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, String8 const& value) {
  out->stringIs(value);
  return out;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, EntityId const& value) {
  out->entityIdIs(value);
  return out;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, TypeId const& value) {
  out->stringIs(value.fullName);
  return out;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, Connection::Out::TransactToken token) {
  out->tokenIs(token);
  return out;
}

}  // namespace NboAttrLog
}  // namespace Qor
