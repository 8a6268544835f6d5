// The numbers that stream adapters, flow-outs and the demultiplexer share:
// the bits of an adapter's notification-flags word, the data bits of a
// flow-out, the attribute ids that mean the same on every entity's stream,
// and the exception ids that writers expect.
//
// Each number stands here once; code names it.
#pragma once

#include <cstdint>

#include "Qor/core/Exception.h"
#include "Qor/core/Ptr.h"

namespace Qor {

// One stream adapter's notification-flags word.
namespace Flag {
using Word = std::uint32_t;
inline constexpr Word readOnlyProxy = 0x4;            // local changes are refused
inline constexpr Word readOnlyRemote = 0x8;           // the peer's records are refused
inline constexpr Word applying = 0x10;                // a received record is being applied
inline constexpr Word memberMark = 0x20;              // a full synchronisation has not confirmed it
inline constexpr Word weak = 0x40;                    // the adapter holds no count on its entity
inline constexpr Word silenced = 0x100;               // writers write nothing
inline constexpr Word notPassedOnA = 0x400;           // never given to a child adapter
inline constexpr Word notPassedOnB = 0x800;           // likewise
inline constexpr Word notPassedOnC = 0x1000;          // likewise
inline constexpr Word applyingSyncMode = 0x2000;      // a received sync mode is being applied
inline constexpr Word companionRegistered = 0x80000;  // (companion) it stood in the list
inline constexpr Word scheduled = 0x100000;           // kept by the layer: set while no flow-out
inline constexpr Word inFlowOut = 0x400000;           // inside the adapter's resumable output
inline constexpr Word noAnnouncement = 0x2000000;     // a child that is found is not announced
inline constexpr Word enabled = 0x4000000;            // writers write only while it is set
inline constexpr Word deferScheduled = 0x8000000;     // scheduled writers wait even with room

// Tested together by every writer.
inline constexpr Word quiet = silenced | memberMark;
// What a collection writer clears from the flags it gives a member's child.
inline constexpr Word notForChildren =
    applying | memberMark | notPassedOnA | notPassedOnB | notPassedOnC | applyingSyncMode;
// The bits that come from the flags an adapter is made or merged with; the
// others are state that the adapter and the layer keep.
inline constexpr Word notificationBitMask = readOnlyProxy | readOnlyRemote | weak | silenced |
                                            notPassedOnA | notPassedOnB | notPassedOnC |
                                            noAnnouncement | enabled | deferScheduled;
}  // namespace Flag

// The data bits of a flow-out.
namespace DataBit {
inline constexpr std::uint8_t queueEndOwed = 0x4;  // a full synchronisation's end is owed
inline constexpr std::uint8_t outputFull = 0x10;   // nothing more can be written now
}  // namespace DataBit

// Attribute ids with a meaning of their own on every entity's stream.
namespace AttrId {
inline constexpr AttributeId release = 1;          // the entity is gone at the side that sent it
inline constexpr AttributeId acknowledgement = 2;  // how much of the peer's stream was applied
inline constexpr AttributeId transaction = 3;      // a transaction marker
inline constexpr AttributeId lastOfLayer = 5;      // 0 to 5 belong to the layer
inline constexpr AttributeId isNondestructing = 6;
inline constexpr AttributeId syncMode = 135;
inline constexpr AttributeId wholeEntity = 136;
inline constexpr AttributeId wrapper = 144;  // and its negation
// The start id of a flow-out that owes nothing yet.
inline constexpr AttributeId owesNothing = 0x7fffffff;
inline constexpr AttributeId firstOfClass = 258;
}  // namespace AttrId

// The creation word of a member-creation record.
inline constexpr std::uint32_t memberCreationWord = 151;

// The exception ids that writers and readers expect.
namespace ExpectId {
inline constexpr Exception::Id enumConversion = 12;
inline constexpr Exception::Id memberUpsert = 16;
inline constexpr Exception::Id entityReference = 48;
}  // namespace ExpectId

// How often a record is begun again after AttrLogRecordException before the
// exception passes on.
inline constexpr int recordRetries = 8;

}  // namespace Qor
