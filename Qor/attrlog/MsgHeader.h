// The header of an attribute-log record, the entity id it names, and the
// numbers of the byte format that both ends share.
//
// These are plain values: copying one costs its few words, nothing is
// counted or allocated. The format's numbers stand here once; Out and In
// read them from here and nowhere else.
//
// A stream, in network byte order throughout:
//
//   opening  magic (u32 0x514E414C, "QNAL"), version (u32 1)
//   record   length (u32, the bytes after this field), header, token 1,
//            payload, token 3
//   header   entity id (u32 first word, u32 second word), attribute id (i32),
//            variable-length flag (u8), value size (u32), creation word
//            (u32), trailing byte (u8; bit 0: the record carries state,
//            bit 1: it asks for an acknowledgement): 22 bytes
//   token    one byte, its number
//
// A record's frame (length, header and both tokens) is 28 bytes, within the
// 29 that writers reserve for it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Qor/core/Export.h"

namespace Qor {

// The id under which an entity travels on one link: two 32-bit words, the
// first one's bit 0 set for ids that an end hands out (odd ids).
struct EntityId {
  std::uint32_t first = 0;
  std::uint32_t second = 0;

  // An entity reference travels as one 64-bit number, the first word low.
  constexpr std::uint64_t u64() const noexcept { return first | std::uint64_t(second) << 32; }
  static constexpr EntityId fromU64(std::uint64_t value) noexcept {
    return {std::uint32_t(value), std::uint32_t(value >> 32)};
  }
  friend constexpr bool operator==(EntityId const&, EntityId const&) noexcept = default;
};

namespace NboAttrLog {

struct MsgHeader {
  EntityId entityId;
  std::int32_t attributeId = 0;
  std::uint8_t variableLength = 0;
  std::uint32_t valueSize = 0;
  std::uint32_t creation = 0;
  std::uint8_t trailing = 0;

  friend constexpr bool operator==(MsgHeader const&, MsgHeader const&) noexcept = default;
};

namespace Wire {
inline constexpr std::uint32_t magic = 0x514E414Cu;  // "QNAL"
inline constexpr std::uint32_t version = 1;
inline constexpr std::size_t openingSize = 8;
inline constexpr std::size_t lengthSize = 4;
inline constexpr std::size_t headerSize = 22;
inline constexpr std::size_t tokenSize = 1;
// Length field, header and both tokens.
inline constexpr std::size_t frameSize = lengthSize + headerSize + 2 * tokenSize;
// What the writers' estimates reserve for a frame and for a piece's header.
inline constexpr std::size_t frameBound = 29;
inline constexpr std::size_t pieceHeaderSize = 4;
static_assert(frameSize <= frameBound);
// A piece's header: its length in the low bits, and this bit while more
// pieces of the same string follow.
inline constexpr std::uint32_t pieceMoreBit = 1u << 31;
// A payload section opens with one byte: this tag or'ed with its number.
inline constexpr std::uint8_t sectionTag = 0xE0;
// The trailing byte's bit of a record that carries the sender's state as a
// synchronisation sends it, rather than a change just made. A value of such
// a record may be older than a change of the receiver's own that is still
// on its way to the sender.
inline constexpr std::uint8_t stateBit = 0x01;
// The trailing byte's bit of a record that asks the receiver to acknowledge
// what it applied at its next output.
inline constexpr std::uint8_t askBit = 0x02;
}  // namespace Wire

// The most that one record takes, frame included; also the most that an
// input gathers for a record or for a string that arrives in pieces.
inline constexpr std::size_t maxRecordSize = std::size_t(64) << 20;
// The output has room while this many bytes are free.
inline constexpr std::size_t ampleSpace = 49152;

}  // namespace NboAttrLog
}  // namespace Qor
