// The streams of keyed collections, written once for the four owning
// collections and the plug-in references: the per-member writer, the walk
// of a full synchronisation with its bookmark and dirty pass, the member
// records that a reader applies, child adapters, and the mark-and-sweep of a
// transaction, which the counter-name queue shares.
//
// A collection is described by a traits struct (Coll) that the adapter file
// spells from the collection's row: its id, owner and member, how a member is
// found, deleted and made, its dirty map and its has-synced bit.
#pragma once

#include "Event/attrlog/AdapterImpl.h"

namespace Event::attrlog {

// ---------------------------------------------------------------- member values

// The values of a member-creation record after the member's name: its key,
// and for a member whose settings travel whole, every setting in id order.
// They are written from the member itself, and read into a Creation.
template <class M, class Key>
struct Creation {
  Key key;
  static void write(M const& member, Ptr<Out> const& out) { Wire<Key>::put(out, member.fwkKey()); }
  static Creation read(In& in, Demuxer* counting) { return {Wire<Key>::get(in, counting)}; }
  template <class Owner, class Make>
  Ptr<M> into(Owner& owner, Make make) const {
    return (owner.*make)(key);
  }
  template <class Child>
  void resend(M const&, Child&) const {}
  template <class Child>
  void keepOwn(M const&, Child&, bool) {}
};

#define EVENT_CREATION_FIELD(C, id, name, Cap, Type) Type name{};
#define EVENT_CREATION_READ(C, id, name, Cap, Type) values.name = Wire<Type>::get(in, counting);
#define EVENT_CREATION_WRITE(C, id, name, Cap, Type) Wire<Type>::put(out, member.name());
#define EVENT_CREATION_RESEND(C, id, name, Cap, Type) \
  if (!(member.name() == name)) child.on##Cap();
#define EVENT_CREATION_KEEP(C, id, name, Cap, Type) \
  if (child.supersededHere(true, id, Child::bitOf(id), peersOwn)) name = member.name();
template <class Key>
struct Creation<EventConfig, Key> {
  Key key;
  EVENT_SCALARS_EventConfig(EVENT_CREATION_FIELD)

  static void write(EventConfig const& member, Ptr<Out> const& out) {
    Wire<String8>::put(out, member.handlerName());
    EVENT_SCALARS_EventConfig(EVENT_CREATION_WRITE)
  }
  static Creation read(In& in, Demuxer* counting) {
    Creation values{in.nextString()};
    EVENT_SCALARS_EventConfig(EVENT_CREATION_READ)
    return values;
  }
  template <class Owner, class Make>
  Ptr<EventConfig> into(Owner& owner, Make make) const {
    return (owner.*make)(key EVENT_SCALARS_EventConfig(EVENT_SETTING_ARG));
  }
  // Writes each setting that the member no longer holds as the record gave
  // it: a notifiee changed it while the record was applied.
  template <class Child>
  void resend(EventConfig const& member, Child& child) const {
    EVENT_SCALARS_EventConfig(EVENT_CREATION_RESEND)
  }
  // Keeps the member's own value of each setting that this end changed
  // and the peer may not have applied when it wrote the record.
  template <class Child>
  void keepOwn(EventConfig const& member, Child& child, bool peersOwn) {
    EVENT_SCALARS_EventConfig(EVENT_CREATION_KEEP)
  }
};
#undef EVENT_CREATION_KEEP
#undef EVENT_CREATION_RESEND
#undef EVENT_CREATION_FIELD
#undef EVENT_CREATION_READ
#undef EVENT_CREATION_WRITE

// ---------------------------------------------------------------- writers

// The flags that a collection writer gives a member's child adapter.
inline Flag::Word childFlags(SaBase const& owner) noexcept {
  return owner.flags() & Flag::notificationBitMask & ~Flag::notForChildren;
}

// A member that can't go out yet: remembered, and the flow-out counts as
// full so that a walk stops at it.
template <class Coll, class A>
void deferMember(A& sa, typename Coll::Key const& key) {
  Ptr<typename A::FlowOut> flowOut = sa.flowOut();
  if (!flowOut)
    flowOut =
        Ptr<typename A::FlowOut>(static_cast<typename A::FlowOut*>(deferralFlowOut(sa, Coll::id)));
  if (!flowOut) return;
  dirtyIs(Coll::dirty(*flowOut), key, true);
  flowOut->qorDataBitsIs(flowOut->qorDataBits() | Qor::DataBit::outputFull);
}

// Notes a change of a member that this end makes itself, or, in a step of
// the resumable output, moves the note of one to the record written of it
// now (`now`: a record follows at once; otherwise the change is owed). True
// when the record is of a noted change: it asks the peer to acknowledge it,
// so that the note goes soon.
template <class A>
bool noteOwnMember(A& sa, AttributeId aid, std::string_view key, bool now, Out& out) {
  Demuxer* const demuxer = sa.demuxer();
  // A peer that may not write sends no state of its own.
  if (!demuxer || sa.entityId().u64() == 0 || sa.flag(Flag::readOnlyRemote)) return false;
  // State passed on from another link is no change of this end's.
  if (out.forwardsState()) return false;
  // A record of state begins with the acknowledgement of what this end has
  // applied: it goes first, so that the note stands where the record does.
  if (now) out.acknowledge();
  std::uint64_t const at = now ? out.recordStreamOffset() : Demuxer::owedAt;
  // What the resumable output sends of an entity that this end announced
  // is this end's own too.
  if (sa.flag(Flag::inFlowOut) && !ownEntity(sa))
    return now && demuxer->ownMemberChangeWrittenAt(sa.entityId(), aid, key, at);
  demuxer->ownMemberChangeIs(sa.entityId(), aid, key, at);
  return true;
}

// A member of this end's that goes to the peer again, as a change of this
// end's, once the resumable output reaches it.
template <class Coll, class A>
void oweOwnMember(A& sa, typename Coll::Key const& key, Out& out) {
  noteOwnMember(sa, Coll::id, String8(key).view(), false, out);
  deferMember<Coll>(sa, key);
}

// Whether a record of the peer's state that names the member is older than
// a change of it that this end made and the peer has not applied yet.
template <class A>
bool ownMemberPending(A& sa, bool state, AttributeId aid, std::string_view key) {
  Demuxer* const demuxer = sa.demuxer();
  return state && demuxer && demuxer->ownMemberChangePending(sa.entityId(), aid, key);
}

// Writes a member-deletion record.
template <class Coll, class A>
void writeDeletion(A& sa, Out& out, typename Coll::Key const& key) {
  beginRecord(out, sa.entityId(), deletionOf(Coll::id), 1, 0);
  Wire<typename Coll::Key>::put(Ptr<Out>(&out), key);
  endRecord(out);
}

// Binds the child adapter of a member whose creation record is applied to
// the id that the record carries.
template <class Coll, class A>
void bindMember(A& sa, Ptr<Out> const& out, Ptr<typename Coll::Member> const& member) {
  ApplyingCleared const cleared(sa);
  if (!member) return;
  Ptr<In> const in = out->reverseLog();
  if (!in) Qor::throwRangeException("a member is bound only from an input");
  Qor::Entity::AdapterPtr const child =
      member->qorNboAttrLogSaIs(childFlags(sa), 1, out, sa.msgChannelEntry());
  // The reader has accepted the id (checkCreationId).
  EntityId const id = in->nextEntityId();
  Ptr<Demuxer> const demuxer = Qor::demuxFor(in);
  child->doEntityIdIs(id, demuxer, true);
  if (!(sa.entityId().first & 1)) in->entityIdRewrite(sa.entityId());
  child->flagIs(Flag::memberMark, false);
}

// The per-member writer: announces the member, writes its deletion, or
// remembers its key; applying its creation record binds it instead.
template <class Coll, class A>
void writeMember(A& sa, typename Coll::Key const& key, Ptr<typename Coll::Member> const& member) {
  Ptr<Out> out;
  switch (writerGate(sa, Coll::id, Coll::descriptor, Coll::gate, out)) {
    case Gate::keep:
    case Gate::dropped:
      return;
    case Gate::bind:
      if constexpr (Coll::owning) return bindMember<Coll>(sa, out, member);
      return;
    case Gate::proceed:
      break;
  }
  ApplyingCleared const cleared(sa);
  Decision const decision = decide(sa, *out, Coll::id, true);
  if (decision.mark) {
    auto& dirty = Coll::dirty(*static_cast<typename A::FlowOut*>(decision.mark));
    if (decision.owes)
      dirtyIs(dirty, key, true);
    else
      dirtyDel(dirty, key);
  }
  std::string const noted(String8(key).view());
  bool const own = noteOwnMember(sa, Coll::id, noted, decision.now, *out);
  if (!decision.now) return;
  // The member's own record asks for an acknowledgement when it is of a
  // change that this end made.
  Out::AskAcknowledgement ask(*out, own);
  auto const deferred = [&] {
    ask.asksIs(false);
    oweOwnMember<Coll>(sa, key, *out);
  };
  if constexpr (Coll::owning) {
    if (!member) return writeDeletion<Coll>(sa, *out, key);
    for (int again = 0;; ++again) {
      try {
        Ptr<typename Coll::Member::QorNboAttrLogSa> child;
        {
          Qor::Expect const guard(Qor::ExpectId::entityReference);
          child =
              Coll::childIs(sa, childFlags(sa), member, sa.nboAttrLogOut(), sa.msgChannelEntry());
        }
        ask.asksIs(false);
        // The child owes its whole state when the owner has a flow-out (which
        // inside the resumable output it always has) or is synchronising.
        sa.doFixChildFlags(child);
        if (!sa.flowOut() && sa.syncMode() == SyncMode::syncing) child->doThis();
        return;
      } catch (Qor::AttrLogRecordException const&) {
        if (again == Qor::recordRetries) throw;
      } catch (Qor::EntityIdUnavailableException const&) {
        return deferred();
      }
    }
  } else {
    // A reference: the plug-in's id on this link, or the deletion. A
    // plug-in sent whole for it goes first and asks nothing.
    for (int again = 0;; ++again) {
      try {
        Qor::Expect const guard(Qor::ExpectId::entityReference);
        if (!member) return writeDeletion<Coll>(sa, *out, key);
        ask.asksIs(false);
        EntityId const id = member->entityId(out, false, true, true);
        ask.asksIs(own);
        beginRecord(*out, sa.entityId(), Coll::id, 1, 0);
        out << static_cast<unsigned long long>(id.u64());
        endRecord(*out);
        return;
      } catch (Qor::AttrLogRecordException const&) {
        if (again == Qor::recordRetries) throw;
      } catch (Qor::EntityIdUnavailableException const&) {
        out->abortRecord();
        return deferred();
      }
    }
  }
}

// The whole-collection writer: a full synchronisation between a begin and
// an end marker, resumed at a bookmark, then the dirty pass.
template <class Coll, class A>
bool writeCollection(A& sa) {
  Ptr<Out> out;
  if (std::optional<bool> const answer =
          stopped(writerGate(sa, Coll::id, Coll::descriptor, GateKind::whole, out)))
    return *answer;
  using Key = typename Coll::Key;
  using Map = std::remove_cvref_t<decltype(Coll::map(*sa.entity()))>;
  Ptr<typename Coll::Owner> const owner = sa.notifier();
  Map const& map = Coll::map(*owner);
  Ptr<typename A::FlowOut> const flowOut = sa.flowOut();
  if (!flowOut) {
    for (typename Map::IteratorConst it(&map); it; it.advance())
      Coll::sing(sa, Coll::keyOf(*it), Ptr<typename Coll::Member>(it.ptr()));
    return true;
  }
  std::uint32_t const synced = A::bitOf(Coll::id);
  auto& dirty = Coll::dirty(*flowOut);
  if (!(flowOut->qorDataBits() & Qor::DataBit::queueEndOwed) &&
      !flowOut->qorDirtyBitSet0().test(synced)) {
    typename Map::IteratorConst it;
    if (std::optional<Key> const bookmark =
            Qor::NboAttrLog::qorFlowOutBookmarkDeq<Key>(flowOut.ptr())) {
      it = typename Map::IteratorConst(&map, *bookmark);
    } else {
      sa.sendTransactionMarker(Coll::id, AttrTransactionType::begin, 0);
      it = typename Map::IteratorConst(&map);
    }
    for (; it; it.advance()) {
      Key const key = Coll::keyOf(*it);
      Coll::sing(sa, key, Ptr<typename Coll::Member>(it.ptr()));
      bool const full = flowOut->outputFull();
      if (!full) dirtyDel(dirty, key);
      if (!full && sa.continueFlowOut()) continue;
      if (!full) it.advance();
      if (it) {
        Qor::NboAttrLog::qorFlowOutBookmarkEnq(flowOut.ptr(), Coll::keyOf(*it));
        return false;
      }
      sa.sendTransactionMarker(Coll::id, AttrTransactionType::end, 0);
      flowOut->qorDirtyBitSet0().set(synced, true);
      return dirty.size() == 0;
    }
    if (flowOut->attrId() != Coll::id) return true;
    sa.sendTransactionMarker(Coll::id, AttrTransactionType::end, 0);
    flowOut->qorDirtyBitSet0().set(synced, true);
  } else {
    if (flowOut->attrId() != Coll::id) return true;
    if (!flowOut->qorDirtyBitSet0().test(synced)) {
      flowOut->qorDirtyBitSet0().set(synced, true);
      sa.sendTransactionMarker(Coll::id, AttrTransactionType::end, 0);
    }
  }
  // The dirty pass: each remembered member as it is now.
  for (typename DirtyMap<Key>::IteratorConst it(&dirty); it; it.advance()) {
    if (!sa.continueFlowOut()) return false;
    Key const key = it->fwkKey();
    Coll::sing(sa, key, Coll::find(*owner, key));
    if (flowOut->outputFull()) return false;
    dirtyDel(dirty, key);
  }
  return true;
}

// ---------------------------------------------------------------- child adapters

// What a follower owes once it announced a member with the record at `at`.
// Only a follower announces a member that the peer may hold already, or may
// have let go while the announcement is on its way. What it carries is
// noted as this end's: the peer's state of it that arrives before the peer
// applied it is older, but a change of the peer's own that crosses it is
// not, and holds (ownChangeAnnouncedIs). A member whose settings travel
// apart from it owes them whole as well. So does one with collections of
// its own, announced under an id of this end's (`made`: a new one), which
// the peer makes again from the announcement; under the peer's id, the peer
// holds it whole or answers with what it holds (checkCreationId), and a
// walk of what this end holds, perhaps not all of it yet, would sweep at
// the peer what it doesn't name.
template <class Child>
void oweAnnounced(Child& child, Demuxer const& demuxer, Out const& out, bool made,
                  std::uint64_t at) {
  std::uint32_t settings = 0;
  for (Step<Child> const& step : Child::chain())
    if (step.kind == StepKind::fixed || step.kind == StepKind::string) settings |= step.bit;
  if constexpr (settingsTravelWhole<typename Child::Entity>) {
    child.ownChangeAnnouncedIs(settings, at);
    child.ownChangeSent(settings);
  } else if (Child::collectionIds().empty() || made || demuxer.isOwnId(child.entityId())) {
    child.doThis();
    child.ownChangeAnnouncedIs(settings, out.recordStreamOffset());
  }
}

// Finds or makes the member's child adapter and announces the member.
template <class Coll, class A>
Ptr<typename Coll::Member::QorNboAttrLogSa> childIs(A& sa, Flag::Word flags,
                                                    Ptr<typename Coll::Member> const& member,
                                                    unsigned int n, Qor::PtrInterface* entry) {
  using Child = typename Coll::Member::QorNboAttrLogSa;
  Ptr<Out> const out = sa.nboAttrLogOut();
  if (!out) Qor::throwRangeException("a child adapter without an output");
  Qor::Entity::AdapterPtr const found = member->qorNboAttrLogSa(Qor::Entity::OutPtr(out));
  Ptr<Child> child(dynamic_cast<Child*>(found.ptr()));
  bool made = false;
  if (child) {
    child->flagsIs((child->flags() & ~Flag::notificationBitMask) |
                   (flags & Flag::notificationBitMask));
    if (child->flag(Flag::noAnnouncement)) return child;
  } else {
    child = newAdapter<Child>(flags, member, n, out, entry);
    child->qorOnInit();
    made = true;
  }
  Ptr<Demuxer> const demuxer = sa.streamDemuxer();
  bool const follower = demuxer && demuxer->follows(*sa.entity());
  // A member that a follower announces under a new id of its own is its own
  // change, in the resumable output too: an announcement of it that the
  // peer's walk brings under the peer's id may cross it, and is older.
  bool const ownNew = made && follower && sa.entityId().u64() != 0 &&
                      !sa.flag(Flag::readOnlyRemote) && !out->forwardsState();
  // A member's creation carries its state, as a synchronisation does.
  Out::StateRecords const state(*out);
  std::uint64_t const at = out->recordStreamOffset();
  {
    Out::AskAcknowledgement const ask(*out, ownNew);
    beginRecord(*out, sa.entityId(), Coll::id, 1, 0, Qor::memberCreationWord);
    Coll::Values::write(*member, out);
    out << child->entityId();
    endRecord(*out);
  }
  if (ownNew)
    demuxer->ownMemberChangeIs(sa.entityId(), Coll::id, String8(Coll::keyOf(*member)).view(), at);
  if (follower) oweAnnounced(*child, *demuxer, *out, made, at);
  return child;
}

template <class Coll, class A>
Ptr<typename Coll::Member::QorNboAttrLogSa> childDel(A& sa,
                                                     Ptr<typename Coll::Member> const& member) {
  using Child = typename Coll::Member::QorNboAttrLogSa;
  if (!member) return nullptr;
  Qor::Entity::AdapterPtr const found =
      member->qorNboAttrLogSa(Qor::Entity::OutPtr(sa.nboAttrLogOut()));
  Ptr<Child> child(dynamic_cast<Child*>(found.ptr()));
  if (child) child->doRemountSelf(nullptr);
  return child;
}

template <class Coll, class A>
void remountChildren(A& sa) {
  Ptr<typename Coll::Owner> const owner = sa.notifier();
  auto const& map = Coll::map(*owner);
  for (typename std::remove_cvref_t<decltype(map)>::IteratorConst it(&map); it; it.advance())
    childDel<Coll>(sa, Ptr<typename Coll::Member>(it.ptr()));
}

// ---------------------------------------------------------------- readers

// Refuses a member-creation record's id unless it is one of the
// peer's set, or the one that the member has on this link: anything else
// would take the id from whatever holds it. One of this end's own ids that
// names nothing any more is a member that this end let go: one that it
// deleted itself while the peer announced it again is passed over before
// (ownMemberPending); else what this end passed on was older than the
// peer's announcement, and the member is made again under that id, unless
// it has collections of its own, which an announcement doesn't carry.
// False for such a member, and for an id that names a member under the
// same key that this end took out of the collection while something else
// holds it still: the announcement is passed over, and what this end holds
// under the key goes to the peer instead. An owner that this end may not
// change, the peer's own entity sent whole, takes the announcement as it
// is.
template <class Coll, class A>
bool checkCreationId(A& sa, typename Coll::Owner const& owner, typename Coll::Key const& key,
                     EntityId const& id) {
  Ptr<Demuxer> const demuxer = sa.streamDemuxer();
  Ptr<Qor::StreamAdapter> const holder = demuxer ? demuxer->adapter(id) : nullptr;
  Qor::Entity const* const held = holder ? holder->qorNotifierEntity() : nullptr;
  Ptr<typename Coll::Member> const member = Coll::find(owner, key);
  bool const answers = !sa.flag(Flag::readOnlyProxy);
  if (answers && held && held != member.ptr()) {
    auto const* const other = dynamic_cast<typename Coll::Member const*>(held);
    if (other && !other->parent() && Coll::keyOf(*other) == key) return false;
  }
  if (answers && !held && demuxer && demuxer->isOwnId(id) && demuxer->wasHandedOut(id) &&
      !Coll::Member::QorNboAttrLogSa::collectionIds().empty())
    return false;
  if (!(id.first & 1) || id.u64() < 3 || (held && held != member.ptr()) ||
      (!held && demuxer && demuxer->isOwnId(id) && !demuxer->wasHandedOut(id)))
    throw Qor::BadInputException(Qor::format(
        "a member of %s announced under an id that isn't its own", owner.fullName().c_str()));
  return true;
}

// A member-creation record: the member is made or updated through the
// owner's own operation, and its child adapter bound to the record's id.
template <class Coll, class A>
void readCreation(A& sa, Read& r) {
  auto values = Coll::Values::read(*r.in, sa.demuxer());
  if (r.valueEnd != 0) {
    std::size_t const consumed = r.in->position() - r.start;
    if (r.valueEnd < consumed)
      throw Qor::BadInputException(
          Qor::format("a wrapper's value end %u inside the member's values, which end at %zu",
                      r.valueEnd, consumed));
    r.in->nextBytes(r.valueEnd - consumed);
  }
  Ptr<typename Coll::Owner> const owner = sa.notifier();
  Ptr<typename Coll::Member> member;
  if (!r.applying) {
    Qor::Expect const guard(Qor::ExpectId::memberUpsert);
    Coll::callback(sa, values.key);
    return;
  }
  // The peer announced the member before it took in what this end made of
  // it since (a deletion, or a member made anew): that goes to the peer,
  // and the announcement is passed over, whatever the id it names now.
  if (ownMemberPending(sa, r.state, Coll::id, String8(values.key).view())) return;
  if (!checkCreationId<Coll>(sa, *owner, values.key, r.in->peekEntityId()))
    return oweOwnMember<Coll>(sa, values.key, *sa.nboAttrLogOut());
  using Child = typename Coll::Member::QorNboAttrLogSa;
  auto const childOf = [&](Ptr<typename Coll::Member> const& of) {
    Qor::Entity::AdapterPtr const found =
        of ? of->qorNboAttrLogSa(Qor::Entity::OutPtr(sa.nboAttrLogOut())) : nullptr;
    return Ptr<Child>(dynamic_cast<Child*>(found.ptr()));
  };
  if (r.state) {
    Ptr<typename Coll::Member> const held = Coll::find(*owner, values.key);
    if (Ptr<Child> const child = childOf(held)) values.keepOwn(*held, *child, r.peersOwn);
  }
  try {
    Qor::Expect const guard(Qor::ExpectId::memberUpsert);
    EntityId const id = r.in->peekEntityId();
    {
      Ptr<typename Coll::Member> const before = Coll::find(*owner, values.key);
      Qor::MsgChannel::DeserializingEidAnchor const anchor(id, owner.ptr(), before.ptr());
      member = Coll::upsert(*owner, values);
    }
    if (sa.flag(Flag::applying)) {
      member = Coll::find(*owner, values.key);
      if (Ptr<Demuxer> const demuxer = sa.streamDemuxer())
        demuxer->checkEphemeralEntityDeletion(member.ptr(), r.in->peekEntityId(), true);
      Coll::callback(sa, values.key);
    }
  } catch (Qor::NameInUseException const&) {
    // The member was bound under another id: it is made again.
    Coll::del(*owner, values.key);
    sa.flagIs(Flag::applying, true);
    member = Coll::upsert(*owner, values);
    // An owner's adapter that is switched off heard nothing of it.
    if (sa.flag(Flag::applying)) Coll::callback(sa, values.key);
  }
  if (member) {
    member->qorMarkedForDeletionIs(false);
    // What a notifiee changed while the record was applied went out on no
    // adapter of the member here: it had none yet, or it kept quiet.
    if (Ptr<Child> const child = childOf(member)) values.resend(*member, *child);
  }
  if (auto* const entry = sa.qorEntry()) entry->modeIs(1);
}

template <class Coll, class A>
void readDeletion(A& sa, Read& r) {
  typename Coll::Key const key = Wire<typename Coll::Key>::get(*r.in, nullptr);
  if (!r.applying) return Coll::callback(sa, key);
  // A deletion that the peer's state brings (a relay passes on what a
  // synchronisation swept) is older than this end's own change of the
  // member, which is on its way.
  if (ownMemberPending(sa, r.state, Coll::id, String8(key).view())) return;
  Ptr<typename Coll::Owner> const owner = sa.notifier();
  Coll::del(*owner, key);
}

// Opens a length-prefixed wrapper: the record is handled under the first of
// the reader's own ids among its integers.
template <class A>
void unwrap(A&, AttributeId& aid, Read& r, std::span<AttributeId const> ids) {
  if (aid != AttrId::wrapper && aid != deletionOf(AttrId::wrapper)) return;
  In& in = *r.in;
  std::size_t const length = in.nextU16();
  std::size_t const end = in.nextU16();
  // Both count from the payload's start: the length takes in the two fields
  // just read, and neither passes the record's end.
  std::size_t const prefix = in.position() - r.start;
  std::size_t const payload = prefix + in.remaining();
  if (length < prefix || length > payload || end > payload)
    throw Qor::BadInputException(Qor::format(
        "a wrapper of %zu bytes, value end %zu, in a record of %zu", length, end, payload));
  // An integer is read whole while it begins before L, also one that L
  // ends inside; the record's end still bounds it.
  while (in.position() - r.start < length) {
    AttributeId const candidate = AttributeId(in.nextint());
    bool const own = std::find(ids.begin(), ids.end(), candidate) != ids.end() ||
                     std::find(ids.begin(), ids.end(), deletionOf(candidate)) != ids.end();
    if (!own) continue;
    aid = candidate;
    std::size_t const consumed = in.position() - r.start;
    if (length > consumed) in.nextBytes(length - consumed);
    break;
  }
  if (std::int32_t(aid) > 0) in.nextU32();
  r.valueEnd = std::uint32_t(end);
}

// ---------------------------------------------------------------- transactions

// The flow-in step of every collection's transaction. The markers sweep
// the collection, so an adapter whose weak entity is gone refuses them.
inline void transactionFlowIn(SaBase& sa, AttributeId aid, AttrTransactionType type) {
  if (!sa.qorNotifierEntity()) refuseEntityGone();
  Ptr<Demuxer> const demuxer = sa.streamDemuxer();
  // An adapter that has no id on its link yet keeps no flow-in there.
  if (!demuxer || sa.entityId().u64() == 0) return;
  Ptr<FlowIn> const flowIn = demuxer->flowIn(sa.entityId());
  if (flowIn) {
    if (type == AttrTransactionType::end && flowIn->aid() == aid)
      flowIn->handlingTransactionIs(true);
  } else if (!sa.flag(Flag::applyingSyncMode) && type == AttrTransactionType::begin) {
    demuxer->flowInIs(sa.entityId())->aidIs(aid);
  }
}

// The mark and sweep of a full synchronisation: begin marks every member,
// end deletes the members that `doomed` names, with flag `applying` set so
// that nothing is written back. A pass that changed the container is
// followed by another.
template <class Container, class Iterator, class Mark, class Doomed, class Delete>
void sweep(SaBase& sa, Container const& container, AttrTransactionType type, Mark&& mark,
           Doomed&& doomed, Delete&& deleteOne) {
  if (type != AttrTransactionType::begin && type != AttrTransactionType::end) return;
  for (;;) {
    std::uint32_t const version = container.version();
    for (Iterator it(&container); it; it.advance()) {
      if (type == AttrTransactionType::begin) {
        mark(it);
      } else if (doomed(it)) {
        Applying const applying(sa);
        deleteOne(it);
      }
    }
    if (container.version() == version) return;
  }
}

// The sweep of an owning collection: a member's mark is its child adapter's.
// Neither a member nor an owner that this end announced is marked
// (announcedHere): the publisher may have taken the member in after its
// walk passed the key. End deletes the members that
// stood doomed when it came, so one that a notifiee makes meanwhile, even
// again under the same key, stays.
template <class Coll, class A>
void sweepOwned(A& sa, AttrTransactionType type) {
  using Child = typename Coll::Member::QorNboAttrLogSa;
  using Member = typename Coll::Member;
  Ptr<typename Coll::Owner> const owner = sa.notifier();
  auto const& map = Coll::map(*owner);
  using Map = std::remove_cvref_t<decltype(map)>;
  Qor::Entity::OutPtr const out(sa.nboAttrLogOut());
  Ptr<Demuxer> const demuxer = sa.streamDemuxer();
  bool const echo = announcedHere(demuxer.ptr(), *owner, sa.entityId());
  auto const childOf = [&](Member const& member) {
    Qor::Entity::AdapterPtr const found = member.qorNboAttrLogSa(out);
    return Ptr<Child>(dynamic_cast<Child*>(found.ptr()));
  };
  if (type == AttrTransactionType::begin) {
    for (typename Map::IteratorConst it(&map); it; it.advance()) {
      Ptr<Child> const child = childOf(*it);
      if (child && !echo && !announcedHere(demuxer.ptr(), *it, child->entityId()))
        child->flagIs(Flag::memberMark, true);
    }
    return;
  }
  if (type != AttrTransactionType::end) return;
  std::vector<Ptr<Member>> doomed;
  for (typename Map::IteratorConst it(&map); it; it.advance()) {
    Ptr<Child> const child = childOf(*it);
    // A member that this end made and hasn't sent yet, or that the peer
    // had not taken in when it ended its walk, stays.
    if ((!child || child->flag(Flag::memberMark)) &&
        !ownMemberPending(sa, true, Coll::id, String8(Coll::keyOf(*it)).view()))
      doomed.emplace_back(it.ptr());
  }
  for (Ptr<Member> const& member : doomed) {
    typename Coll::Key const key = Coll::keyOf(*member);
    if (Coll::find(*owner, key) != member) continue;
    Applying const applying(sa);
    Coll::del(*owner, key);
  }
}

}  // namespace Event::attrlog
