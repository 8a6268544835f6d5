// The parts of every writer that depend on no class: the gate and the
// decision between writing now and owing the change.
#include "Event/attrlog/Adapter.h"

namespace Event::attrlog {

void beginRecord(Out& out, EntityId const& id, AttributeId aid, std::uint8_t variableLength,
                 std::uint32_t size, std::uint32_t creation) {
  out.nextHeaderIs({id, std::int32_t(aid), variableLength, size, creation, 0});
  out.tokenIs(Out::TransactToken::payloadBegins);
}

void endRecord(Out& out) { out.tokenIs(Out::TransactToken::recordEnds); }

void refuseEntityGone() { Qor::throwRangeException("the adapter's entity is gone"); }

Gate writerGate(SaBase& adapter, AttributeId aid, schema::CachedAttr descriptor, GateKind kind,
                Ptr<Out>& out) {
  // A writer reads its entity; one called on an adapter whose entity went
  // has nothing to write from.
  if (!adapter.qorNotifierEntity()) refuseEntityGone();
  // A received sync mode is being applied: nothing at all.
  if (adapter.flag(Flag::applyingSyncMode)) return Gate::keep;
  bool const applying = adapter.flag(Flag::applying);
  // The input is handling this attribute: its record came from the peer.
  // That holds for a scalar only. A collection or queue is handled while
  // the peer synchronises it, over many records; what this end changes in
  // it meanwhile is its own and goes out, and what the peer's records
  // change comes with flag `applying`.
  if (!applying && kind == GateKind::change && adapter.handlingFlowInFor(aid)) return Gate::keep;
  bool const silenced = adapter.flag(Flag::quiet) || !adapter.flag(Flag::enabled);
  if (kind == GateKind::member) {
    if (!applying && silenced) return Gate::keep;
  } else if (silenced || applying) {
    // A change that applying a record caused is not written back.
    if (kind == GateKind::change || kind == GateKind::element)
      adapter.flagIs(Flag::applying, false);
    return Gate::dropped;
  }
  out = adapter.nboAttrLogOut();
  if (!out) {
    if (kind != GateKind::whole) adapter.flagIs(Flag::applying, false);
    return Gate::dropped;
  }
  if (kind == GateKind::member && applying) return Gate::bind;
  if (adapter.flag(Flag::readOnlyProxy) && !adapter.convertedToWritable(false))
    adapter.doThrowReadOnly(descriptorOf(descriptor));
  return Gate::proceed;
}

FlowOutBase* deferralFlowOut(SaBase& adapter, AttributeId aid) {
  bool const made = !adapter.flowOut();
  if (Ptr<Demuxer> const demuxer = adapter.streamDemuxer())
    demuxer->createFlowOut(Ptr<Qor::StreamAdapter>(&adapter), Qor::ConnectDesc{}, false,
                           AttrId::owesNothing);
  FlowOutBase* const flowOut = adapter.flowOut().ptr();
  if (!flowOut) return nullptr;
  flowOut->attrIdIs(aid);
  // A new flow-out resumes where the deferred change stands.
  if (made) flowOut->resumeIdIs(aid);
  return flowOut;
}

Decision decide(SaBase& adapter, Out& out, AttributeId aid, bool memberRule) {
  bool const room = out.hasSufficientBuffer();
  if (!adapter.flag(Flag::scheduled)) {
    FlowOutBase* const flowOut = adapter.flowOut().ptr();
    bool now = adapter.prepareImmediateTransmission(aid, memberRule ? false : !room);
    if (memberRule) now = now && room;
    return {now, flowOut, !now};
  }
  if (adapter.flag(Flag::inFlowOut) || (room && !adapter.flag(Flag::deferScheduled)))
    return {true, nullptr, false};
  return {false, deferralFlowOut(adapter, aid), true};
}

}  // namespace Event::attrlog
