// The stream adapters of the nine entity classes, spelled from Event.def.
//
// Every class has C::QorNboAttrLogSa (the adapter), its companion
// C::QorNboAttrLogSa::QorNboAttrLogSaAdapter_ and its flow-out
// C::QorNboAttrLogSa::FlowOut. Their members are one line each; the
// algorithms are in Adapter.h and Collections.h.
//
// Per row of a class:
//   a scalar      on<Name>(), its writer; for a text also
//                 qorHandle<Name>Serialize(), which writes it in pieces;
//                 its dirty bit and qorIs<Name>DirtyIs in the flow-out
//   a collection  on<Name>(key), qorHandle<Name>SerializeSing(key, member),
//                 qorHandle<Name>SerializeColl(); for an owning collection
//                 <name>NboAttrLogAdapterIs / <name>NboAttrLogAdapter /
//                 <name>NboAttrLogAdapterDel; in the flow-out a has-synced
//                 bit and a per-key dirty map
//   the queue     on<Name>(index), its bounds' writer, and the element and
//                 whole-queue writers
#pragma once

#include <algorithm>
#include <span>

#include "Event/Event.def"
#include "Event/attrlog/Adapter.h"

// ---------------------------------------------------------------- row helpers

#define EVENT_SA_ID(C, id, ...) , AttributeId(id)
// The first attribute that a class changes, less one: bit 1 << (id - base)
// is the dirty (or has-synced) bit of attribute id; isNondestructing is 0x1.
#define EVENT_SA_BIT_BASE(C)                                                              \
  static constexpr AttributeId bitBase =                                                  \
      std::min({AttributeId(0x7fffffff) EVENT_SCALARS_##C(EVENT_SA_ID)                    \
                    EVENT_TOUCHED_##C(EVENT_SA_ID) EVENT_COLLECTIONS_##C(EVENT_SA_ID)}) - \
      1;                                                                                  \
  static constexpr std::uint32_t bitOf(AttributeId id) { return 1u << (id - bitBase); }

// Writers of scalars, by type: a text is written in pieces.
#define EVENT_SA_WRITER(C, id, name, Cap, Type) EVENT_SA_WRITER_##Type(Cap)
// Types of fixed size need one writer without arguments and no resume point. The semicolon is part
// of the expansion, so rows of Event.def follow each other with no separator. EVENT_SA_WRITER
// picks this macro or the text one by pasting the row's type name onto its own name, so that type
// has to be a single identifier with an entry in this list. A type without one leaves an
// unexpanded name in the class body, which doesn't compile.
#define EVENT_SA_WRITER_FIXED(Cap) virtual void on##Cap();
// An alias without parameters: after the paste, the (Cap) that follows is taken up by
// EVENT_SA_WRITER_FIXED on the rescan. A row with Cap Foo and type U32 thus becomes "virtual void
// onFoo();". Another type of fixed size needs just one more line like this.
#define EVENT_SA_WRITER_U32 EVENT_SA_WRITER_FIXED
#define EVENT_SA_WRITER_bool EVENT_SA_WRITER_FIXED
#define EVENT_SA_WRITER_Seconds EVENT_SA_WRITER_FIXED
#define EVENT_SA_WRITER_TriggerType EVENT_SA_WRITER_FIXED
#define EVENT_SA_WRITER_ActionKind EVENT_SA_WRITER_FIXED
// A text may stop part-way when the output is full, so it has a second method beside the
// notification's writer. That method takes no offset, so the place to resume at has to be kept
// outside the call. It isn't virtual, unlike on##Cap.
#define EVENT_SA_WRITER_String8(Cap) \
  virtual void on##Cap();            \
  bool qorHandle##Cap##Serialize();

// The member writer takes a null member to mean that the key has gone, and writes a deletion
// record instead of an announcement. The three kinds of adapter function serve the child adapter
// that each owned member has on this link: Is finds or makes it and announces the member, the
// plain ones look it up, and Del detaches it by remounting it on no output. The Collection struct
// is only declared here; as the traits that the templates in Collections.h take, it must be
// complete before they are instantiated with it.
#define EVENT_SA_OWNED(C, id, name, Cap, Member, Key)                                            \
  virtual void on##Cap(Key key);                                                                 \
  void qorHandle##Cap##SerializeSing(Key key, Ptr<Member> const& member);                        \
  bool qorHandle##Cap##SerializeColl();                                                          \
  Ptr<Member::QorNboAttrLogSa> name##NboAttrLogAdapterIs(Flags flags, Ptr<Member> const& member, \
                                                         unsigned int n, Ptr<Out> const& out,    \
                                                         Qor::PtrInterface* entry);              \
  Ptr<Member::QorNboAttrLogSa> name##NboAttrLogAdapter(Ptr<Member const> const& member);         \
  Ptr<Member::QorNboAttrLogSa> name##NboAttrLogAdapter(Ptr<Member const> const& member) const;   \
  Ptr<Member::QorNboAttrLogSa> name##NboAttrLogAdapterDel(Ptr<Member> const& member);            \
  struct Cap##Collection;
// The owner only refers to these members, so there are no child adapter functions: a record
// carries the member's entity id on this link, or a deletion when the member is null. With no
// child adapter of the owner's to carry Flag::memberMark, the marks of a full synchronisation are
// kept here, per link, in the owner's own adapter. If the member's id can't be had yet, the begun
// record is aborted and the key is put in the flow-out's dirty map for later.
#define EVENT_SA_HELD(C, id, name, Cap, Member, Key)                      \
  virtual void on##Cap(Key key);                                          \
  void qorHandle##Cap##SerializeSing(Key key, Ptr<Member> const& member); \
  bool qorHandle##Cap##SerializeColl();                                   \
  attrlog::WalkMarks qor##Cap##Marks_;                                    \
  struct Cap##Collection;
// Such a row has no type and no key, so it gets neither a piecewise writer nor a dirty map. It
// still takes part in bitBase and has a dirty bit in the flow-out like a scalar, so adding one
// with a lower id than the rest moves every bit of the class.
#define EVENT_SA_TOUCHED(C, id, name, Cap) virtual void on##Cap();
// What the queue's flow-out keeps of a full synchronisation under way: one
// is open, and a change deferred meanwhile owes another.
#define EVENT_SA_QUEUE_STATE(C, id, name, Cap, ...) \
  bool synchronising = false;                       \
  bool resyncOwed = false;
// Set by a full synchronisation's begin marker: the copy's chain is put in
// ring order from the synchronisation's first element, the source's front;
// and the elements that the peer's synchronisation marked on this link.
#define EVENT_SA_QUEUE(C, id, name, Cap, Value, Index)                        \
  virtual void on##Cap(Index index);                                          \
  bool qorHandle##Cap##SerializeSing(Index index, Value value, bool deleted); \
  bool qorHandle##Cap##SerializeColl();                                       \
  bool qor##Cap##RingOrderOwed_ = false;                                      \
  attrlog::WalkMarks qor##Cap##Marks_;

// The companion's forwarders.
#define EVENT_SA_FORWARD(C, id, name, Cap, ...) \
  void on##Cap() override {                     \
    if (adapter_) adapter_->on##Cap();          \
  }
// Queue rows use this macro too; their last two columns are Value and Index, so Key is the index
// type there. A notification that comes while adapter_ is null is dropped here and not remembered.
// Because of override, a key type that differs from the one in the notification's declaration
// fails to compile instead of adding an overload that is never called.
#define EVENT_SA_FORWARD_KEYED(C, id, name, Cap, Member, Key) \
  void on##Cap(Key key) override {                            \
    if (adapter_) adapter_->on##Cap(key);                     \
  }

// The flow-out's dirty bits, has-synced bits and dirty maps.
#define EVENT_SA_DIRTY_BIT(C, id, name, Cap, ...) \
  void qorIs##Cap##DirtyIs(bool value) { qorDirtyBitSet0().set(Self::bitOf(id), value); }
// The bit has the opposite sense of a scalar's: set means that the full walk is done, clear that
// it is still owed. writeCollection goes by a key's presence in the map and doesn't read the
// stored value, so a key is let go with dirtyDel once its record is out. Say key 7 changes after
// the walk and is then deleted: the dirty pass finds 7 in the map, Coll::find returns null, and a
// deletion record goes out. One entry thus covers any number of changes, as only the member's
// present state is sent.
#define EVENT_SA_DIRTY_MAP(C, id, name, Cap, Member, Key)                                   \
  using QorQorIs##Cap##Dirty = attrlog::DirtyRecord<Key>;                                   \
  void qor##Cap##HasSyncedIs(bool value) { qorDirtyBitSet0().set(Self::bitOf(id), value); } \
  Ptr<QorQorIs##Cap##Dirty> newQorIs##Cap##Dirty(Key key, bool value) {                     \
    return attrlog::dirtyNew(qorIs##Cap##Dirty_, key, value);                               \
  }                                                                                         \
  void qorIs##Cap##DirtyIs(Key key, bool value) {                                           \
    attrlog::dirtyIs(qorIs##Cap##Dirty_, key, value);                                       \
  }                                                                                         \
  bool qorIs##Cap##DirtyDel(Key key) { return attrlog::dirtyDel(qorIs##Cap##Dirty_, key); } \
  bool qorIs##Cap##DirtyDel(attrlog::DirtyMap<Key>::Iterator& it) {                         \
    return attrlog::dirtyDel(qorIs##Cap##Dirty_, it);                                       \
  }                                                                                         \
  attrlog::DirtyMap<Key> qorIs##Cap##Dirty_;

// ---------------------------------------------------------------- one class

#define EVENT_SA_CLASS(C)                                                                       \
  class EVENT_API C::QorNboAttrLogSa : public attrlog::Adapter<C, C::QorNboAttrLogSa> {         \
   public:                                                                                      \
    using Self = C::QorNboAttrLogSa;                                                            \
    using Base = attrlog::Adapter<C, Self>;                                                     \
    using Flags = Qor::Flag::Word;                                                              \
    template <class T>                                                                          \
    using Ptr = Qor::Ptr<T>;                                                                    \
    using Out = Qor::NboAttrLog::Out;                                                           \
    class FlowOut;                                                                              \
    class QorNboAttrLogSaAdapter_;                                                              \
                                                                                                \
    QorNboAttrLogSa(Flags flags, Ptr<C> const& entity, unsigned int n, Ptr<Out> const& out,     \
                    Qor::PtrInterface* entry);                                                  \
    ~QorNboAttrLogSa() override;                                                                \
                                                                                                \
    EVENT_SCALARS_##C(EVENT_SA_WRITER) EVENT_TOUCHED_##C(EVENT_SA_TOUCHED) EVENT_OWNED_         \
        ##C(EVENT_SA_OWNED) EVENT_HELD_##C(EVENT_SA_HELD) EVENT_QUEUE_##C(EVENT_SA_QUEUE)       \
                                                                                                \
            void doNotification(AttributeId aid, void* key) override;                           \
    void freeResyncState(Ptr<Qor::NboAttrLog::FlowOut> const& flowOut) override;                \
    void handleAttrTransaction(AttributeId aid, Qor::AttrTransactionType type,                  \
                               std::uint32_t n) override;                                       \
    void qorInstantiateSerialize() override;                                                    \
    void doRemountSelf(Ptr<Out> const& out) override;                                           \
                                                                                                \
    /* What the shared algorithms ask of the class. */                                          \
    EVENT_SA_BIT_BASE(C)                                                                        \
    static std::span<attrlog::Step<Self> const> chain();                                        \
    static std::span<AttributeId const> collectionIds();                                        \
    static void markAtStart(attrlog::QorDirtyBitSet0& dirty, AttributeId startId,               \
                            Qor::StreamAdapter const* adapter);                                 \
    static bool owes(FlowOut const& flowOut);                                                   \
    bool readRecord(AttributeId aid, attrlog::Read& r);                                         \
    void unwrap(AttributeId& aid, attrlog::Read& r);                                            \
    void writeConstruction(Ptr<Out> const& out);                                                \
  };                                                                                            \
                                                                                                \
  class EVENT_API C::QorNboAttrLogSa::QorNboAttrLogSaAdapter_                                   \
      : public attrlog::Companion<C, C::QorNboAttrLogSa> {                                      \
   public:                                                                                      \
    using Companion::Companion;                                                                 \
    ~QorNboAttrLogSaAdapter_() override;                                                        \
    static Qor::Ptr<QorNboAttrLogSaAdapter_> QorNboAttrLogSaAdapter_Is(                         \
        Qor::Ptr<C> const& entity, Qor::Ptr<C::QorNboAttrLogSa> const& adapter);                \
    EVENT_SCALARS_##C(EVENT_SA_FORWARD) EVENT_TOUCHED_##C(EVENT_SA_FORWARD) EVENT_OWNED_        \
        ##C(EVENT_SA_FORWARD_KEYED) EVENT_HELD_##C(EVENT_SA_FORWARD_KEYED) EVENT_QUEUE_         \
        ##C(EVENT_SA_FORWARD_KEYED)                                                             \
  };                                                                                            \
                                                                                                \
  class EVENT_API C::QorNboAttrLogSa::FlowOut : public attrlog::FlowOutOf<C::QorNboAttrLogSa> { \
   public:                                                                                      \
    using FlowOutOf::FlowOutOf;                                                                 \
    ~FlowOut() override;                                                                        \
    void qorIsIsNondestructingDirtyIs(bool value) { qorDirtyBitSet0().set(1, value); }          \
    EVENT_SCALARS_##C(EVENT_SA_DIRTY_BIT) EVENT_TOUCHED_##C(EVENT_SA_DIRTY_BIT) EVENT_QUEUE_    \
        ##C(EVENT_SA_DIRTY_BIT) EVENT_OWNED_##C(EVENT_SA_DIRTY_MAP) EVENT_HELD_                 \
        ##C(EVENT_SA_DIRTY_MAP) EVENT_QUEUE_##C(EVENT_SA_QUEUE_STATE)                           \
  };

namespace Event {
// Within each expansion the adapter comes first, since the companion and the flow-out are nested
// in it and name it in their bases. A new row in Event.def declares its methods here at once, and
// each of them needs a definition in the adapter's source. The dirty bits share one 32-bit word:
// if a class's lowest id were 65, bitBase would be 64, 65 would get 1 << 1 = 2 and 67 would get 8,
// which leaves 0x1 free for isNondestructing. An id more than 31 above bitBase would shift out of
// range.
EVENT_ENTITY_CLASSES(EVENT_SA_CLASS)
}  // namespace Event

#undef EVENT_SA_CLASS
