#include "Qor/attrlog/Demuxer.h"

#include <algorithm>

#include "Qor/reflect/Type.h"

namespace Qor {

NboAttrLog::DemuxerManager& globalNboAttrLogDemuxerManager() {
  static auto* const manager = new NboAttrLog::DemuxerManager;
  return *manager;
}

namespace NboAttrLog {

namespace {

thread_local Demuxer* dispatching = nullptr;

// Within its scope, the demultiplexer is the one whose record is applied.
class DispatchScope {
 public:
  explicit DispatchScope(Demuxer* demuxer) noexcept : outer_(dispatching) { dispatching = demuxer; }
  ~DispatchScope() { dispatching = outer_; }
  DispatchScope(DispatchScope const&) = delete;
  DispatchScope& operator=(DispatchScope const&) = delete;

 private:
  Demuxer* outer_;
};

String8 followKey(Entity const& entity) {
  QorType const* const type = entity.fwkType();
  std::string key = type ? std::string(type->fullTypeName().view()) : std::string();
  key += '/';
  key += entity.name().view();
  return String8(key);
}

// The entity id of the records that name no entity: a whole entity and an
// acknowledgement.
constexpr EntityId wholeEntityHeaderId{1, 0};

// The key of a note of an own member change, or its first bytes: the
// owner's id and the attribute id, big-endian, then the member's key.
std::string ownMemberKey(EntityId const& owner, AttributeId aid, std::string_view key = {},
                         bool withAid = true) {
  std::string text;
  text.reserve(12 + key.size());
  std::uint64_t const id = owner.u64();
  for (int shift = 56; shift >= 0; shift -= 8) text += char((id >> shift) & 0xFF);
  if (!withAid) return text;
  for (int shift = 24; shift >= 0; shift -= 8) text += char((aid >> shift) & 0xFF);
  text += key;
  return text;
}

}  // namespace

Demuxer* Demuxer::current() noexcept { return dispatching; }

Demuxer::Demuxer(Side side, Ptr<Out> const& out, Ptr<In> const& in)
    : side_(side), out_(out), in_(in) {
  in_->demuxerIs(this);
  out_->reverseLogIs(in_.ptr());
  globalNboAttrLogDemuxerManager().demuxers_.push_back(this);
}

Demuxer::~Demuxer() {
  close();
  in_->demuxerIs(nullptr);
  out_->reverseLogIs(nullptr);
  auto& all = globalNboAttrLogDemuxerManager().demuxers_;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

Ptr<StreamAdapter> Demuxer::adapter(EntityId const& id) const {
  return Ptr<StreamAdapter>(adapters_[id.u64()]);
}

void Demuxer::reactorIs(Ptr<StreamAdapter> const& adapter) {
  if (closed_) return;
  adapters_.insert(adapter->entityId().u64(), adapter);
  if (!unresolved_.empty()) unresolved_.erase(adapter->entityId().u64());
  adapter->demuxerIs(this);
  if (adapter->flowOut()) flowOutQEnq(adapter.ptr());
}

Ptr<StreamAdapter> Demuxer::reactorDel(EntityId const& id) {
  Ptr<StreamAdapter> adapter = adapters_.remove(id.u64());
  if (!adapter) return nullptr;
  flowIns_.erase(id.u64());
  if (!ownMembers_.empty()) {
    std::string const prefix = ownMemberKey(id, 0, {}, false);
    auto const first = ownMembers_.lower_bound(prefix);
    auto last = first;
    while (last != ownMembers_.end() && last->first.starts_with(prefix)) ++last;
    ownMembers_.erase(first, last);
  }
  adapter->demuxerIs(nullptr);
  return adapter;
}

EntityId Demuxer::nextEntityId() noexcept {
  // Initiators hand out 3, 7, 11, ...; acceptors 5, 9, 13, ...
  std::uint64_t const id = 4 * nextId_++ + (side_ == Side::initiator ? 3 : 5);
  return EntityId::fromU64(id);
}

bool Demuxer::isOwnId(EntityId const& id) const noexcept {
  std::uint64_t const value = id.u64();
  if (value < 3 || value % 2 == 0) return false;
  return (value % 4 == 3) == (side_ == Side::initiator);
}

bool Demuxer::wasHandedOut(EntityId const& id) const noexcept {
  std::uint64_t const first = side_ == Side::initiator ? 3 : 5;
  return isOwnId(id) && (id.u64() - first) / 4 < nextId_;
}

void Demuxer::ownMemberChangeIs(EntityId const& owner, AttributeId aid, std::string_view key,
                                std::uint64_t at) {
  ownMembers_[ownMemberKey(owner, aid, key)] = at;
}

bool Demuxer::ownMemberChangeWrittenAt(EntityId const& owner, AttributeId aid, std::string_view key,
                                       std::uint64_t at) {
  if (ownMembers_.empty()) return false;
  auto const found = ownMembers_.find(ownMemberKey(owner, aid, key));
  if (found == ownMembers_.end()) return false;
  found->second = at;
  return true;
}

bool Demuxer::ownMemberChangesWrittenAt(EntityId const& owner, AttributeId aid, std::uint64_t at) {
  if (ownMembers_.empty()) return false;
  std::string const prefix = ownMemberKey(owner, aid);
  bool moved = false;
  for (auto it = ownMembers_.lower_bound(prefix);
       it != ownMembers_.end() && it->first.starts_with(prefix); ++it) {
    if (it->second != owedAt) continue;
    it->second = at;
    moved = true;
  }
  return moved;
}

bool Demuxer::ownMemberChangePending(EntityId const& owner, AttributeId aid,
                                     std::string_view key) const {
  if (ownMembers_.empty()) return false;
  auto const found = ownMembers_.find(ownMemberKey(owner, aid, key));
  // The peer acknowledges its input up to the end of a record it applied.
  return found != ownMembers_.end() && found->second >= peerApplied_;
}

bool Demuxer::ownMemberChangeSince(EntityId const& owner, AttributeId aid, std::string_view key,
                                   std::uint64_t at) const {
  if (ownMembers_.empty()) return false;
  auto const found = ownMembers_.find(ownMemberKey(owner, aid, key));
  return found != ownMembers_.end() && found->second >= at;
}

void Demuxer::createFlowOut(Ptr<StreamAdapter> const& adapter, ConnectDesc const& desc, bool flag,
                            AttributeId startId) {
  if (closed_ || !adapter || adapter->flowOut()) return;
  adapter->installFlowOut(adapter->flowOutIs(out_, desc, flag, startId));
}

void Demuxer::flowOutQEnq(StreamAdapter* adapter) {
  if (closed_ || adapter->demuxer() != this) return;
  Ptr<FlowOut> flowOut = adapter->flowOut();
  if (!flowOut || flowOut->queued()) return;
  flowOut->queuedIs(true);
  flowOuts_.push_back({Ptr<StreamAdapter>(adapter), std::move(flowOut)});
}

void Demuxer::resumeFlowOuts() {
  if (closed_) return;
  if (std::exchange(acknowledgementAsked_, false)) out_->acknowledge();
  writeReleases();
  // Each turn resumes every queued flow-out once. One that makes no progress
  // waits for the next call rather than spinning here.
  bool progress = true;
  while (progress && !flowOuts_.empty() && out_->hasSufficientBuffer()) {
    progress = false;
    for (std::size_t turn = flowOuts_.size(); turn > 0 && out_->hasSufficientBuffer(); --turn) {
      Queued queued = std::move(flowOuts_.front());
      flowOuts_.pop_front();
      StreamAdapter* const adapter = queued.adapter.ptr();
      FlowOut* const flowOut = queued.flowOut.ptr();
      flowOut->queuedIs(false);
      // A flow-out that was replaced or let go, an adapter that left, or one
      // whose entity is gone.
      if (adapter->flowOut().ptr() != flowOut || adapter->demuxer() != this) continue;
      if (!adapter->qorNotifierEntity()) {
        adapter->installFlowOut(nullptr);
        continue;
      }
      flowOut->queuedIs(true);
      flowOuts_.push_back(queued);
      std::uint64_t const records = out_->recordCount();
      AttributeId next = 0;
      try {
        Out::StateRecords const state(*out_);
        next = adapter->handleAttrFlowOut(flowOut->resumeId());
      } catch (Exception& failure) {
        Entity const* const entity = adapter->qorNotifierEntity();
        contextIs(failure, format("sending %s",
                                  entity ? entity->fullName().c_str() : "an entity that is gone"));
        throw;
      }
      if (out_->recordCount() != records) progress = true;
      if (next == 0 && !flowOut->hasDirtyAttributes()) {
        if (adapter->flowOut().ptr() == flowOut) adapter->installFlowOut(nullptr);
        progress = true;
        continue;
      }
      // A pass that ended with something still dirty starts again from 0,
      // in this turn when it began further on: what is dirty may lie behind.
      if (next == 0 && flowOut->resumeId() != 0) progress = true;
      flowOut->resumeIdIs(next);
    }
  }
}

Ptr<FlowIn> Demuxer::flowIn(EntityId const& id) const {
  auto const found = flowIns_.find(id.u64());
  return found == flowIns_.end() ? nullptr : found->second;
}

Ptr<FlowIn> Demuxer::flowInIs(EntityId const& id) {
  Ptr<FlowIn>& slot = flowIns_[id.u64()];
  if (!slot) slot = makePtr<FlowIn>();
  return slot;
}

void Demuxer::flowInDel(EntityId const& id) { flowIns_.erase(id.u64()); }

void Demuxer::checkEphemeralEntityDeletion(Entity* entity, EntityId const& id, bool) {
  if (!entity) return;
  Entity::AdapterPtr const adapter = entity->qorNboAttrLogSa(Entity::OutPtr(out_));
  if (adapter && !(adapter->entityId() == id))
    throw NameInUseException(
        format("%s is bound on this link under another entity id", entity->fullName().c_str()));
}

Ptr<StreamAdapter> Demuxer::sendWhole(Entity* entity, Flag::Word flags) {
  if (closed_) refuseClosed();
  Entity::AdapterPtr const adapter = entity->qorNboAttrLogSaIs(flags, 1, out_, nullptr);
  adapter->introducedIs(true);
  try {
    Out::StateRecords const state(*out_);
    adapter->doSerializeOrphan();
  } catch (...) {
    // An entity whose record could not be finished has no adapter here.
    out_->abortRecord();
    adapter->introducedIs(false);
    entity->qorNboAttrLogSaDel(Entity::OutPtr(out_));
    throw;
  }
  return adapter;
}

bool Demuxer::follows(Entity const& entity) const {
  if (followed_.empty()) return false;
  Entity const* root = &entity;
  while (Entity const* const up = root->parent().ptr()) root = up;
  auto const found = followed_.find(followKey(*root));
  return found != followed_.end() && found->second.entity.ptr() == root;
}

void Demuxer::publishedIs(Ptr<Entity> const& entity, Flag::Word flags) {
  sendWhole(entity.ptr(), flags);
  roots_.push_back(entity);
}

void Demuxer::followedIs(Ptr<Entity> const& entity, Flag::Word flags) {
  if (closed_) refuseClosed();
  String8 const key = followKey(*entity);
  // The copy is brought in line by the full synchronisation that follows
  // the peer's entity; one that arrived already went elsewhere.
  for (auto const& [id, held] : held_)
    if (followKey(*held) == key)
      throwRangeException(format("%s arrived from %s before it was followed", key.c_str(),
                                 out_->peerName().c_str()));
  followed_[key] = {entity, flags};
  roots_.push_back(entity);
}

Ptr<Entity> Demuxer::received(Name const& name) const {
  for (auto const& [id, entity] : held_)
    if (entity->name() == name) return entity;
  return nullptr;
}

Ptr<StreamAdapter> Demuxer::introduce(Entity* entity) {
  return sendWhole(entity, Flag::enabled | Flag::weak | Flag::readOnlyRemote);
}

void Demuxer::dispatch() {
  if (closed_) refuseClosed();
  DispatchScope const scope(this);
  apply();
}

void Demuxer::dispatchReady() {
  DispatchScope const scope(this);
  while (in_->nextRecord()) {
    if (closed_) refuseClosed();
    apply();
  }
}

void Demuxer::apply() {
  MsgHeader const& header = in_->header();
  AttributeId const id = AttributeId(header.attributeId);
  if (header.trailing & Wire::askBit) acknowledgementAsked_ = true;
  // What the other links write while a record of the peer's state is
  // applied passes that state on; a record that asks for an acknowledgement
  // carries a change of the peer's own, which they pass on as a change.
  bool const state = (header.trailing & (Wire::stateBit | Wire::askBit)) == Wire::stateBit;
  Out::ForwardingState const forwarding(state ? out_.ptr() : nullptr);
  if (header.entityId == wholeEntityHeaderId) {
    if (id == AttrId::wholeEntity) return receiveWholeEntity();
    if (id == AttrId::acknowledgement) return receiveAcknowledgement();
  }
  Ptr<StreamAdapter> const adapter(adapters_[header.entityId.u64()]);
  // An entity this end doesn't know, or one that is gone: skipped.
  if (!adapter || !adapter->qorNotifierEntity()) return;
  if (id == AttrId::transaction) {
    AttributeId const attribute = in_->nextU32();
    auto const type = AttrTransactionType(in_->nextU32());
    std::uint32_t const n = in_->nextU32();
    // A peer that may not write can't empty a collection with markers.
    if (adapter->flag(Flag::readOnlyRemote)) adapter->refuseReadOnlyRemote();
    adapter->handleAttrTransaction(attribute, type, n);
    return;
  }
  adapter->handleAttrDeserialization(id, 0, std::uint32_t(in_->payloadSize()), nullptr);
}

void Demuxer::receiveWholeEntity() {
  if (in_->nextPayloadSection() != In::PayloadSection::type)
    throw AttrLogEntityException("a whole entity without its type");
  String8 const typeName = in_->nextTypeId().fullName;
  QorType* const type = QorType::typeNode(Name(typeName));
  if (!type) throw AttrLogEntityException(format("no type %s", typeName.c_str()));
  if (in_->nextPayloadSection() != In::PayloadSection::construction)
    throw AttrLogEntityException("a whole entity without its construction");
  Flag::Word const flags = Flag::enabled | Flag::weak | Flag::readOnlyProxy;
  Ptr<Entity> const made = type->newEntity(in_, flags, 1, nullptr);
  if (!made) throw AttrLogEntityException(format("%s can't be made here", typeName.c_str()));
  if (in_->nextPayloadSection() != In::PayloadSection::identity)
    throw AttrLogEntityException("a whole entity without its id");
  EntityId const id = in_->nextEntityId();
  // Ids that an end hands out are odd and above the reserved 1.
  if (!(id.first & 1) || id.u64() < 3)
    throw BadInputException(format("a whole entity under the id %llu, which no end hands out",
                                   static_cast<unsigned long long>(id.u64())));
  if (isOwnId(id)) throw AttrLogEntityException("a whole entity under an id of this end");
  auto const followed = followed_.find(followKey(*made));
  Ptr<StreamAdapter> const known = adapter(id);
  if (Entity* const copy = known ? known->qorNotifierEntity() : nullptr; copy) {
    // Sent again, or sent whole once it left the owner that announced it:
    // the copy is bound already, and from now on held until the peer
    // releases it.
    if (followed == followed_.end() || followed->second.entity.ptr() != copy)
      held_[id.u64()] = Ptr<Entity>(copy);
    return;
  }
  // An adapter whose entity is gone names nothing: this end let the copy go
  // while the peer held it, and the copy is made again under the id.
  if (known) reactorDel(id);
  if (followed != followed_.end()) {
    Ptr<StreamAdapter> const adapter = bind(followed->second.entity, id, followed->second.flags);
    return;
  }
  held_[id.u64()] = made;
  bind(made, id, flags);
  if (in_->refersToNothing()) unresolved_.insert(id.u64());
}

void Demuxer::receiveAcknowledgement() {
  std::uint64_t const applied = in_->nextU64();
  // A peer applies what this end wrote, in order.
  if (applied < peerApplied_ || applied > out_->recordStreamOffset())
    throw BadInputException(format(
        "an acknowledgement of %llu bytes, after one of %llu, of %llu written",
        static_cast<unsigned long long>(applied), static_cast<unsigned long long>(peerApplied_),
        static_cast<unsigned long long>(out_->recordStreamOffset())));
  peerApplied_ = applied;
  // The notes that it covers go; an owed one stays until it is written.
  std::erase_if(ownMembers_, [&](auto const& note) { return note.second < applied; });
  // Records that the peer wrote once it applied a release name the id no
  // more.
  std::erase_if(letGo_, [&](auto const& entry) { return entry.second.at < applied; });
}

Ptr<StreamAdapter> Demuxer::bind(Ptr<Entity> const& entity, EntityId const& id, Flag::Word flags) {
  Entity::AdapterPtr const adapter = entity->qorNboAttrLogSaIs(flags, 1, out_, nullptr);
  adapter->doEntityIdIs(id, Ptr<Demuxer>(this), true);
  return adapter;
}

bool Demuxer::isUnresolved(EntityId const& id) const noexcept {
  return !unresolved_.empty() && unresolved_.contains(id.u64());
}

void Demuxer::releaseEntity(EntityId const& id) {
  if (!unresolved_.empty()) unresolved_.erase(id.u64());
  Ptr<StreamAdapter> const adapter = reactorDel(id);
  auto const held = held_.find(id.u64());
  if (held == held_.end()) return;
  Ptr<Entity> const entity = std::move(held->second);
  held_.erase(held);
}

void Demuxer::releaseQEnq(EntityId const& id, std::string_view name) {
  if (closed_) return;
  releases_.push_back(id);
  if (peerMayWrite()) letGo_[id.u64()] = {std::string(name), owedAt};
}

bool Demuxer::peerMayWrite() const {
  // A publisher may write what this end follows; what this end publishes
  // says whether the peer may write it.
  if (!followed_.empty()) return true;
  for (Ptr<Entity> const& root : roots_) {
    Entity::AdapterPtr const adapter = root->qorNboAttrLogSa(Entity::OutPtr(out_));
    if (adapter && !adapter->flag(Flag::readOnlyRemote)) return true;
  }
  return false;
}

std::string const* Demuxer::letGoName(EntityId const& id) const {
  auto const found = letGo_.find(id.u64());
  return found == letGo_.end() ? nullptr : &found->second.name;
}

void Demuxer::writeReleases() {
  for (EntityId const& id : releases_) {
    // A peer that may write acknowledges the release soon, so that the
    // name of what was let go doesn't stay.
    auto const found = letGo_.find(id.u64());
    Out::AskAcknowledgement const ask(*out_, found != letGo_.end());
    if (found != letGo_.end()) found->second.at = out_->recordStreamOffset();
    out_->nextHeaderIs({id, std::int32_t(AttrId::release), 1, 0, 0, 0});
    out_->tokenIs(Out::TransactToken::payloadBegins);
    out_->tokenIs(Out::TransactToken::recordEnds);
  }
  releases_.clear();
}

void Demuxer::writerFailureIs(std::exception_ptr failure) noexcept {
  if (!writerFailure_) writerFailure_ = std::move(failure);
}

std::exception_ptr Demuxer::writerFailureDel() noexcept {
  return std::exchange(writerFailure_, {});
}

void Demuxer::close() noexcept {
  if (closed_) return;
  closed_ = true;
  // Everything goes at once, after each adapter has left: an entity that dies
  // meanwhile finds no link to tell.
  std::vector<Ptr<StreamAdapter>> const adapters = adapters_.take();
  auto flowIns = std::move(flowIns_);
  auto flowOuts = std::move(flowOuts_);
  auto held = std::move(held_);
  auto roots = std::move(roots_);
  auto followed = std::move(followed_);
  releases_.clear();
  letGo_.clear();
  ownMembers_.clear();
  unresolved_.clear();
  for (Ptr<StreamAdapter> const& adapter : adapters) adapter->disconnect();
}

void Demuxer::refuseClosed() const {
  if (out_->peerName().empty()) throwRangeException("the link is closed");
  throwRangeException(format("the link to peer %s is closed", out_->peerName().c_str()));
}

Ptr<Demuxer> demuxFor(Ptr<In const> const& in) {
  return in ? Ptr<Demuxer>(in->demuxer()) : nullptr;
}

}  // namespace NboAttrLog
}  // namespace Qor
