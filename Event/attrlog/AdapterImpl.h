// The bodies of Adapter<C, Self>: lifecycle, the resumable output, the
// readers' frame, the whole-entity record and the writers of fixed-size
// values and of texts. Only the library's own adapter file includes it.
#pragma once

#include "Event/attrlog/Adapter.h"

namespace Event::attrlog {

// Whether a class's scalars are its constructor's settings, which travel
// whole in its member-creation and whole-entity records and never as changes
// owed from a flow-out's start.
template <class C>
inline constexpr bool settingsTravelWhole = false;
template <>
inline constexpr bool settingsTravelWhole<EventConfig> = true;

// Whether a flow-out from its start owes the entity's settings. A member's
// travel in its owner's member-creation record. An entity that this end
// sends whole has only its whole-entity record, which the peer applies when
// it makes a copy and not to a copy that it holds already, so it owes them
// as changes too.
template <class C>
bool settingsOwedFromStart(Qor::StreamAdapter const* adapter) {
  if constexpr (!settingsTravelWhole<C>)
    return true;
  else
    return adapter && adapter->introduced();
}

template <class C, class Self>
Adapter<C, Self>::Adapter(Flag::Word flags, unsigned int n, Ptr<Out> const& out,
                          Qor::PtrInterface* entry)
    : SaBase(flags, n, out, entry) {
  if (flags & Flag::weak) isWeakReferenceIs(true);
  Qor::PtrInterface::NotifieeConst::isRegisteredNotifieeIs(false);
}

template <class C, class Self>
Adapter<C, Self>::~Adapter() {
  isWeakReferenceIs(false);
  if (Ptr<Companion<C, Self>> const companion = std::move(companion_)) {
    companion->isRegisteredNotifieeIs(false);
    companion->notifierIs(nullptr);
    companion->qorReactorAdapterIs(nullptr);
  }
}

template <class C, class Self>
Ptr<FlowOutBase> Adapter<C, Self>::flowOutIs(Ptr<Out> const& out, Qor::ConnectDesc const& desc,
                                             bool flag, AttributeId startId) {
  return Qor::makePtr<typename Self::FlowOut>(out, Ptr<Qor::StreamAdapter>(this), desc, flag,
                                              startId);
}

template <class C, class Self>
void Adapter<C, Self>::constructed(Ptr<C> const& entity) {
  companion_ = Self::QorNboAttrLogSaAdapter_::QorNboAttrLogSaAdapter_Is(entity, Ptr<Self>(&self()));
  notifierIs(entity);
  if (std::size(Self::collectionIds()) == 0 || !demuxer() || demuxer()->level() > 1 ||
      !flag(Flag::applying))
    return;
  syncCollections();
}

template <class C, class Self>
void Adapter<C, Self>::syncCollections() {
  AttrTransactionType const type =
      syncMode() == SyncMode::syncing ? AttrTransactionType::begin : AttrTransactionType::end;
  for (AttributeId const id : Self::collectionIds()) self().handleAttrTransaction(id, type, 0);
}

template <class C, class Self>
void Adapter<C, Self>::syncModeIs(SyncMode mode) {
  SaBase::syncModeIs(mode);
  if (std::size(Self::collectionIds()) == 0) return;
  Ptr<Demuxer> const demuxer = streamDemuxer();
  if (!demuxer || demuxer->level() > 1 || !flag(Flag::applying)) return;
  syncCollections();
}

template <class C, class Self>
void Adapter<C, Self>::hasNotificationActiveIs(bool active) {
  if (active == hasNotificationActive()) return;
  SaBase::hasNotificationActiveIs(active);
  if (companion_) companion_->hasNotificationActiveIs(active);
  // While it was off the adapter heard nothing, not even its entity's last
  // reference going: let go of the entity's id now, as that would have.
  if (active && !qorNotifierEntity()) SaBase::onZeroReferences();
}

template <class C, class Self>
void Adapter<C, Self>::qorDoZombieReactors(bool marked) {
  if (marked == qorMarkedForDeletion()) return;
  if (companion_) companion_->qorDoZombieReactors(marked);
  qorMarkedForDeletionIs(marked);
  // The companion came back on while it was still marked, which kept that
  // from the adapter; without its state the adapter's own switch could no
  // longer turn the pair off.
  if (!marked && companion_ && companion_->hasNotificationActive())
    SaBase::hasNotificationActiveIs(true);
}

template <class C, class Self>
void Adapter<C, Self>::notifierIs(Ptr<Qor::PtrInterface const> const& entity) {
  if (companion_) companion_->notifierIs(entity);
  SaBase::notifierIs(entity);
  Qor::PtrInterface::NotifieeConst::isRegisteredNotifieeIs(false);
}

// ---------------------------------------------------------------- writers

template <class C, class Self>
void Adapter<C, Self>::onIsNondestructing() {
  writeFixed<bool>(AttrId::isNondestructing, 1, schema::Cached<C>::first,
                   [this] { return entity()->isNondestructing(); });
}

template <class C, class Self>
template <class T, class Get>
void Adapter<C, Self>::writeFixed(AttributeId aid, std::uint32_t bit, schema::CachedAttr descriptor,
                                  Get&& get) {
  Ptr<Out> out;
  if (writerGate(*this, aid, descriptor, GateKind::change, out) != Gate::proceed) return;
  ApplyingCleared const cleared(*this);
  // A change made here, rather than a step of the resumable output, or any
  // value of an entity that this end announced.
  if (!flag(Flag::inFlowOut) || ownEntity(*this)) ownChangeIs(bit, out->recordStreamOffset());
  Decision const decision = decide(*this, *out, aid, false);
  if (decision.mark)
    static_cast<typename Self::FlowOut*>(decision.mark)->qorDirtyBitSet0().set(bit, decision.owes);
  if (!decision.now) return;
  // A change of this end's own that the resumable output sends asks for an
  // acknowledgement: it is no state, and a relay passes it on as a change.
  Out::AskAcknowledgement const ask(
      *out, ownChangeWrittenAt(bit, out->recordStreamOffset()) && flag(Flag::inFlowOut));
  beginRecord(*out, entityId(), aid, Wire<T>::variableLength, Wire<T>::size);
  Wire<T>::put(out, get());
  endRecord(*out);
  ownChangeSent(bit);
}

// A text attribute's value goes out in pieces; a piece is begun only while a
// whole record's worth is free, and the rest waits in the flow-out.
template <class Self, class Get>
bool serializeText(Self& sa, AttributeId aid, std::uint32_t bit, schema::CachedAttr descriptor,
                   Get&& get) {
  Ptr<Out> out;
  if (std::optional<bool> const answer =
          stopped(writerGate(sa, aid, descriptor, GateKind::change, out)))
    return *answer;
  ApplyingCleared const cleared(sa);
  if (sa.flag(Flag::inFlowOut) && ownEntity(sa)) sa.ownChangeIs(bit, out->recordStreamOffset());
  if (!sa.flag(Flag::inFlowOut)) {
    sa.ownChangeIs(bit, out->recordStreamOffset());
    // A value of the text that the peer's pieces are bringing is older than
    // this change, which goes to the peer: it is passed over once whole.
    if (Demuxer* const demuxer = sa.demuxer()) {
      Ptr<FlowIn> const gathering = demuxer->flowIn(sa.entityId());
      if (gathering && gathering->partial() && gathering->aid() == aid) gathering->supersededHere();
    }
  }
  Ptr<typename Self::FlowOut> flowOut;
  String8::IteratorConst at;
  if (sa.flag(Flag::scheduled) || !(flowOut = sa.flowOut())) {
    at = String8(get()).begin();
  } else if (sa.flag(Flag::inFlowOut)) {
    at = flowOut->holdsValueOf(aid)
             ? Qor::NboAttrLog::qorFlowOutValueDeq<String8::IteratorConst>(flowOut.ptr())
             : String8(get()).begin();
    // A value that waits whole, none of it sent, goes as the text is now:
    // the peer's change applied meanwhile is newer than the value kept.
    if (at.position() == 0) at = String8(get()).begin();
  } else {
    sa.prepareImmediateTransmission(aid, true);
    flowOut->qorDirtyBitSet0().set(bit, true);
    return false;
  }
  bool const resumed = at.position() != 0;
  // A value that was all that the flow-out still owed is finished.
  auto const done = [&] {
    if (resumed && flowOut) flowOut->outstandingKeysIs(0);
    // Unless a later change of the text waits behind the value just sent.
    if (!flowOut || !flowOut->qorDirtyBitSet0().test(bit)) sa.ownChangeSent(bit);
    return true;
  };
  if (resumed && at.rest().empty()) return done();
  auto const later = [&] {
    FlowOutBase* const deferred = deferralFlowOut(sa, aid);
    if (!deferred) return false;
    auto* const own = static_cast<typename Self::FlowOut*>(deferred);
    own->qorDirtyBitSet0().set(bit, true);
    own->outstandingKeysIs(1);
    Qor::NboAttrLog::qorFlowOutValueEnq(own, at);
    return false;
  };
  for (;;) {
    if (flowOut) {
      if ((sa.flag(Flag::inFlowOut) && !sa.continueFlowOut()) ||
          out->freeBytes() < out->maxMessageSize()) {
        Qor::NboAttrLog::qorFlowOutValueEnq(flowOut.ptr(), at);
        return false;
      }
    } else if (resumed || out->freeBytes() < Qor::NboAttrLog::ampleSpace) {
      return later();
    }
    Out::AskAcknowledgement const ask(
        *out, sa.ownChangeWrittenAt(bit, out->recordStreamOffset()) && sa.flag(Flag::inFlowOut));
    beginRecord(*out, sa.entityId(), aid, 1, 0);
    Ptr<Qor::Connection::Out> const pieces(out);
    pieces << at;
    endRecord(*out);
    if (at.rest().empty()) return done();
    if (!flowOut) return later();
  }
}

// ---------------------------------------------------------------- the resumable output

template <class C, class Self>
AttributeId Adapter<C, Self>::handleAttrFlowOut(AttributeId aid) {
  using Kind = typename Step<Self>::Kind;
  if (!qorNotifierEntity()) refuseEntityGone();
  Ptr<typename Self::FlowOut> const flowOut = this->flowOut();
  HandlingScheduledFlowOutAnchor const anchor(*this);
  if (flowOut) {
    flowOut->qorDataBitsIs(flowOut->qorDataBits() & ~Qor::DataBit::outputFull);
    // Aborts go first; the map changes under the walk, so it starts again.
    while (!flowOut->pendingAborts().empty()) {
      AttributeId const id = flowOut->pendingAborts().begin()->first;
      sendTransactionMarker(id, AttrTransactionType::abort, 0);
      flowOut->pendingAbortDel(id);
    }
  }
  std::span<Step<Self> const> const steps = Self::chain();
  std::size_t at = 0;
  if (std::int32_t(aid) <= std::int32_t(AttrId::lastOfLayer)) {
    if (AttributeId const base = SaBase::handleAttrFlowOut(aid)) return base;
    if (!continueFlowOut()) return AttrId::isNondestructing;
  } else {
    while (at < steps.size() && steps[at].id != aid) ++at;
    if (at == steps.size()) return 0;
  }
  // Without a flow-out only the layer's own ids are served.
  if (!flowOut) return 0;
  auto& dirty = flowOut->qorDirtyBitSet0();
  // Whether the output has room; only what a step writes changes it.
  bool room = continueFlowOut();
  for (; at < steps.size(); ++at) {
    Step<Self> const& step = steps[at];
    bool const last = at + 1 == steps.size();
    AttributeId const next = last ? 0 : steps[at + 1].id;
    bool const idle =
        step.kind != Kind::collection &&
        !(dirty.test(step.bit) || (step.kind == Kind::string && flowOut->holdsValueOf(step.id)));
    // A scalar or the queue that owes nothing writes nothing, so the output
    // is as it was: the walk goes on, or answers as the step would.
    if (idle && room && !last) continue;
    flowOut->attrIdIs(step.id);
    if (idle) {
      if (last) return 0;
      return step.kind == Kind::fixed || flowOut->hasDirtyAttributes() ? next : 0;
    }
    switch (step.kind) {
      case Kind::fixed:
        (self().*step.write)();
        if (flowOut->outputFull()) return step.id;
        if (last) return 0;
        if (!(room = continueFlowOut())) return next;
        break;
      case Kind::string:
      case Kind::queue: {
        bool const done = (self().*step.serialize)();
        dirty.set(step.bit, !done);
        if (flowOut->outputFull() || !done) return step.id;
        if (last) return 0;
        if (!(room = continueFlowOut())) return flowOut->hasDirtyAttributes() ? next : 0;
        break;
      }
      case Kind::collection: {
        bool const done = (self().*step.serialize)();
        if (flowOut->outputFull()) return step.id;
        if (last) return done ? 0 : step.id;
        if ((room = continueFlowOut())) break;
        if (!done) return step.id;
        return flowOut->hasDirtyAttributes() ? next : 0;
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------- the readers' frame

template <class C, class Self>
void Adapter<C, Self>::handleAttrDeserialization(AttributeId aid,
                                                 Qor::DeserializationOptions options,
                                                 std::uint32_t size, Ptr<In> const& given) {
  if (!qorNotifierEntity()) refuseEntityGone();
  Read r{given, size, !given, nullptr};
  if (r.applying) {
    if (Out* const out = nboAttrLogOut().ptr()) r.in = out->reverseLog();
    if (!r.in) return;
  }
  std::optional<Applying> applying;
  if (r.applying) {
    if (flag(Flag::applying)) Qor::throwInternalException("entity reactor is already active");
    applying.emplace(*this);
    if (flag(Flag::readOnlyRemote) && !readOnlyRemoteOk(aid) && !convertedToWritable(false))
      refuseReadOnlyRemote();
  }
  r.start = r.in->position();
  r.state = r.applying && (r.in->header().trailing & Qor::NboAttrLog::Wire::stateBit);
  r.peersOwn = r.state && (r.in->header().trailing & Qor::NboAttrLog::Wire::askBit);
  self().unwrap(aid, r);
  if (Demuxer* const demuxer = this->demuxer()) r.flowIn = demuxer->flowIn(entityId());
  if (aid == AttrId::syncMode) return readSyncMode(r);
  if (aid == AttrId::isNondestructing) {
    bool const value = r.in->nextbool();
    if (!r.applying)
      self().onIsNondestructing();
    else if (!supersededHere(r.state, AttrId::isNondestructing, 1, r.peersOwn))
      entity()->isNondestructingIs(value);
    return;
  }
  if (!self().readRecord(aid, r)) doBaseQorNboAttrLogSaMsg(aid, options, size, given);
}

template <class C, class Self>
bool Adapter<C, Self>::owes(AttributeId aid, std::uint32_t bit) const {
  Ptr<typename Self::FlowOut> const flowOut = this->flowOut();
  return flowOut && (flowOut->qorDirtyBitSet0().test(bit) || flowOut->holdsValueOf(aid));
}

template <class C, class Self>
void Adapter<C, Self>::oweAgain(AttributeId aid, std::uint32_t bit) {
  ownChangeOwedAgain(bit);
  if (owes(aid, bit)) return;
  FlowOutBase* const flowOut =
      SaBase::flowOut() ? SaBase::flowOut().ptr() : deferralFlowOut(*this, aid);
  if (flowOut) static_cast<typename Self::FlowOut*>(flowOut)->qorDirtyBitSet0().set(bit, true);
}

template <class C, class Self>
bool Adapter<C, Self>::supersededHere(bool state, AttributeId aid, std::uint32_t bit,
                                      bool peersOwn) {
  if (!state || (peersOwn && ownChangeAnnounced(bit)) || !ownChangePending(bit, owes(aid, bit)))
    return false;
  oweAgain(aid, bit);
  return true;
}

template <class C, class Self>
template <class T, class Set>
void Adapter<C, Self>::readFixed(AttributeId aid, std::uint32_t bit, Read& r, Set&& set,
                                 void (Self::*reply)()) {
  T const value = Wire<T>::get(*r.in, demuxer());
  if (r.applying) {
    if (!supersededHere(r.state, aid, bit, r.peersOwn)) set(value);
  } else if (reply && !settingsTravelWhole<C>) {
    (self().*reply)();
  }
}

template <class C, class Self>
template <class Set>
void Adapter<C, Self>::readString(AttributeId aid, std::uint32_t bit, Read& r, Set&& set,
                                  void (Self::*reply)()) {
  if (auto* const entry = qorEntry()) entry->modeIs(1);
  if (!r.applying) {
    if (companion_ && companion_->qorRawReactor()) (self().*reply)();
    return;
  }
  FlowIn* const held = r.flowIn.ptr();
  // Pieces of another attribute, or the first of several for another one,
  // while a value is held are never joined to it.
  if (held && held->partial() && held->aid() != aid)
    throw Qor::BadInputException(Qor::format(
        "a piece of attribute %u while attribute %u is half received", aid, held->aid()));
  // Whether the value is passed over is decided at its first piece, and a
  // change made here while its pieces arrive passes it over too.
  using StateValue = FlowIn::StateValue;
  std::optional<StateValue> state;
  if (held && held->partial()) {
    state = held->stateValue();
  } else if (r.state) {
    state = StateValue{supersededHere(true, aid, bit, r.peersOwn),
                       nboAttrLogOut()->recordStreamOffset()};
  }
  auto const apply = [&](String8 const& value) {
    if (!state) return set(value);
    if (state->passOver) return;
    if (ownChangeSince(bit, state->since)) return oweAgain(aid, bit);
    set(value);
  };
  String8::Iterator local;
  String8::Iterator& partial =
      held ? Qor::NboAttrLog::qorFlowInIterator<String8::Iterator>(held, aid, false) : local;
  if (r.size != 0) {
    Qor::ConnectionInSizeAnchor const limit(r.in, r.in->remaining());
    Ptr<Qor::Connection::In> const pieces(r.in);
    pieces >> partial;
  }
  if (!held) {
    if (partial.complete() || r.size == 0) return apply(String8(partial));
    Ptr<Demuxer> const demuxer = streamDemuxer();
    if (!demuxer) Qor::throwRangeException("a text in pieces needs a link to gather it on");
    Ptr<FlowIn> const gathering = demuxer->flowInIs(entityId());
    Qor::NboAttrLog::qorFlowInIteratorIs(gathering.ptr(), aid, partial);
    gathering->stateValue() = state;
    return;
  }
  // A record without a piece, with nothing gathered yet: the empty text.
  if (r.size == 0 && partial.position() == 0 && !partial.complete()) {
    Qor::NboAttrLog::qorFlowInIteratorDel<String8::Iterator>(held);
    apply(String8());
    demuxer()->flowInDel(entityId());
    return;
  }
  if (!partial.complete()) {
    held->stateValue() = state;
    return;
  }
  apply(String8(partial));
  Qor::NboAttrLog::qorFlowInIteratorDel<String8::Iterator>(held);
  demuxer()->flowInDel(entityId());
}

template <class C, class Self>
void Adapter<C, Self>::readSyncMode(Read& r) {
  SyncMode const mode = SyncModeInstance(r.in->nextU32());
  for (Demuxer* const demuxer : Qor::globalNboAttrLogDemuxerManager().nboDemuxerIterator()) {
    Ptr<Qor::StreamAdapter> const other = demuxer->adapter(entityId());
    if (!other || other->qorNotifierEntity() != entity() || !(entityId().first & 1)) continue;
    other->flagIs(Flag::applyingSyncMode, true);
    struct Cleared {
      Qor::StreamAdapter& adapter;
      ~Cleared() { adapter.flagIs(Flag::applyingSyncMode, false); }
    } const cleared{*other};
    other->syncModeIs(mode);
  }
  if (auto* const entry = qorEntry()) entry->modeIs(3);
}

// ---------------------------------------------------------------- the whole-entity record

template <class C, class Self>
void Adapter<C, Self>::doSerializeOrphan() {
  Ptr<Out> const out = nboAttrLogOut();
  Ptr<C> const keep = notifier();
  if (!out || !keep) Qor::throwRangeException("a whole entity needs an output and an entity");
  for (int again = 0;; ++again) {
    try {
      Qor::Expect const guard(Qor::ExpectId::entityReference);
      beginRecord(*out, EntityId{1, 0}, AttrId::wholeEntity, 1, 0);
      out->currentPayloadSectionIs(Out::PayloadSection::type);
      out << Qor::TypeId{String8(C::_fwkType()->fullTypeName())};
      out->currentPayloadSectionIs(Out::PayloadSection::construction);
      self().writeConstruction(out);
      out->currentPayloadSectionIs(Out::PayloadSection::identity);
      out << entityId();
      endRecord(*out);
      break;
    } catch (Qor::AttrLogRecordException const&) {
      if (again == Qor::recordRetries) {
        out->abortRecord();
        throw;
      }
    } catch (...) {
      out->abortRecord();
      throw;
    }
  }
  doThis();
}

}  // namespace Event::attrlog

namespace Event::attrlog {

// Makes an adapter and files it with its output's demultiplexer.
template <class A, class C>
Ptr<A> newAdapter(Flag::Word flags, Ptr<C> const& entity, unsigned int n, Ptr<Out> const& out,
                  Qor::PtrInterface* entry) {
  Ptr<A> adapter = Qor::makePtr<A>(flags, entity, n, out, entry);
  adapter->qorFile();
  adapter->hasNotificationActiveIs(true);
  return adapter;
}

// The entity's adapter on the output, made if needed; one of another class
// is removed first.
template <class A, class C>
Qor::ValidPtr<SaBase> adapterIs(C& entity, Flag::Word flags, unsigned int n, Ptr<Out> const& out,
                                Qor::PtrInterface* entry) {
  if (!out) Qor::throwNullValidPtr();
  Qor::Entity::AdapterPtr const found = entity.qorNboAttrLogSa(Qor::Entity::OutPtr(out));
  if (found) {
    if (A* const own = dynamic_cast<A*>(found.ptr())) {
      if ((own->flags() & Flag::notificationBitMask) != flags) own->notificationFlagsIs(flags);
      return found;
    }
    entity.qorNboAttrLogSaDel(Qor::Entity::OutPtr(out));
  }
  return Qor::ValidPtr<SaBase>(newAdapter<A>(flags, Ptr<C>(&entity), n, out, entry));
}

}  // namespace Event::attrlog
