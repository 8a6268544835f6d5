#include "Qor/attrlog/In.h"

#include "Qor/attrlog/Demuxer.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "Qor/attrlog/Nbo.h"
#include "Qor/core/Exception.h"

namespace Qor {

namespace {
namespace Nbo = NboAttrLog::Nbo;
namespace Wire = NboAttrLog::Wire;
}  // namespace

Connection::In::~In() = default;

void Connection::In::payloadIs(std::span<std::byte const> payload,
                               std::uint64_t streamOffset) noexcept {
  payload_ = payload.data();
  size_ = limit_ = payload.size();
  position_ = 0;
  payloadOffset_ = streamOffset;
}

void Connection::In::badInput(std::uint64_t offset, String8 const& text) const {
  throw BadInputException(
      format("bad input at byte %llu: %s", static_cast<unsigned long long>(offset), text.c_str()));
}

void Connection::In::pastEnd(char const* what, std::uint64_t count) const {
  badInput(streamOffset(),
           format("%s of %llu bytes passes the %s, %zu bytes on", what,
                  static_cast<unsigned long long>(count),
                  limit_ < size_ ? "value's end" : "record's end", limit_ - position_));
}

std::byte const* Connection::In::look(std::size_t count, char const* what) const {
  if (count > limit_ - position_) pastEnd(what, count);
  return payload_ + position_;
}

std::byte const* Connection::In::take(std::size_t count, char const* what) {
  std::byte const* at = look(count, what);
  position_ += count;
  return at;
}

void Connection::In::positionIs(std::size_t position) {
  if (position > limit_)
    throwRangeException(format("read position %zu past the limit %zu", position, limit_));
  position_ = position;
}

std::span<std::byte const> Connection::In::peek(std::size_t count) const {
  return {look(count, "a peek"), count};
}

void Connection::In::nextBytes(std::size_t count) { take(count, "a skip"); }

void Connection::In::nextPiece(String8::Iterator& into) {
  std::uint64_t const at = streamOffset();
  std::uint32_t const word =
      Nbo::get<std::uint32_t>(take(Wire::pieceHeaderSize, "a piece's header"));
  std::size_t const size = word & ~Wire::pieceMoreBit;
  bool const more = (word & Wire::pieceMoreBit) != 0;
  if (more && size == 0) badInput(at, "an empty piece of a string that is not its last");
  std::size_t const before = into.complete() ? 0 : into.gathered();
  if (size > NboAttrLog::maxRecordSize - before)
    badInput(at, format("a string gathered to %zu bytes, over %zu", before + size,
                        NboAttrLog::maxRecordSize));
  auto const* bytes = reinterpret_cast<char const*>(take(size, "a piece of a string"));
  into.pieceIs(std::string_view(bytes, size), !more);
}

Ptr<Connection::In> const& operator>>(Ptr<Connection::In> const& in, String8::Iterator& into) {
  in->nextPiece(into);
  return in;
}

ConnectionInSizeAnchor::ConnectionInSizeAnchor(Ptr<Connection::In> const& in,
                                               std::size_t size) noexcept
    : in_(in), previous_(in->limit_) {
  in_->limit_ = in_->position_ + std::min(size, in_->limit_ - in_->position_);
}

ConnectionInSizeAnchor::~ConnectionInSizeAnchor() {
  in_->limit_ = previous_;
  in_->position_ = std::min(in_->position_, previous_);
}

ByteConnection::In::~In() = default;

bool ByteConnection::In::nextbool() {
  std::uint64_t const at = streamOffset();
  auto const byte = std::to_integer<unsigned>(*take(1, "a bool"));
  if (byte > 1) badInput(at, format("a bool of value %u", byte));
  return byte == 1;
}
std::uint8_t ByteConnection::In::nextU8() { return Nbo::get<std::uint8_t>(take(1, "a byte")); }
std::uint16_t ByteConnection::In::nextU16() { return Nbo::get<std::uint16_t>(take(2, "a U16")); }
std::uint32_t ByteConnection::In::nextU32() { return Nbo::get<std::uint32_t>(take(4, "a U32")); }
std::int32_t ByteConnection::In::nextint() {
  return std::int32_t(Nbo::get<std::uint32_t>(take(4, "an int")));
}
std::uint64_t ByteConnection::In::nextU64() { return Nbo::get<std::uint64_t>(take(8, "a U64")); }
double ByteConnection::In::nextDouble() {
  return std::bit_cast<double>(Nbo::get<std::uint64_t>(take(8, "a double")));
}

String8 ByteConnection::In::nextString() {
  std::size_t const start = position();
  std::uint32_t const size = Nbo::get<std::uint32_t>(take(4, "a string's length"));
  if (size > remaining()) {
    positionIs(start);  // the bad value is reported from its start
    pastEnd("a string", std::uint64_t(size) + 4);
  }
  return String8(std::string_view(reinterpret_cast<char const*>(take(size, "a string")), size));
}

namespace NboAttrLog {

In::~In() = default;

EntityId In::nextEntityId() {
  std::byte const* at = take(8, "an entity id");
  return {Nbo::get<std::uint32_t>(at), Nbo::get<std::uint32_t>(at + 4)};
}

Ptr<Entity> In::nextEntity() {
  EntityId id;
  return nextEntity(id);
}

Ptr<Entity> In::nextEntity(EntityId& id) {
  id = EntityId::fromU64(nextU64());
  if (id.u64() == 0 || !demuxer_) return nullptr;
  Ptr<StreamAdapter> const adapter = demuxer_->adapter(id);
  if (!adapter) refersToNothing_ = true;
  return adapter ? Ptr<Entity>(adapter->qorNotifierEntity()) : nullptr;
}

void In::entityIdRewrite(EntityId const& id) {
  if (position() < 8) throwRangeException("no entity id was just read");
  positionIs(position() - 8);
  auto* at = const_cast<std::byte*>(look(8, "an entity id"));
  Nbo::put(at, id.first);
  Nbo::put(at + 4, id.second);
  positionIs(position() + 8);
}

EntityId In::peekEntityId() const {
  std::byte const* at = look(8, "an entity id");
  return {Nbo::get<std::uint32_t>(at), Nbo::get<std::uint32_t>(at + 4)};
}

In::PayloadSection In::nextPayloadSection() {
  std::uint64_t const at = streamOffset();
  auto const byte = std::to_integer<unsigned>(*take(1, "a payload section"));
  unsigned const number = byte ^ Wire::sectionTag;
  if (number < 1 || number > 4) badInput(at, format("0x%02X where a payload section opens", byte));
  return PayloadSection(number);
}

void In::broken(std::uint64_t offset, String8 const& text) {
  try {
    badInput(offset, text);
  } catch (BadInputException const& failure) {
    failure_ = failure.text();
    // The whole records before the bad bytes stay to be handed out.
    bytes_.resize(checked_);
    throw;
  }
}

void In::receive(std::span<std::byte const> bytes) {
  if (!failure_.empty()) throw BadInputException(format("input closed after %s", failure_.c_str()));
  if (bytes.empty()) return;
  std::byte const* const before = bytes_.data();
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  received_ += bytes.size();
  // The current record's payload moved with the buffer when it grew.
  if (hasCurrent_ && bytes_.data() != before)
    payloadMovedTo(bytes_.data() + next_ - payloadSize_ - Wire::tokenSize);
  check();
}

void In::check() {
  if (!opened_) {
    if (bytes_.size() - checked_ < Wire::openingSize) return;
    std::byte const* at = bytes_.data() + checked_;
    auto const magic = Nbo::get<std::uint32_t>(at);
    auto const version = Nbo::get<std::uint32_t>(at + 4);
    if (magic != Wire::magic)
      broken(offsetOf(checked_), format("magic 0x%08X, not 0x%08X", magic, Wire::magic));
    if (version != Wire::version)
      broken(offsetOf(checked_) + 4, format("version %u, not %u", version, Wire::version));
    opened_ = true;
    checked_ += Wire::openingSize;
    // The opening is no record: nothing hands it out.
    next_ = checked_;
  }
  for (;;) {
    std::size_t const held = bytes_.size() - checked_;
    if (held < Wire::lengthSize) return;
    std::byte const* at = bytes_.data() + checked_;
    std::uint64_t const offset = offsetOf(checked_);
    auto const length = Nbo::get<std::uint32_t>(at);
    if (length < frameInBytes)
      broken(offset,
             format("a record length of %u, shorter than its frame of %zu", length, frameInBytes));
    if (length > maxRecordSize - Wire::lengthSize)
      broken(offset, format("a record length of %u, over the most of %zu", length,
                            maxRecordSize - Wire::lengthSize));
    if (held - Wire::lengthSize < length) return;
    std::size_t const headerAt = Wire::lengthSize;
    auto const open = std::to_integer<unsigned>(at[headerAt + Wire::headerSize]);
    auto const close = std::to_integer<unsigned>(at[headerAt + length - 1]);
    if (open != unsigned(Out::TransactToken::payloadBegins))
      broken(offset + headerAt + Wire::headerSize,
             format("token %u where token 1 opens a payload", open));
    if (close != unsigned(Out::TransactToken::recordEnds))
      broken(offset + headerAt + length - 1, format("token %u where token 3 ends a record", close));
    checked_ += headerAt + length;
    ++ready_;
  }
}

bool In::nextRecord() {
  hasCurrent_ = ready_ != 0;
  refersToNothing_ = false;
  // What was handed out goes: all of it when nothing else is held. What is
  // left moves to the front once no whole record waits behind it, or once
  // what goes is half the buffer and more than one receive brings, so that
  // the records of a receive are not moved while they are handed out.
  if (next_ == bytes_.size()) {
    bufferOffset_ += next_;
    checked_ = next_ = 0;
    if (bytes_.capacity() > keptCapacity)
      std::vector<std::byte>().swap(bytes_);
    else
      bytes_.clear();
  } else if (next_ != 0 && (!hasCurrent_ || next_ >= std::max(bytes_.size() / 2, leastMove))) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(next_));
    bufferOffset_ += next_;
    checked_ -= next_;
    next_ = 0;
  }
  if (!hasCurrent_) {
    header_ = {};
    payloadSize_ = 0;
    recordOffset_ = 0;
    payloadIs({}, received_);
    return false;
  }
  --ready_;
  std::byte const* at = bytes_.data() + next_;
  auto const length = Nbo::get<std::uint32_t>(at);
  at += Wire::lengthSize;
  header_.entityId = {Nbo::get<std::uint32_t>(at), Nbo::get<std::uint32_t>(at + 4)};
  header_.attributeId = std::int32_t(Nbo::get<std::uint32_t>(at + 8));
  header_.variableLength = Nbo::get<std::uint8_t>(at + 12);
  header_.valueSize = Nbo::get<std::uint32_t>(at + 13);
  header_.creation = Nbo::get<std::uint32_t>(at + 17);
  header_.trailing = Nbo::get<std::uint8_t>(at + 21);
  payloadSize_ = length - frameInBytes;
  recordOffset_ = offsetOf(next_);
  std::size_t const payloadAt = Wire::lengthSize + Wire::headerSize + Wire::tokenSize;
  payloadIs({bytes_.data() + next_ + payloadAt, payloadSize_}, recordOffset_ + payloadAt);
  next_ += Wire::lengthSize + length;
  // What is written while the record is applied, in reaction to it, comes
  // after it.
  applied_ = recordOffset_ + Wire::lengthSize + length;
  return true;
}

}  // namespace NboAttrLog
}  // namespace Qor
