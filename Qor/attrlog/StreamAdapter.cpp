/*
 * Decides for one entity and one output whether a change may go out at once or must wait, and
 * handles the layer's own records for that entity. doThis() makes a flow-out that owes the whole
 * state, installFlowOut() queues it with the demultiplexer, and prepareImmediateTransmission()
 * then weighs changes against it. The demultiplexer comes from the input paired with the output;
 * qorFile() or doEntityIdIs() files the adapter there under its entity id, which later calls use
 * to look it up. Adapters draw serials from one shared counter, so that handlingFlowInFor() can
 * tell those older than an anchor and keep a received change from going back.
 */
#include "Qor/attrlog/StreamAdapter.h"

#include <atomic>

#include "Qor/attrlog/Demuxer.h"
#include "Qor/reflect/Attr.h"
#include "Qor/reflect/Type.h"

namespace Qor {

namespace MsgChannel {

Constrainer::QorEntry::~QorEntry() = default;

namespace {
// Top of a per-thread stack of anchors, linked through outer_; null when no record is being
// applied on this thread.
thread_local DeserializingEidAnchor const* innermost = nullptr;
}

// Takes the next serial without using it up: if adapters 0, 1 and 2 exist, the anchor gets 3, so
// those three compare as older and the next adapter made, also 3, does not.
DeserializingEidAnchor::DeserializingEidAnchor(EntityId const& id, Entity const* owner,
                                               Entity const* member) noexcept
    : id_(id),
      owner_(owner),
      member_(member),
      demuxer_(NboAttrLog::Demuxer::current()),
      outer_(innermost),
      serial_(StreamAdapter::nextSerial()) {
  innermost = this;
}

// Anchors must go in the reverse order of their making, or the stack would point at a dead one.
DeserializingEidAnchor::~DeserializingEidAnchor() { innermost = outer_; }

DeserializingEidAnchor const* DeserializingEidAnchor::current() noexcept { return innermost; }

}  // namespace MsgChannel

ReadOnlyException::~ReadOnlyException() = default;
InternalException::~InternalException() = default;

void throwInternalException(char const* text) { throw InternalException(text); }
void throwInternalException(String8 const& text) { throw InternalException(text); }

namespace {
// Relaxed order is enough: the counter hands out distinct, rising numbers and publishes no other
// data.
std::atomic<std::uint64_t> serials{0};
}

std::uint64_t StreamAdapter::nextSerial() noexcept {
  return serials.load(std::memory_order_relaxed);
}

// Searches from the entity's own type up through its bases. A deletion is looked up under the
// positive id but printed with its sign: -265 gives "a deletion of command (-265)" if 265 is named
// command, and "attribute -265" if no type has it or the entity is null.
String8 attributeText(Entity const* entity, AttributeId id) {
  auto const signedId = std::int32_t(id);
  AttributeId const own = AttributeId(signedId < 0 ? -signedId : signedId);
  for (QorType const* type = entity ? entity->fwkType() : nullptr; type; type = type->base())
    for (Ptr<QorAttr> const& attribute : type->attributeQ())
      if (attribute->id() == own)
        return format("%s%s (%d)", signedId < 0 ? "a deletion of " : "",
                      String8(attribute->name()).c_str(), signedId);
  return format("attribute %d", signedId);
}

void contextIs(Exception& failure, String8 const& context) {
  failure.textIs(format("%s; %s", failure.text().c_str(), context.c_str()));
}

// A new adapter has no flow-out, so flag scheduled is set whatever the caller passes. It is not
// filed yet: that takes qorFile() or doEntityIdIs().
StreamAdapter::StreamAdapter(Flag::Word flags, std::uint32_t n, Ptr<NboAttrLog::Out> const& out,
                             PtrInterface* entry)
    : flags_(flags | Flag::scheduled),
      entry_(entry),
      n_(n),
      out_(out),
      serial_(serials.fetch_add(1, std::memory_order_relaxed)) {
  // An output that is null or stands alone leaves demuxer_ null, and the methods that need one
  // then do nothing or take the answer for an unlinked adapter.
  if (out)
    if (Ptr<NboAttrLog::In> const in = out->reverseLog()) demuxer_ = in->demuxer();
}

// The flow-out is counted and may outlive the adapter, so its link back is cleared here.
StreamAdapter::~StreamAdapter() {
  if (flowOut_) flowOut_->adapterIs(nullptr);
}

MsgChannel::Constrainer::QorEntry* StreamAdapter::qorEntry() const noexcept {
  return dynamic_cast<MsgChannel::Constrainer::QorEntry*>(entry_);
}

// Accepts 0 to 3; 4 and above raise RangeException instead of becoming a mode that has no name.
SyncMode StreamAdapter::SyncModeInstance(std::uint32_t value) {
  if (value > std::uint32_t(SyncMode::done)) throwRangeException("SyncMode");
  return SyncMode(value);
}

Ptr<NboAttrLog::Demuxer> StreamAdapter::streamDemuxer() const {
  return Ptr<NboAttrLog::Demuxer>(demuxer_);
}

bool StreamAdapter::isStreamAdapter() const { return true; }

// No adapter of this layer can be made writable once it is a read-only proxy.
bool StreamAdapter::convertedToWritable(bool) const noexcept { return false; }

bool StreamAdapter::readOnlyRemoteOk(AttributeId) const noexcept { return false; }

bool StreamAdapter::handlingFlowInFor(AttributeId id) const {
  if (!demuxer_) return false;
  if (Ptr<NboAttrLog::FlowIn> const in = demuxer_->flowIn(entityId_); in && in->aid() == id)
    return true;
  // The member whose record is being applied: what the record changes came
  // from this link and goes back on none of the adapters that the member
  // already had there. One made since is the member's own, and the other
  // members of the owner write what a notifiee changes meanwhile.
  auto const* anchor = MsgChannel::DeserializingEidAnchor::current();
  // All the conditions must hold: same link, an adapter older than the anchor, and an entity that
  // is the named member and still sits under the anchor's owner. For a new member the anchor's
  // member is null, so nothing is held back here.
  Entity const* entity = notifier();
  return anchor && anchor->demuxer() == demuxer_ && serial_ < anchor->serial() && entity &&
         entity == anchor->member() && entity->parent().ptr() == anchor->owner();
}

// True means that the caller may write the change now. With force the answer is always false, so
// the value is left to the flow-out.
bool StreamAdapter::prepareImmediateTransmission(AttributeId id, bool force) {
  NboAttrLog::FlowOut* const flowOut = flowOut_.ptr();
  // A new value of an attribute whose old value is half sent: the peer
  // drops the half, and the new value goes out whole, later.
  if (force && flowOut && flowOut->holdsValueOf(id)) {
    // The abort is noted first, so that the final test below also sees it. After that nothing of
    // the half-sent value may stay owed: its resync state, outstanding keys and queue end are all
    // dropped.
    flowOut->pendingAbortIs(id, true);
    Ptr<NboAttrLog::FlowOut> const held(flowOut);
    freeResyncState(held);
    flowOut->outstandingKeysIs(0);
    flowOut->qorDataBitsIs(flowOut->qorDataBits() & ~DataBit::queueEndOwed);
  }
  // Beyond room in the output, a change needs either that the adapter is inside its flow-out or
  // that deferScheduled is clear, and no abort still pending for the same attribute, since the
  // peer has yet to be told to drop the old half.
  bool const now = continueFlowOut() && !force &&
                   (flag(Flag::inFlowOut) || !flag(Flag::deferScheduled)) &&
                   !(flowOut && flowOut->pendingAbort(id));
  // Records on the flow-out that something was held back; without a flow-out the caller learns it
  // from the result alone.
  if (!now && flowOut) flowOut->qorDataBitsIs(flowOut->qorDataBits() | DataBit::outputFull);
  return now;
}

void StreamAdapter::doThrowReadOnly(Ptr<QorAttr const> const& attribute) const {
  Entity const* entity = notifier();
  String8 const what = entity ? entity->fullName() : String8("an entity");
  if (attribute)
    throw ReadOnlyException(format("read-only proxy: %s refuses a change of %s", what.c_str(),
                                   String8(attribute->name()).c_str()));
  throw ReadOnlyException(format("read-only proxy: %s refuses a change", what.c_str()));
}

void StreamAdapter::refuseReadOnlyRemote() const {
  Entity const* entity = notifier();
  std::string text = "write-update from readonly proxy: ";
  if (entity) text += entity->fullName().view();
  text += " peerName: ";
  if (out_) text += out_->peerName().view();
  throwInternalException(String8(text));
}

// Writes a complete record whose payload is three 32-bit values between the two tokens. Call it
// only between records, because nextHeaderIs() drops one that is still open.
void StreamAdapter::sendTransactionMarker(AttributeId id, AttrTransactionType type,
                                          std::uint32_t n) {
  if (!out_) throwRangeException("a transaction marker without an output");
  out_->nextHeaderIs({entityId_, std::int32_t(AttrId::transaction), 1, 0, 0, 0});
  out_->tokenIs(NboAttrLog::Out::TransactToken::payloadBegins);
  out_->u32Is(id);
  out_->u32Is(std::uint32_t(type));
  out_->u32Is(n);
  out_->tokenIs(NboAttrLog::Out::TransactToken::recordEnds);
}

// Expects a single bit, since only the lowest one selects the offset. The query also cleans up:
// once the peer has passed the change, the note is erased. An offset is where a record begins, so
// for a change noted at 500 an acknowledgement of 500 leaves it pending and 501 settles it.
// Without a demultiplexer no acknowledgement can be read, and a noted change stays pending.
bool StreamAdapter::ownChangePending(std::uint32_t bit, bool owed) noexcept {
  if (!(ownChanges_ & bit)) return false;
  // The peer acknowledges its input up to the end of a record it applied.
  if ((owed && (ownUnsent_ & bit)) || !demuxer_ ||
      demuxer_->peerApplied() <= (*ownChangesAt_)[std::countr_zero(bit)])
    return true;
  ownChanges_ &= ~bit;
  return false;
}

void StreamAdapter::doThis() {
  if (!out_) throwRangeException("a flow-out without an output");
  // The count keeps the old flow-out readable while its aborts are copied. They must move to the
  // new one, or the peer would never be told to drop a half-received value.
  Ptr<NboAttrLog::FlowOut> const old = flowOut_;
  Ptr<NboAttrLog::FlowOut> const fresh = flowOutIs(out_, ConnectDesc{}, false, 0);
  if (old) {
    // The half-sent value of the flow-out replaced is dropped by the peer.
    if (old->valueIter()) fresh->pendingAbortIs(old->valueAttr(), true);
    for (auto const& [id, value] : old->pendingAborts()) fresh->pendingAbortIs(id, value);
  }
  // Installed last, when the aborts are in place, because installing also queues it.
  installFlowOut(fresh);
}

void StreamAdapter::doFixChildFlags(Ptr<StreamAdapter> const& child) {
  if (flowOut_ && child) child->doThis();
}

void StreamAdapter::doEntityIdIs(EntityId const& id, Ptr<NboAttrLog::Demuxer> const& demuxer,
                                 bool) {
  // Leaving the demultiplexer can release the last count on this adapter, so one is held until the
  // method returns.
  Ptr<StreamAdapter> const keep(this);
  // Bound again under its id: nothing changes, a half-received value stays.
  if (demuxer_ && demuxer == demuxer_ && id == entityId_ && demuxer_->adapter(id) == keep) return;
  // Done while entityId_ still holds the former id, and only if that id still leads to this
  // adapter, so that another one filed there is not removed.
  if (demuxer_ && demuxer_->adapter(entityId_).ptr() == this) demuxer_->reactorDel(entityId_);
  entityId_ = id;
  if (!demuxer) return;
  // An id leads to one adapter at a time: another one found under it is taken out before this one
  // is filed.
  if (Ptr<StreamAdapter> const other = demuxer->adapter(id); other && other != keep)
    demuxer->reactorDel(id);
  demuxer->reactorIs(keep);
}

void StreamAdapter::qorFile() {
  // A zero id marks an adapter not filed yet, so a second call changes nothing.
  if (!demuxer_ || entityId_.u64() != 0) return;
  entityId_ = demuxer_->nextEntityId();
  demuxer_->reactorIs(Ptr<StreamAdapter>(this));
}

void StreamAdapter::qorOnInit() {}

AttributeId StreamAdapter::handleAttrFlowOut(AttributeId) { return 0; }

void StreamAdapter::freeResyncState(Ptr<NboAttrLog::FlowOut> const&) {}

Ptr<NboAttrLog::FlowOut> StreamAdapter::flowOutIs(Ptr<NboAttrLog::Out> const& out,
                                                  ConnectDesc const& desc, bool flag,
                                                  AttributeId startId) {
  return makePtr<NboAttrLog::FlowOut>(out, Ptr<StreamAdapter>(this), desc, flag, startId);
}

// The old flow-out is detached before the new one takes its place, so at most one points back
// here. Flag scheduled is the exact opposite of having a flow-out, and null ends the method once
// the flag is set.
void StreamAdapter::installFlowOut(Ptr<NboAttrLog::FlowOut> flowOut) {
  if (flowOut_) flowOut_->adapterIs(nullptr);
  flowOut_ = std::move(flowOut);
  flagIs(Flag::scheduled, !flowOut_);
  if (!flowOut_) return;
  flowOut_->adapterIs(this);
  flowOut_->resumeIdIs(0);
  // Without a demultiplexer the flow-out is installed but waits in no queue.
  if (demuxer_) demuxer_->flowOutQEnq(this);
}

void StreamAdapter::handleAttrDeserialization(AttributeId id, DeserializationOptions options,
                                              std::uint32_t size, Ptr<NboAttrLog::In> const& in) {
  doBaseQorNboAttrLogSaMsg(id, options, size, in);
}

void StreamAdapter::handleAttrTransaction(AttributeId id, AttrTransactionType type, std::uint32_t) {
  // The end or abort of the attribute that a flow-in stands at closes it.
  if (!demuxer_ || type == AttrTransactionType::begin) return;
  // Only the attribute that the flow-in stands at closes it; an end or abort of another attribute
  // leaves it open.
  if (Ptr<NboAttrLog::FlowIn> const in = demuxer_->flowIn(entityId_); in && in->aid() == id)
    demuxer_->flowInDel(entityId_);
}

void StreamAdapter::syncModeIs(SyncMode mode) { syncMode_ = mode; }
void StreamAdapter::doSerializeOrphan() {}
void StreamAdapter::qorInstantiateSerialize() {}
void StreamAdapter::doNotification(AttributeId, void*) {}

void StreamAdapter::doRemountSelf(Ptr<NboAttrLog::Out> const& out) {
  // Without an output the adapter leaves its link.
  if (!out && demuxer_ && demuxer_->adapter(entityId_).ptr() == this) {
    Ptr<StreamAdapter> const keep(this);
    demuxer_->reactorDel(entityId_);
  }
}

void StreamAdapter::qorDoZombieReactors(bool value) {
  if (value != qorMarkedForDeletion()) qorMarkedForDeletionIs(value);
}

Entity* StreamAdapter::qorNotifierEntity() const { return notifier(); }

// A release is acted on only when it comes with a null input; the same id with an input is skipped
// like an unknown one.
void StreamAdapter::doBaseQorNboAttrLogSaMsg(AttributeId id, DeserializationOptions, std::uint32_t,
                                             Ptr<NboAttrLog::In> const& in) {
  // The peer lets go of an entity that it introduced; other ids of the
  // layer, and unknown ones, are skipped.
  if (id != AttrId::release || in || !demuxer_) return;
  // Only what the peer introduced is the peer's to release.
  if (demuxer_->isOwnId(entityId_))
    throw BadInputException(format("the peer released %s, which this end introduced",
                                   notifier() ? notifier()->fullName().c_str() : "an entity"));
  demuxer_->releaseEntity(entityId_);
}

// Clears only the adapter's own side: it keeps its entity id and is not taken out of the
// demultiplexer's table here.
void StreamAdapter::disconnect() noexcept {
  if (flowOut_) flowOut_->adapterIs(nullptr);
  flowOut_ = nullptr;
  flagIs(Flag::scheduled, true);
  demuxer_ = nullptr;
  out_ = nullptr;
}

Entity::QorNboAttrLogSa::~QorNboAttrLogSa() = default;

void Entity::QorNboAttrLogSa::onZeroReferences() {
  // Read once into a local, because the adapter's own pointer is cleared when the demultiplexer
  // drops it.
  NboAttrLog::Demuxer* const demuxer = this->demuxer();
  if (!demuxer) return;
  Ptr<StreamAdapter> const keep(this);
  if (introduced()) {
    Entity const* const entity = notifier();
    // An entity that the peer introduced leaves without a release, since only the end that sent it
    // whole announces its going.
    demuxer->releaseQEnq(entityId(), entity ? entity->name().view() : std::string_view());
  }
  if (demuxer->adapter(entityId()).ptr() == this) demuxer->reactorDel(entityId());
}

// Works only while an exception is being handled; otherwise there is none to take, and the base
// class gets the call.
void Entity::QorNboAttrLogSa::onNotificationException(AttributeId id) {
  NboAttrLog::Demuxer* const demuxer = this->demuxer();
  std::exception_ptr const raised = std::current_exception();
  if (!demuxer || !raised) return StreamAdapter::onNotificationException(id);
  // The read-only error names its entity and attribute already.
  try {
    // Rethrown only to sort it by type and add context to its text. ReadOnlyException has to be
    // caught before its base Exception, or it would gain a second naming of the entity.
    std::rethrow_exception(raised);
  } catch (ReadOnlyException const&) {
  } catch (Exception& failure) {
    Entity const* const entity = notifier();
    contextIs(failure, format("writing %s of %s", attributeText(entity, id).c_str(),
                              entity ? entity->fullName().c_str() : "an entity that is gone"));
  } catch (...) {
  }
  // Handed over rather than thrown, so the code that made the change does not see the writer's
  // failure.
  demuxer->writerFailureIs(raised);
}

void Entity::QorNboAttrLogSa::handleAttrTransaction(AttributeId id, AttrTransactionType type,
                                                    std::uint32_t n) {
  StreamAdapter::handleAttrTransaction(id, type, n);
}

void Entity::QorNboAttrLogSa::doRemountSelf(Ptr<NboAttrLog::Out> const& out) {
  StreamAdapter::doRemountSelf(out);
}

}  // namespace Qor
