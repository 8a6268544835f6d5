// The stream adapter: joins one entity to one attribute-log output.
//
// An adapter writes its entity's state and changes to the output, and
// applies what arrives for the entity. It is a notifiee that never stands in
// its entity's list itself; the classes give it a companion that does, at
// the head, and that hands every change on.
//
// Ownership: the demultiplexer of the output holds the adapter under its
// entity id; the adapter holds its output, its flow-out while it owes
// something, and a count on its entity unless it is weak. It knows its
// demultiplexer by a plain pointer, which the demultiplexer clears when it
// drops the adapter.
//
// What the layer keeps for the adapters (the rules that keep a copy equal):
// flag `scheduled` is set exactly while the adapter has no flow-out; an
// adapter that owes nothing has none; doThis gives it one that owes its whole
// state; prepareImmediateTransmission says whether a change may go out now.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>

#include "Qor/attrlog/Flags.h"
#include "Qor/attrlog/FlowOut.h"
#include "Qor/attrlog/In.h"
#include "Qor/attrlog/MsgHeader.h"
#include "Qor/attrlog/Out.h"
#include "Qor/core/Entity.h"
#include "Qor/core/Export.h"
#include "Qor/core/Notifiee.h"
#include "Qor/core/Ptr.h"

namespace Qor {

class QorAttr;
class StreamAdapter;

namespace NboAttrLog {
class Demuxer;
}

// The mode of a synchronisation; only `syncing` (2) is told apart.
enum class SyncMode : std::uint32_t { none = 0, started = 1, syncing = 2, done = 3 };
enum class AttrTransactionType : std::uint32_t { begin = 0, abort = 1, end = 2 };
using DeserializationOptions = std::uint32_t;

namespace MsgChannel {

using Mode = std::uint32_t;

namespace Constrainer {
// A message channel's entry for an adapter: the readers switch its mode.
class QOR_API QorEntry : public PtrInterface {
 public:
  ~QorEntry() override;
  Mode mode() const noexcept { return mode_; }
  virtual void modeIs(Mode mode) { mode_ = mode; }

 private:
  Mode mode_ = 0;
};
}  // namespace Constrainer

// While it lives, members made under `owner` from a record of the current
// input are that record's; the adapters that `member`, the one the record
// names, has on that input write nothing of what the record changes.
class QOR_API DeserializingEidAnchor {
 public:
  DeserializingEidAnchor(EntityId const& id, Entity const* owner,
                         Entity const* member = nullptr) noexcept;
  ~DeserializingEidAnchor();
  DeserializingEidAnchor(DeserializingEidAnchor const&) = delete;
  DeserializingEidAnchor& operator=(DeserializingEidAnchor const&) = delete;

  // The innermost anchor, or null.
  static DeserializingEidAnchor const* current() noexcept;
  EntityId const& entityId() const noexcept { return id_; }
  Entity const* owner() const noexcept { return owner_; }
  // The member as it stood before the record; null when it is new.
  Entity const* member() const noexcept { return member_; }
  NboAttrLog::Demuxer const* demuxer() const noexcept { return demuxer_; }
  // Adapters made from this serial on came after the anchor.
  std::uint64_t serial() const noexcept { return serial_; }

 private:
  EntityId id_;
  Entity const* owner_;
  Entity const* member_;
  NboAttrLog::Demuxer const* demuxer_;
  DeserializingEidAnchor const* outer_;
  std::uint64_t serial_;
};

}  // namespace MsgChannel

// The flags word is the notifiee's.
static_assert(std::is_same_v<Flag::Word, PtrInterface::NotifieeConst::Qor_BitSet>);

class QOR_API StreamAdapter : public PtrInterface::NotifieeConst {
 public:
  // The spellings of the adapter's own interface, as its users write them.
  using SyncMode = Qor::SyncMode;
  using AttrTransactionType = Qor::AttrTransactionType;
  using DeserializationOptions = Qor::DeserializationOptions;

  StreamAdapter(Flag::Word flags, std::uint32_t n, Ptr<NboAttrLog::Out> const& out,
                PtrInterface* entry);
  ~StreamAdapter() override;

  // The notification-flags word.
  Flag::Word flags() const noexcept { return flags_; }
  bool flag(Flag::Word bits) const noexcept { return (flags_ & bits) != 0; }
  void flagIs(Flag::Word bits, bool value) noexcept {
    flags_ = value ? flags_ | bits : flags_ & ~bits;
  }
  void flagsIs(Flag::Word flags) noexcept { flags_ = flags; }
  // Replaces the notification bits and keeps the others.
  void notificationFlagsIs(Flag::Word flags) noexcept {
    flags_ = (flags_ & ~Flag::notificationBitMask) | (flags & Flag::notificationBitMask);
  }

  EntityId const& entityId() const noexcept { return entityId_; }
  PtrInterface* msgChannelEntry() const noexcept { return entry_; }
  MsgChannel::Constrainer::QorEntry* qorEntry() const noexcept;
  std::uint32_t n() const noexcept { return n_; }
  // Adapters are numbered as they are made, to tell old from new.
  std::uint64_t serial() const noexcept { return serial_; }
  static std::uint64_t nextSerial() noexcept;
  SyncMode syncMode() const noexcept { return syncMode_; }
  static SyncMode SyncModeInstance(std::uint32_t value);

  Ptr<NboAttrLog::Out> const& nboAttrLogOut() const noexcept { return out_; }
  Ptr<NboAttrLog::Demuxer> streamDemuxer() const;
  Ptr<NboAttrLog::FlowOut> flowOut() const { return flowOut_; }
  bool hasUnifiedEntityId() const noexcept { return false; }
  bool isStreamAdapter() const override;

  // What the writers ask of the layer.
  bool convertedToWritable(bool) const noexcept;
  bool handlingFlowInFor(AttributeId id) const;
  bool readOnlyRemoteOk(AttributeId id) const noexcept;
  bool prepareImmediateTransmission(AttributeId id, bool force);
  // The output has room for the resumable output to go on.
  bool continueFlowOut() const noexcept { return out_ && out_->hasSufficientBuffer(); }
  [[noreturn]] void doThrowReadOnly(Ptr<QorAttr const> const& attribute) const;
  void sendTransactionMarker(AttributeId id, AttrTransactionType type, std::uint32_t n);
  // Has the adapter owe its whole state.
  void doThis();
  // Has a child owe its whole state while this adapter has a flow-out.
  void doFixChildFlags(Ptr<StreamAdapter> const& child);
  // Files the adapter under the peer's id for it.
  void doEntityIdIs(EntityId const& id, Ptr<NboAttrLog::Demuxer> const& demuxer, bool);
  virtual void qorOnInit();

  // What the layer drives.
  virtual AttributeId handleAttrFlowOut(AttributeId id);
  virtual void freeResyncState(Ptr<NboAttrLog::FlowOut> const& flowOut);
  virtual Ptr<NboAttrLog::FlowOut> flowOutIs(Ptr<NboAttrLog::Out> const& out,
                                             ConnectDesc const& desc, bool flag,
                                             AttributeId startId);
  virtual void handleAttrDeserialization(AttributeId id, DeserializationOptions options,
                                         std::uint32_t size, Ptr<NboAttrLog::In> const& in);
  virtual void handleAttrTransaction(AttributeId id, AttrTransactionType type, std::uint32_t n);
  virtual void syncModeIs(SyncMode mode);
  virtual void doSerializeOrphan();
  virtual void qorInstantiateSerialize();
  virtual void doNotification(AttributeId id, void* key);
  virtual void doRemountSelf(Ptr<NboAttrLog::Out> const& out);
  virtual void qorDoZombieReactors(bool value);
  virtual Entity* qorNotifierEntity() const;
  // The records that no class handles: those of the layer, and unknown ones,
  // which are skipped.
  void doBaseQorNboAttrLogSaMsg(AttributeId id, DeserializationOptions options, std::uint32_t size,
                                Ptr<NboAttrLog::In> const& in);

  // The layer's own bookkeeping.
  void entityIdIs(EntityId const& id) noexcept { entityId_ = id; }
  // Files a new adapter with its demultiplexer under a new id of this end.
  void qorFile();
  // This end sent the entity whole, and tells the peer when it goes.
  bool introduced() const noexcept { return introduced_; }
  void introducedIs(bool value) noexcept { introduced_ = value; }
  // The refusal of a record or marker from a peer that may not write.
  [[noreturn]] void refuseReadOnlyRemote() const;

  // This end's own changes of the entity's attributes, by their dirty bits,
  // that the peer may not have applied yet: a change made here is noted
  // (ownChangeIs) with the stream offset of its record, or of where it
  // stood when it was deferred. A note holds until the peer acknowledges a
  // stream offset past the last record of that attribute; a deferred change
  // holds as long as it is owed, which its class tells. Each attribute keeps
  // its own offset: the peer may have applied one change and not a later
  // one of another attribute.
  void ownChangeIs(std::uint32_t bit, std::uint64_t at) {
    // A peer that may not write sends no state of its own; state passed on
    // from another link is no change of this end's.
    if ((flags_ & Flag::readOnlyRemote) || (out_ && out_->forwardsState())) return;
    ownAnnounced_ &= ~bit;
    noteAt(bit, at);
  }
  // Notes what an announcement of the entity carries, as this end holds it,
  // at the announcement's record: older state of the peer's is passed over,
  // but it is no change of this end's, and a change of the peer's own that
  // crosses it holds. A change of this end's still pending stays one.
  void ownChangeAnnouncedIs(std::uint32_t bit, std::uint64_t at) {
    if ((flags_ & Flag::readOnlyRemote) || (out_ && out_->forwardsState())) return;
    std::uint32_t changes = 0;
    for (std::uint32_t left = bit & ownChanges_ & ~ownAnnounced_; left != 0; left &= left - 1) {
      std::uint32_t const one = left & (~left + 1);
      if ((ownUnsent_ & one) || ownChangePending(one, false)) changes |= one;
    }
    noteAt(bit, at);
    ownAnnounced_ |= bit & ~changes;
  }
  // Whether the noted changes of the attribute are only an announcement's.
  bool ownChangeAnnounced(std::uint32_t bit) const noexcept {
    return (ownChanges_ & bit) && (ownAnnounced_ & bit) == bit;
  }

 private:
  void noteAt(std::uint32_t bit, std::uint64_t at) {
    // Made at the first note: an adapter whose peer may only read has none.
    if (!ownChangesAt_) ownChangesAt_ = std::make_unique<std::array<std::uint64_t, 32>>();
    for (std::uint32_t left = bit; left != 0; left &= left - 1) {
      std::uint32_t const one = left & (~left + 1);
      std::uint64_t& noted = (*ownChangesAt_)[std::countr_zero(one)];
      if (!(ownChanges_ & one) || at > noted) noted = at;
    }
    ownChanges_ |= bit;
    ownUnsent_ |= bit;
  }

 public:
  // A record of a noted change began at `at`; true when the change is one.
  bool ownChangeWrittenAt(std::uint32_t bit, std::uint64_t at) {
    if (!(ownChanges_ & bit)) return false;
    if (!(flags_ & Flag::readOnlyRemote) && !(out_ && out_->forwardsState())) noteAt(bit, at);
    return true;
  }
  // The attribute's value went out whole: what its class still owes of it
  // is no longer a change of this end's that the peer lacks. A noted change
  // that is owed again is unsent once more.
  void ownChangeSent(std::uint32_t bit) noexcept { ownUnsent_ &= ~bit; }
  void ownChangeOwedAgain(std::uint32_t bit) noexcept { ownUnsent_ |= ownChanges_ & bit; }
  // Whether a noted change of the attribute may not have been applied by
  // the peer yet; `owed` says that its class still owes it, which counts
  // only while the change has not gone out whole: a value owed by a
  // synchronisation of the whole entity is no change of this end's.
  bool ownChangePending(std::uint32_t bit, bool owed) noexcept;
  // Whether a change of the attribute was noted at or after offset `at`.
  bool ownChangeSince(std::uint32_t bit, std::uint64_t at) const noexcept {
    return (ownChanges_ & bit) && (*ownChangesAt_)[std::countr_zero(bit)] >= at;
  }
  NboAttrLog::Demuxer* demuxer() const noexcept { return demuxer_; }
  void demuxerIs(NboAttrLog::Demuxer* demuxer) noexcept { demuxer_ = demuxer; }
  // Installs a flow-out (null: lets the one it has go) and keeps flag
  // `scheduled` in step.
  void installFlowOut(Ptr<NboAttrLog::FlowOut> flowOut);
  // Drops the output, the flow-out and the demultiplexer: the link is gone.
  void disconnect() noexcept;

  // Within its scope flag `inFlowOut` says whether the adapter has a
  // flow-out; the flag's former value comes back when it goes.
  class HandlingScheduledFlowOutAnchor {
   public:
    explicit HandlingScheduledFlowOutAnchor(StreamAdapter& adapter) noexcept
        : adapter_(adapter), was_(adapter.flag(Flag::inFlowOut)) {
      adapter.flagIs(Flag::inFlowOut, bool(adapter.flowOut_));
    }
    ~HandlingScheduledFlowOutAnchor() { adapter_.flagIs(Flag::inFlowOut, was_); }
    HandlingScheduledFlowOutAnchor(HandlingScheduledFlowOutAnchor const&) = delete;
    HandlingScheduledFlowOutAnchor& operator=(HandlingScheduledFlowOutAnchor const&) = delete;

   private:
    StreamAdapter& adapter_;
    bool was_;
  };

 private:
  Flag::Word flags_;
  SyncMode syncMode_ = SyncMode::none;
  EntityId entityId_;
  PtrInterface* entry_;
  std::uint32_t n_;
  Ptr<NboAttrLog::Out> out_;
  NboAttrLog::Demuxer* demuxer_ = nullptr;
  Ptr<NboAttrLog::FlowOut> flowOut_;
  std::uint64_t serial_;
  // By dirty bit: the offset of the last record of a noted change.
  std::unique_ptr<std::array<std::uint64_t, 32>> ownChangesAt_;
  std::uint32_t ownChanges_ = 0;
  // The noted changes whose value has not gone out whole yet.
  std::uint32_t ownUnsent_ = 0;
  // The noted bits that only an announcement carries (ownChangeAnnouncedIs).
  std::uint32_t ownAnnounced_ = 0;
  bool introduced_ = false;
};

// The base of every entity class's adapter.
class QOR_API Entity::QorNboAttrLogSa : public StreamAdapter {
 public:
  using StreamAdapter::StreamAdapter;
  ~QorNboAttrLogSa() override;

  // The entity's last reference went: the adapter leaves its demultiplexer
  // and, when this end introduced the entity, tells the peer.
  virtual void onZeroReferences() override;
  // A writer failed; the link raises the failure at its next call.
  void onNotificationException(AttributeId id) override;
  void handleAttrTransaction(AttributeId id, AttrTransactionType type, std::uint32_t n) override;
  void doRemountSelf(Ptr<NboAttrLog::Out> const& out) override;
};

// The failure that doThrowReadOnly raises.
class QOR_API ReadOnlyException : public Exception {
 public:
  using Exception::Exception;
  ~ReadOnlyException() override;
};
// A broken invariant or a refused record of the layer.
class QOR_API InternalException : public Exception {
 public:
  using Exception::Exception;
  ~InternalException() override;
};
[[noreturn]] QOR_API void throwInternalException(char const* text);
[[noreturn]] QOR_API void throwInternalException(String8 const& text);

// The entity's attribute of that id as a failure names it, "command (265)";
// the id alone for one without a name, and a negated id for a deletion.
QOR_API String8 attributeText(Entity const* entity, AttributeId id);
// Adds "; <context>" to the failure's text.
QOR_API void contextIs(Exception& failure, String8 const& context);

}  // namespace Qor
