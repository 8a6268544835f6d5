// The entity's side of its stream adapters: finding, removing and the id
// under which an entity travels.
#include "Qor/attrlog/Demuxer.h"
#include "Qor/attrlog/StreamAdapter.h"
#include "Qor/core/Entity.h"

namespace Qor {

namespace {

// Calls visit(adapter) for each adapter of the entity, from the head of its
// list, where their companions stand, until visit answers true.
template <class Visit>
Entity::QorNboAttrLogSa* eachAdapter(Entity const& entity, Visit&& visit) {
  for (PtrInterface::NotifieeConst* n = entity.notifieeList().first(); n;
       n = NotifieeList::next(n)) {
    // Companions, and whatever else serves an adapter, stand before every
    // other notifiee.
    if (!n->isStreamAdapter() && !n->qorServesStreamAdapter()) break;
    Ptr<PtrInterface::NotifieeConst> const hold(n);
    auto* const adapter = dynamic_cast<Entity::QorNboAttrLogSa*>(n->qorRawReactor());
    if (adapter && visit(adapter)) return adapter;
  }
  return nullptr;
}

}  // namespace

bool PtrInterface::NotifieeConst::qorServesStreamAdapter() const {
  Ptr<PtrInterface> const reactor = qorReactor();
  return dynamic_cast<Entity::QorNboAttrLogSa const*>(reactor.ptr()) != nullptr;
}

Entity::AdapterPtr Entity::qorNboAttrLogSa(OutPtr const& out) const {
  return const_cast<Entity*>(this)->qorNboAttrLogSa(out);
}

Entity::AdapterPtr Entity::qorNboAttrLogSa(OutPtr const& out) {
  // Every companion is a weak notifiee, so the entity's weak notifiees hold
  // all of its adapters, also those switched off or marked for deletion,
  // which are out of its notifiee list: an entity has one adapter on an
  // output whatever the adapter's state.
  Ptr<NboAttrLog::Demuxer> const demuxer = out ? demuxFor(out->reverseLog()) : nullptr;
  for (PtrInterface::NotifieeConst* n = weakFirst_; n; n = n->weakNext_) {
    if (!n->isStreamAdapter()) continue;
    auto* const adapter = dynamic_cast<QorNboAttrLogSa*>(n->qorRawReactor());
    if (!adapter) continue;
    Ptr<NboAttrLog::Out> const own = adapter->nboAttrLogOut();
    if (!out && adapter->hasUnifiedEntityId() && own && own->paired()) return AdapterPtr(adapter);
    if (own.ptr() == out.ptr()) return AdapterPtr(adapter);
    if (!demuxer || !(adapter->entityId().first & 1)) continue;
    Ptr<StreamAdapter> const other = demuxer->adapter(adapter->entityId());
    if (other && other->qorNotifierEntity() == this)
      return AdapterPtr(static_cast<QorNboAttrLogSa*>(other.ptr()));
  }
  return nullptr;
}

Entity::AdapterPtr Entity::qorNboAttrLogSaForMsgChannel(AdapterPtr const& given) const {
  PtrInterface* const entry = given ? given->msgChannelEntry() : nullptr;
  return AdapterPtr(eachAdapter(*this, [&](QorNboAttrLogSa* candidate) {
    Ptr<NboAttrLog::Out> const out = candidate->nboAttrLogOut();
    if (!(candidate->entityId().first & 1) || !out || !out->paired() || candidate == given.ptr())
      return false;
    if (entry) return candidate->msgChannelEntry() == entry;
    return candidate->hasUnifiedEntityId() || !candidate->msgChannelEntry();
  }));
}

ValidPtr<Entity::QorNboAttrLogSa> Entity::qorNboAttrLogSaIs(std::uint32_t, unsigned int,
                                                            Ptr<NboAttrLog::Out> const&,
                                                            PtrInterface*) {
  throw TypeException(format("%s has no stream adapter", fullName().c_str()));
}

Entity::AdapterPtr Entity::qorNboAttrLogSaDel(OutPtr const& out) {
  if (!out) return nullptr;
  Ptr<NboAttrLog::Demuxer> const demuxer = demuxFor(out->reverseLog());
  if (!demuxer) return nullptr;
  AdapterPtr const adapter = qorNboAttrLogSa(out);
  if (adapter) demuxer->reactorDel(adapter->entityId());
  return adapter;
}

EntityId Entity::entityId(Ptr<NboAttrLog::Out> const& out, bool, bool, bool) {
  if (!out) throwNullValidPtr();
  if (AdapterPtr const adapter = qorNboAttrLogSa(OutPtr(out)); adapter && adapter->demuxer()) {
    // A member that this end announced and that has left its owner since:
    // unless something holds it there, the peer's copy went with the
    // member's deletion. It goes whole below under the same id, which a peer
    // that still has it skips, and its whole state follows.
    bool const leftItsOwner =
        !adapter->introduced() && !parent() && adapter->demuxer()->isOwnId(adapter->entityId());
    if (!leftItsOwner) return adapter->entityId();
  }
  // A member travels with its owner, which announces it.
  if (Ptr<Entity> const owner = parent(); owner && owner->qorNboAttrLogSa(OutPtr(out)))
    throw EntityIdUnavailableException(format("%s has no id yet on this link", fullName().c_str()));
  Ptr<NboAttrLog::Demuxer> const demuxer = demuxFor(out->reverseLog());
  if (!demuxer) throwRangeException(format("no link to send %s on", fullName().c_str()));
  // The entity goes whole first; a record that was in progress is dropped
  // and its writer begins it again.
  bool const interrupted = out->recordOpen();
  out->abortRecord();
  Ptr<StreamAdapter> const adapter = demuxer->introduce(this);
  if (interrupted)
    throw AttrLogRecordException(format("%s was sent whole first", fullName().c_str()));
  return adapter->entityId();
}

}  // namespace Qor
