// The members of the nine adapters, spelled from Event.def: each is one line
// that calls the shared algorithm with the row's names.
#include "Event/attrlog/Adapters.h"

#include "Event/attrlog/Collections.h"
#include "Event/model/TypeObjects.h"

namespace Event {

namespace Flag = Qor::Flag;
namespace AttrId = Qor::AttrId;
using attrlog::Demuxer;
using attrlog::FlowIn;
using attrlog::FlowOutBase;
using attrlog::SaBase;
using Qor::AttrTransactionType;
using Qor::Ptr;

namespace attrlog {

template <class C>
inline constexpr bool hasKey = false;
template <>
inline constexpr bool hasKey<EventConfig> = true;
template <>
inline constexpr bool hasKey<EventStatus> = true;

// The constructor values of a whole-entity record after the name.
template <class C>
void writeConstruction(C const& entity, Ptr<Out> const& out) {
  Wire<String8>::put(out, String8(entity.name()));
  if constexpr (std::is_same_v<C, EventConfig>)
    Creation<EventConfig, String8>::write(entity, out);
  else if constexpr (hasKey<C>)
    Wire<String8>::put(out, entity.fwkKey());
  if constexpr (std::is_same_v<C, EventMgrPlugin>) {
    Ptr<CounterPluginStatus> const status = entity.counterStatus();
    EntityId const id = status ? status->entityId(out, true, true, true) : EntityId{};
    out << static_cast<unsigned long long>(id.u64());
  }
}

template <class C>
Ptr<Qor::Entity> newFromInput(In& in) {
  Name const name(in.nextString());
  if constexpr (std::is_same_v<C, EventConfig>) {
    auto const v = Creation<EventConfig, String8>::read(in, in.demuxer());
#define EVENT_VALUE(C_, id, field, Cap, Type) , v.field
    return Qor::makePtr<EventConfig>(name, v.key EVENT_SCALARS_EventConfig(EVENT_VALUE));
#undef EVENT_VALUE
  } else if constexpr (hasKey<C>) {
    return Qor::makePtr<C>(name, in.nextString());
  } else if constexpr (std::is_same_v<C, EventMgrPlugin>) {
    Ptr<Qor::Entity> const referenced = in.nextEntity();
    Ptr<CounterPluginStatus> const status(dynamic_cast<CounterPluginStatus*>(referenced.ptr()));
    if (referenced && !status) throw Qor::AttrLogEntityException("Entity is the wrong type");
    return Qor::makePtr<EventMgrPlugin>(name, status);
  } else {
    return Qor::makePtr<C>(name);
  }
}

// Drops what a flow-out keeps to resume the attribute it stands at.
template <class Self>
void freeResync(FlowOutBase& flowOut, bool text, bool collection, bool queue) {
  if (text && flowOut.valueIter()) flowOut.valueIterIs(std::nullopt);
  if (collection || queue) flowOut.bookmarkDel();
  if (queue) {
    flowOut.valueIterIs(std::nullopt);
    flowOut.valueIterKeyIs(std::nullopt);
  }
}

}  // namespace attrlog

using attrlog::Read;
using attrlog::Step;
using Kind = attrlog::StepKind;

// ---------------------------------------------------------------- every class

#define EVENT_SA_ID_ITEM(C, id, ...) AttributeId(id),
#define EVENT_SA_IS_ID(C, id, ...) || aid == AttributeId(id)
#define EVENT_SA_IS_TEXT(C, id, name, Cap, Type) EVENT_SA_IS_TEXT_##Type(id)
#define EVENT_SA_IS_TEXT_String8(id) || aid == AttributeId(id)
#define EVENT_SA_IS_TEXT_U32(id)
#define EVENT_SA_IS_TEXT_bool(id)
#define EVENT_SA_IS_TEXT_Seconds(id)
#define EVENT_SA_IS_TEXT_TriggerType(id)
#define EVENT_SA_IS_TEXT_ActionKind(id)

// The steps of the resumable output.
#define EVENT_SA_STEP(C, id, name, Cap, Type) EVENT_SA_STEP_##Type(C, id, Cap)
#define EVENT_SA_STEP_FIXED(C, id, Cap) {id, Kind::fixed, bitOf(id), &Self::on##Cap, nullptr},
#define EVENT_SA_STEP_U32 EVENT_SA_STEP_FIXED
#define EVENT_SA_STEP_bool EVENT_SA_STEP_FIXED
#define EVENT_SA_STEP_Seconds EVENT_SA_STEP_FIXED
#define EVENT_SA_STEP_TriggerType EVENT_SA_STEP_FIXED
#define EVENT_SA_STEP_ActionKind EVENT_SA_STEP_FIXED
#define EVENT_SA_STEP_String8(C, id, Cap) \
  {id, Kind::string, bitOf(id), nullptr, &Self::qorHandle##Cap##Serialize},
#define EVENT_SA_STEP_TOUCHED(C, id, name, Cap) \
  {id, Kind::fixed, bitOf(id), &Self::on##Cap, nullptr},
#define EVENT_SA_STEP_COLLECTION(C, id, name, Cap, ...) \
  {id, Kind::collection, 0, nullptr, &Self::qorHandle##Cap##SerializeColl},
#define EVENT_SA_STEP_QUEUE(C, id, name, Cap, ...) \
  {id, Kind::queue, bitOf(id), nullptr, &Self::qorHandle##Cap##SerializeColl},

// What a flow-out owes from its start id.
#define EVENT_SA_MARK_SCALAR(C, id, name, Cap, Type) \
  if (settings) dirty.set(bitOf(id), attrlog::owedFrom(startId, id));
#define EVENT_SA_MARK_OWED(C, id, name, Cap, ...) \
  dirty.set(bitOf(id), attrlog::owedFrom(startId, id));
#define EVENT_SA_MARK_SYNCED(C, id, name, Cap, ...) \
  dirty.set(bitOf(id), !attrlog::owedFrom(startId, id));
#define EVENT_SA_BIT(C, id, ...) | bitOf(id)
#define EVENT_SA_OWES_MAP(C, id, name, Cap, ...) \
  || flowOut.qorIs##Cap##Dirty_.size() != 0 || !dirty.test(bitOf(id))

// The reader's switch.
#define EVENT_SA_READ(C, id, name, Cap, Type) EVENT_SA_READ_##Type(C, id, name, Cap, Type)
#define EVENT_SA_READ_FIXED(C, id, name, Cap, Type)                                 \
  case id:                                                                          \
    this->template readFixed<Type>(                                                 \
        id, bitOf(id), r, [this](Type const& value) { entity()->name##Is(value); }, \
        &Self::on##Cap);                                                            \
    return true;
#define EVENT_SA_READ_U32 EVENT_SA_READ_FIXED
#define EVENT_SA_READ_bool EVENT_SA_READ_FIXED
#define EVENT_SA_READ_Seconds EVENT_SA_READ_FIXED
#define EVENT_SA_READ_TriggerType EVENT_SA_READ_FIXED
#define EVENT_SA_READ_ActionKind EVENT_SA_READ_FIXED
#define EVENT_SA_READ_String8(C, id, name, Cap, Type)                                  \
  case id:                                                                             \
    readString(                                                                        \
        id, bitOf(id), r, [this](String8 const& value) { entity()->name##Is(value); }, \
        &Self::on##Cap);                                                               \
    return true;
#define EVENT_SA_READ_OWNED(C, id, name, Cap, ...)    \
  case id:                                            \
    attrlog::readCreation<Cap##Collection>(*this, r); \
    return true;                                      \
  case attrlog::deletionOf(id):                       \
    attrlog::readDeletion<Cap##Collection>(*this, r); \
    return true;

// doNotification's switch.
#define EVENT_SA_NOTIFY_SCALAR(C, id, name, Cap, Type) \
  case id:                                             \
    if (!attrlog::settingsTravelWhole<C>) on##Cap();   \
    return;
#define EVENT_SA_NOTIFY_KEYED(C, id, name, Cap, Member, Key) \
  case id:                                                   \
  case attrlog::deletionOf(id): {                            \
    Key const copy = *static_cast<Key const*>(key);          \
    on##Cap(copy);                                           \
    return;                                                  \
  }
#define EVENT_SA_NOTIFY_TOUCHED(C, id, name, Cap) \
  case id:                                        \
    on##Cap();                                    \
    return;

#define EVENT_SA_SERIALIZE_COLL(C, id, name, Cap, ...) qorHandle##Cap##SerializeColl();
#define EVENT_SA_REMOUNT(C, id, name, Cap, ...) attrlog::remountChildren<Cap##Collection>(*this);
#define EVENT_SA_SWEEP(C, id, name, Cap, ...) \
  if (aid == AttributeId(id)) attrlog::sweepOwned<Cap##Collection>(*this, type);

#define EVENT_SA_DEFINE_CLASS(C)                                                                  \
  Qor::ValidPtr<Qor::Entity::QorNboAttrLogSa> C::qorNboAttrLogSaIs(                               \
      std::uint32_t flags, unsigned int n, Qor::Ptr<Qor::NboAttrLog::Out> const& out,             \
      Qor::PtrInterface* entry) {                                                                 \
    return attrlog::adapterIs<QorNboAttrLogSa>(*this, flags, n, out, entry);                      \
  }                                                                                               \
  C::QorNboAttrLogSa::QorNboAttrLogSa(Flags flags, Ptr<C> const& entity, unsigned int n,          \
                                      Ptr<Out> const& out, Qor::PtrInterface* entry)              \
      : Base(flags, n, out, entry) {                                                              \
    constructed(entity);                                                                          \
  }                                                                                               \
  C::QorNboAttrLogSa::~QorNboAttrLogSa() = default;                                               \
  C::QorNboAttrLogSa::QorNboAttrLogSaAdapter_::~QorNboAttrLogSaAdapter_() = default;              \
  Qor::Ptr<C::QorNboAttrLogSa::QorNboAttrLogSaAdapter_>                                           \
  C::QorNboAttrLogSa::QorNboAttrLogSaAdapter_::QorNboAttrLogSaAdapter_Is(                         \
      Qor::Ptr<C> const& entity, Qor::Ptr<C::QorNboAttrLogSa> const& adapter) {                   \
    Qor::Ptr<QorNboAttrLogSaAdapter_> companion =                                                 \
        Qor::makePtr<QorNboAttrLogSaAdapter_>(entity, adapter);                                   \
    companion->hasNotificationActiveIs(true);                                                     \
    return companion;                                                                             \
  }                                                                                               \
  C::QorNboAttrLogSa::FlowOut::~FlowOut() = default;                                              \
                                                                                                  \
  std::span<Step<C::QorNboAttrLogSa> const> C::QorNboAttrLogSa::chain() {                         \
    static constexpr Step<Self> steps[] = {                                                       \
        {AttrId::isNondestructing, Kind::fixed, 1, &Self::onIsNondestructing, nullptr},           \
        EVENT_SCALARS_##C(EVENT_SA_STEP) EVENT_TOUCHED_##C(EVENT_SA_STEP_TOUCHED)                 \
            EVENT_OWNED_##C(EVENT_SA_STEP_COLLECTION) EVENT_HELD_##C(EVENT_SA_STEP_COLLECTION)    \
                EVENT_QUEUE_##C(EVENT_SA_STEP_QUEUE)};                                            \
    return steps;                                                                                 \
  }                                                                                               \
  std::span<AttributeId const> C::QorNboAttrLogSa::collectionIds() {                              \
    static constexpr AttributeId ids[] = {EVENT_OWNED_##C(EVENT_SA_ID_ITEM) EVENT_HELD_##C(       \
        EVENT_SA_ID_ITEM) EVENT_QUEUE_##C(EVENT_SA_ID_ITEM) AttributeId(0)};                      \
    return std::span<AttributeId const>(ids, std::size(ids) - 1);                                 \
  }                                                                                               \
  void C::QorNboAttrLogSa::markAtStart(attrlog::QorDirtyBitSet0& dirty, AttributeId startId,      \
                                       Qor::StreamAdapter const* adapter) {                       \
    [[maybe_unused]] bool const settings = attrlog::settingsOwedFromStart<C>(adapter);            \
    dirty.set(1, attrlog::owedFrom(startId, AttrId::isNondestructing));                           \
    EVENT_SCALARS_##C(EVENT_SA_MARK_SCALAR) EVENT_TOUCHED_##C(EVENT_SA_MARK_OWED)                 \
        EVENT_QUEUE_##C(EVENT_SA_MARK_OWED) EVENT_OWNED_##C(EVENT_SA_MARK_SYNCED)                 \
            EVENT_HELD_##C(EVENT_SA_MARK_SYNCED)                                                  \
  }                                                                                               \
  bool C::QorNboAttrLogSa::owes(FlowOut const& flowOut) {                                         \
    auto const& dirty = flowOut.qorDirtyBitSet0();                                                \
    std::uint32_t const bits = 1 EVENT_SCALARS_##C(EVENT_SA_BIT) EVENT_TOUCHED_##C(EVENT_SA_BIT)  \
        EVENT_QUEUE_##C(EVENT_SA_BIT);                                                            \
    return (dirty.bits & bits) != 0 EVENT_OWNED_##C(EVENT_SA_OWES_MAP)                            \
                                      EVENT_HELD_##C(EVENT_SA_OWES_MAP);                          \
  }                                                                                               \
  void C::QorNboAttrLogSa::freeResyncState(Ptr<Qor::NboAttrLog::FlowOut> const& flowOut) {        \
    if (!flowOut) return;                                                                         \
    /* A saved value is known by its own attribute, a bookmark by where */                        \
    /* the flow-out stands. */                                                                    \
    [[maybe_unused]] AttributeId aid = flowOut->valueAttr();                                      \
    bool const text = false EVENT_SCALARS_##C(EVENT_SA_IS_TEXT);                                  \
    bool const queueValue = false EVENT_QUEUE_##C(EVENT_SA_IS_ID);                                \
    aid = flowOut->attrId();                                                                      \
    bool const collection = false EVENT_OWNED_##C(EVENT_SA_IS_ID) EVENT_HELD_##C(EVENT_SA_IS_ID); \
    bool const queue = queueValue || (false EVENT_QUEUE_##C(EVENT_SA_IS_ID));                     \
    attrlog::freeResync<Self>(*flowOut, text, collection, queue);                                 \
  }                                                                                               \
  void C::QorNboAttrLogSa::writeConstruction(Ptr<Out> const& out) {                               \
    attrlog::writeConstruction(*entity(), out);                                                   \
  }                                                                                               \
  void C::QorNboAttrLogSa::doNotification(AttributeId aid, [[maybe_unused]] void* key) {          \
    switch (aid) {                                                                                \
      case AttrId::isNondestructing:                                                              \
        onIsNondestructing();                                                                     \
        return;                                                                                   \
        EVENT_SCALARS_##C(EVENT_SA_NOTIFY_SCALAR) EVENT_TOUCHED_##C(EVENT_SA_NOTIFY_TOUCHED)      \
            EVENT_OWNED_##C(EVENT_SA_NOTIFY_KEYED) EVENT_HELD_##C(EVENT_SA_NOTIFY_KEYED)          \
                EVENT_QUEUE_##C(EVENT_SA_NOTIFY_KEYED) default : return;                          \
    }                                                                                             \
  }                                                                                               \
  void C::QorNboAttrLogSa::qorInstantiateSerialize() {                                            \
    SaBase::qorInstantiateSerialize();                                                            \
    EVENT_OWNED_##C(EVENT_SA_SERIALIZE_COLL)                                                      \
  }                                                                                               \
  void C::QorNboAttrLogSa::doRemountSelf(Ptr<Out> const& out) {                                   \
    SaBase::doRemountSelf(out);                                                                   \
    EVENT_OWNED_##C(EVENT_SA_REMOUNT)                                                             \
  }

// ---------------------------------------------------------------- scalars

#define EVENT_SA_DEFINE_WRITER(C, id, name, Cap, Type) \
  EVENT_SA_DEFINE_WRITER_##Type(C, id, name, Cap, Type)
#define EVENT_SA_DEFINE_WRITER_FIXED(C, id, name, Cap, Type)                \
  void C::QorNboAttrLogSa::on##Cap() {                                      \
    writeFixed<Type>(id, bitOf(id), schema::CachedAttr::C##_##name,         \
                     [this]() -> Type const& { return entity()->name(); }); \
  }
#define EVENT_SA_DEFINE_WRITER_U32 EVENT_SA_DEFINE_WRITER_FIXED
#define EVENT_SA_DEFINE_WRITER_bool EVENT_SA_DEFINE_WRITER_FIXED
#define EVENT_SA_DEFINE_WRITER_Seconds EVENT_SA_DEFINE_WRITER_FIXED
#define EVENT_SA_DEFINE_WRITER_TriggerType EVENT_SA_DEFINE_WRITER_FIXED
#define EVENT_SA_DEFINE_WRITER_ActionKind EVENT_SA_DEFINE_WRITER_FIXED
#define EVENT_SA_DEFINE_WRITER_String8(C, id, name, Cap, Type)                              \
  void C::QorNboAttrLogSa::on##Cap() { qorHandle##Cap##Serialize(); }                       \
  bool C::QorNboAttrLogSa::qorHandle##Cap##Serialize() {                                    \
    return attrlog::serializeText(*this, id, bitOf(id), schema::CachedAttr::C##_##name,     \
                                  [this]() -> String8 const& { return entity()->name(); }); \
  }

namespace attrlog {

// The markers of a class whose texts arrive in pieces: an abort or end of
// the text being gathered drops it; a marker for another text while one is
// gathered is not this attribute's.
template <class A>
void scalarTransaction(A& sa, AttributeId aid, AttrTransactionType type, std::uint32_t n,
                       bool text) {
  Ptr<Demuxer> const demuxer = sa.streamDemuxer();
  Ptr<FlowIn> const flowIn = demuxer ? demuxer->flowIn(sa.entityId()) : nullptr;
  if (flowIn) {
    if (type == AttrTransactionType::end && flowIn->aid() == aid)
      flowIn->handlingTransactionIs(true);
    if (text) {
      if (flowIn->aid() != aid) return;
      if (type == AttrTransactionType::abort || type == AttrTransactionType::end) {
        Qor::NboAttrLog::qorFlowInIteratorDel<String8::Iterator>(flowIn.ptr());
        demuxer->flowInDel(sa.entityId());
      }
    }
  } else if (demuxer && !sa.flag(Flag::applyingSyncMode) && type == AttrTransactionType::begin) {
    demuxer->flowInIs(sa.entityId())->aidIs(aid);
  } else if (text) {
    return;
  }
  sa.SaBase::handleAttrTransaction(aid, type, n);
}

}  // namespace attrlog

#define EVENT_SA_DEFINE_SCALAR_KIND(C)                                                            \
  EVENT_SCALARS_##C(EVENT_SA_DEFINE_WRITER) bool C::QorNboAttrLogSa::readRecord(                  \
      AttributeId aid, [[maybe_unused]] Read& r) {                                                \
    switch (aid) { EVENT_SCALARS_##C(EVENT_SA_READ) default : return false; }                     \
  }                                                                                               \
  void C::QorNboAttrLogSa::unwrap(AttributeId&, Read&) {}                                         \
  void C::QorNboAttrLogSa::handleAttrTransaction(AttributeId aid, Qor::AttrTransactionType type,  \
                                                 std::uint32_t n) {                               \
    constexpr bool hasText = false EVENT_SCALARS_##C(EVENT_SA_HAS_TEXT);                          \
    if constexpr (!hasText)                                                                       \
      SaBase::handleAttrTransaction(aid, type, n);                                                \
    else                                                                                          \
      attrlog::scalarTransaction(*this, aid, type, n, false EVENT_SCALARS_##C(EVENT_SA_IS_TEXT)); \
  }
#define EVENT_SA_HAS_TEXT(C, id, name, Cap, Type) EVENT_SA_HAS_TEXT_##Type
#define EVENT_SA_HAS_TEXT_String8 || true
#define EVENT_SA_HAS_TEXT_U32
#define EVENT_SA_HAS_TEXT_bool
#define EVENT_SA_HAS_TEXT_Seconds
#define EVENT_SA_HAS_TEXT_TriggerType
#define EVENT_SA_HAS_TEXT_ActionKind

// ---------------------------------------------------------------- owning collections

#define EVENT_SA_DEFINE_OWNED(C, ID, name, Cap, M, K)                                             \
  struct C::QorNboAttrLogSa::Cap##Collection {                                                    \
    using Owner = C;                                                                              \
    using Member = M;                                                                             \
    using Key = K;                                                                                \
    using Values = attrlog::Creation<M, K>;                                                       \
    static constexpr AttributeId id = ID;                                                         \
    static constexpr bool owning = true;                                                          \
    static constexpr attrlog::GateKind gate = attrlog::GateKind::member;                          \
    static constexpr schema::CachedAttr descriptor = schema::CachedAttr::C##_##name;              \
    static auto const& map(C const& owner) { return owner.name(); }                               \
    static Qor::Ptr<M> find(C const& owner, K const& key) { return owner.name(key); }             \
    static void del(C& owner, K const& key) { owner.name##Del(key); }                             \
    static Qor::Ptr<M> upsert(C& owner, Values const& values) {                                   \
      return values.into(owner, &C::name##Is);                                                    \
    }                                                                                             \
    static K keyOf(M const& member) { return K(member.fwkKey()); }                                \
    static auto& dirty(FlowOut& flowOut) { return flowOut.qorIs##Cap##Dirty_; }                   \
    static void callback(Self& sa, K const& key) { sa.on##Cap(key); }                             \
    static void sing(Self& sa, K const& key, Qor::Ptr<M> const& member) {                         \
      sa.qorHandle##Cap##SerializeSing(key, member);                                              \
    }                                                                                             \
    static Qor::Ptr<M::QorNboAttrLogSa> childIs(Self& sa, Flags flags, Qor::Ptr<M> const& member, \
                                                Qor::Ptr<Out> const& out,                         \
                                                Qor::PtrInterface* entry) {                       \
      return sa.name##NboAttrLogAdapterIs(flags, member, 1, out, entry);                          \
    }                                                                                             \
  };                                                                                              \
  void C::QorNboAttrLogSa::on##Cap(K key) {                                                       \
    qorHandle##Cap##SerializeSing(key, entity()->name(key));                                      \
  }                                                                                               \
  void C::QorNboAttrLogSa::qorHandle##Cap##SerializeSing(K key, Ptr<M> const& member) {           \
    attrlog::writeMember<Cap##Collection>(*this, key, member);                                    \
  }                                                                                               \
  bool C::QorNboAttrLogSa::qorHandle##Cap##SerializeColl() {                                      \
    return attrlog::writeCollection<Cap##Collection>(*this);                                      \
  }                                                                                               \
  Qor::Ptr<M::QorNboAttrLogSa> C::QorNboAttrLogSa::name##NboAttrLogAdapterIs(                     \
      Flags flags, Ptr<M> const& member, unsigned int n, Ptr<Out> const&,                         \
      Qor::PtrInterface* entry) {                                                                 \
    return attrlog::childIs<Cap##Collection>(*this, flags, member, n, entry);                     \
  }                                                                                               \
  Qor::Ptr<M::QorNboAttrLogSa> C::QorNboAttrLogSa::name##NboAttrLogAdapter(Ptr<M const> const&) { \
    return nullptr;                                                                               \
  }                                                                                               \
  Qor::Ptr<M::QorNboAttrLogSa> C::QorNboAttrLogSa::name##NboAttrLogAdapter(                       \
      Ptr<M const> const& member) const {                                                         \
    return const_cast<Self*>(this)->name##NboAttrLogAdapter(member);                              \
  }                                                                                               \
  Qor::Ptr<M::QorNboAttrLogSa> C::QorNboAttrLogSa::name##NboAttrLogAdapterDel(                    \
      Ptr<M> const& member) {                                                                     \
    return attrlog::childDel<Cap##Collection>(*this, member);                                     \
  }

#define EVENT_SA_DEFINE_OWNER_KIND(C)                                                            \
  EVENT_OWNED_##C(EVENT_SA_DEFINE_OWNED) bool C::QorNboAttrLogSa::readRecord(AttributeId aid,    \
                                                                             Read& r) {          \
    switch (aid) { EVENT_OWNED_##C(EVENT_SA_READ_OWNED) default : return false; }                \
  }                                                                                              \
  void C::QorNboAttrLogSa::unwrap(AttributeId& aid, Read& r) {                                   \
    attrlog::unwrap(*this, aid, r, collectionIds());                                             \
  }                                                                                              \
  void C::QorNboAttrLogSa::handleAttrTransaction(AttributeId aid, Qor::AttrTransactionType type, \
                                                 std::uint32_t n) {                              \
    attrlog::transactionFlowIn(*this, aid, type);                                                \
    EVENT_OWNED_##C(EVENT_SA_SWEEP) SaBase::handleAttrTransaction(aid, type, n);                 \
  }

EVENT_ENTITY_CLASSES(EVENT_SA_DEFINE_CLASS)
EVENT_SA_DEFINE_SCALAR_KIND(Trigger)
EVENT_SA_DEFINE_SCALAR_KIND(EventConfig)
EVENT_SA_DEFINE_SCALAR_KIND(EventStatus)
EVENT_SA_DEFINE_SCALAR_KIND(EventMgrPlugin)
EVENT_SA_DEFINE_OWNER_KIND(CounterPluginStatus)
EVENT_SA_DEFINE_OWNER_KIND(Config)
EVENT_SA_DEFINE_OWNER_KIND(Status)

// ---------------------------------------------------------------- Plugins

struct Plugins::QorNboAttrLogSa::PluginCollection {
  using Owner = Plugins;
  using Member = EventMgrPlugin;
  using Key = Name;
  static constexpr AttributeId id = Plugins::pluginId;
  static constexpr bool owning = false;
  static constexpr attrlog::GateKind gate = attrlog::GateKind::element;
  static constexpr schema::CachedAttr descriptor = schema::CachedAttr::Plugins_plugin;
  static auto const& map(Plugins const& owner) { return owner.plugin(); }
  static Qor::Ptr<EventMgrPlugin> find(Plugins const& owner, Name const& key) {
    return owner.plugin(key);
  }
  static void del(Plugins& owner, Name const& key) { owner.pluginDel(key); }
  static Name keyOf(EventMgrPlugin const& plugin) { return plugin.name(); }
  static auto& dirty(FlowOut& flowOut) { return flowOut.qorIsPluginDirty_; }
  static void callback(Self& sa, Name const& key) { sa.onPlugin(key); }
  static void sing(Self& sa, Name const& key, Qor::Ptr<EventMgrPlugin> const& plugin) {
    sa.qorHandlePluginSerializeSing(key, plugin);
  }
};

void Plugins::QorNboAttrLogSa::onPlugin(Name key) {
  qorHandlePluginSerializeSing(key, entity()->plugin(key));
}
void Plugins::QorNboAttrLogSa::qorHandlePluginSerializeSing(Name key,
                                                            Ptr<EventMgrPlugin> const& plugin) {
  attrlog::writeMember<PluginCollection>(*this, key, plugin);
}
bool Plugins::QorNboAttrLogSa::qorHandlePluginSerializeColl() {
  return attrlog::writeCollection<PluginCollection>(*this);
}

bool Plugins::QorNboAttrLogSa::readRecord(AttributeId aid, Read& r) {
  if (aid == pluginId) {
    Qor::EntityId id;
    Ptr<Qor::Entity> const referenced = r.in->nextEntity(id);
    Ptr<EventMgrPlugin> const plugin(dynamic_cast<EventMgrPlugin*>(referenced.ptr()));
    if (referenced && !plugin) throw Qor::AttrLogEntityException("Entity is the wrong type");
    if (auto* const entry = qorEntry()) entry->modeIs(1);
    auto const keep = [&] {
      qorPluginMarks_.unmark(String8(plugin->name()).view());
      return true;
    };
    // A reference that the peer sent before it took in this end's own
    // change of that plug-in is passed over; so is one of this end's own
    // plug-ins that is gone since (deleted, it was let go). The peer may
    // have filed it again after it took in the deletion, before the
    // release: what this end holds under that name goes to the peer, unless
    // the peer's state is older than a change of it on its way already.
    // An end that may not write back takes the peer's plug-in as it is.
    Ptr<Demuxer> const demuxer = streamDemuxer();
    bool const answers = !flag(Flag::readOnlyProxy);
    if (answers && r.applying && !referenced && demuxer && demuxer->wasHandedOut(id)) {
      if (std::string const* const name = demuxer->letGoName(id))
        if (!attrlog::ownMemberPending(*this, r.state, pluginId, *name))
          attrlog::oweOwnMember<PluginCollection>(*this, Name(*name), *nboAttrLogOut());
      return true;
    }
    if (r.applying && plugin &&
        attrlog::ownMemberPending(*this, r.state, pluginId, String8(plugin->name()).view()))
      return keep();
    // The peer's plug-in refers to a status that names nothing here: one
    // that this end took out of Status and let go, or took out while the
    // peer announced it. The plug-in that this end holds under that name
    // stays, or one that refers to nothing takes its place, and goes to the
    // peer as this end's own: a plug-in of this end's making, sent whole,
    // so that the peer refers to what this end does.
    if (answers && r.applying && plugin && demuxer && demuxer->isUnresolved(id)) {
      Ptr<EventMgrPlugin> const held = entity()->plugin(plugin->name());
      Qor::Entity::AdapterPtr const heldSa =
          held ? held->qorNboAttrLogSa(Qor::Entity::OutPtr(nboAttrLogOut())) : nullptr;
      bool const peers =
          heldSa && heldSa->entityId().u64() != 0 && !demuxer->isOwnId(heldSa->entityId());
      if (!held || peers) {
        Ptr<CounterPluginStatus> const status = held ? held->counterStatus() : nullptr;
        entity()->pluginIs(Qor::makePtr<EventMgrPlugin>(plugin->name(), status));
      }
      attrlog::oweOwnMember<PluginCollection>(*this, plugin->name(), *nboAttrLogOut());
      return keep();
    }
    if (r.applying) {
      entity()->pluginIs(plugin);
      if (plugin) qorPluginMarks_.unmark(String8(plugin->name()).view());
    } else if (plugin) {
      onPlugin(plugin->name());
    }
    return true;
  }
  if (aid == attrlog::deletionOf(pluginId)) {
    Name const key(r.in->nextString());
    if (!r.applying)
      onPlugin(key);
    else if (!attrlog::ownMemberPending(*this, r.state, pluginId, String8(key).view()))
      entity()->pluginDel(key);
    return true;
  }
  return false;
}

void Plugins::QorNboAttrLogSa::unwrap(AttributeId&, Read&) {}

void Plugins::QorNboAttrLogSa::handleAttrTransaction(AttributeId aid, Qor::AttrTransactionType type,
                                                     std::uint32_t n) {
  attrlog::transactionFlowIn(*this, aid, type);
  if (aid == pluginId) {
    Ptr<Plugins> const owner = notifier();
    using Map = Plugins::PluginMap;
    // The marks are this link's: a member filed after the begin starts
    // unmarked and stays.
    // A plug-in that this end sent whole is not marked (announcedHere), nor
    // one that this end filed or deleted itself and the peer had not taken
    // in when it began; nor is either deleted at the end, as one filed
    // before the begin may have gone out only after it.
    Ptr<Demuxer> const demuxer = streamDemuxer();
    Qor::Entity::OutPtr const out(nboAttrLogOut());
    auto const announced = [&](Map::IteratorConst const& it) {
      Qor::Entity::AdapterPtr const sa = it->qorNboAttrLogSa(out);
      return (sa && attrlog::announcedHere(demuxer.ptr(), *owner, sa->entityId())) ||
             attrlog::ownMemberPending(*this, true, pluginId, String8(it->name()).view());
    };
    attrlog::sweep<Map, Map::IteratorConst>(
        *this, owner->plugin(), type,
        [&](Map::IteratorConst const& it) {
          if (!announced(it)) qorPluginMarks_.markIs(String8(it->name()).view());
        },
        [&](Map::IteratorConst const& it) {
          return qorPluginMarks_.marked(String8(it->name()).view()) && !announced(it);
        },
        [&](Map::IteratorConst const& it) { owner->pluginDel(it->name()); });
    if (type != AttrTransactionType::begin) qorPluginMarks_.clear();
  }
  SaBase::handleAttrTransaction(aid, type, n);
}

// ---------------------------------------------------------------- CounterSource

CounterSource::CounterNamesMetadata::CounterNamesMetadata(Qor::NboAttrLog::In* in,
                                                          Qor::StreamBogon) {
  firstIndex = in->nextU32();
  nextIndex = in->nextU32();
}

Qor::Ptr<Qor::NboAttrLog::Out> const& operator<<(
    Qor::Ptr<Qor::NboAttrLog::Out> const& out,
    CounterSource::CounterNamesMetadata const& metadata) {
  out->u32Is(metadata.firstIndex);
  out->u32Is(metadata.nextIndex);
  return out;
}

namespace attrlog {

template <>
struct Wire<CounterSource::CounterNamesMetadata> {
  static constexpr std::uint8_t variableLength = 1;
  static constexpr std::uint32_t size = 0;
  static void put(Ptr<Out> const& out, CounterSource::CounterNamesMetadata const& value) {
    out << value;
  }
};

// The sizes that the queue's element writer estimates and keeps.
namespace QueueSize {
inline constexpr std::size_t deletionRecord = 0x21;
inline constexpr std::size_t elementFrame = 0x25;
inline constexpr std::size_t largeRecord = 0x8000;
inline constexpr std::size_t chunkLimit = 0x7fdf;
}  // namespace QueueSize

}  // namespace attrlog

namespace {

using Queue = CounterSource::CounterNamesQueue;
constexpr AttributeId queueId = CounterSource::counterNamesId;

// The bounds as they travel: the next index lies past the last element, in
// ring order while the indices wrap.
CounterSource::CounterNamesMetadata boundsOf(CounterSource const& source) {
  Queue const& queue = source.counterNames();
  return {queue.firstIndex(), queue.normalisedNextIndex()};
}

}  // namespace

void CounterSource::QorNboAttrLogSa::onCounterNamesMetadata() {
  writeFixed<CounterNamesMetadata>(counterNamesMetadataId, bitOf(counterNamesMetadataId),
                                   schema::CachedAttr::CounterSource_counterNamesMetadata,
                                   [this] { return boundsOf(*entity()); });
}

namespace {
// An element's index as the key of a note of its change.
std::string_view elementKey(U32 const& index) {
  return {reinterpret_cast<char const*>(&index), sizeof index};
}

// The whole queue is owed to the peer again, and this end's change of the
// element with it; a synchronisation under way is followed by another,
// since the change may lie behind its bookmark.
void oweQueue(CounterSource::QorNboAttrLogSa& sa, CounterSource::QorNboAttrLogSa::FlowOut& to,
              std::string_view key, Qor::NboAttrLog::Out& out) {
  attrlog::noteOwnMember(sa, queueId, key, false, out);
  to.qorDirtyBitSet0().set(CounterSource::QorNboAttrLogSa::bitOf(queueId), true);
  if (to.synchronising) to.resyncOwed = true;
}

// Whether the bounds leave out an element of the source that this end
// changed itself and the peer has not taken in.
bool leavesOutOwnElement(CounterSource::QorNboAttrLogSa& sa, CounterSource const& source,
                         CounterSource::CounterNamesMetadata const& bounds) {
  Demuxer* const demuxer = sa.demuxer();
  if (!demuxer || demuxer->ownMemberChangeCount() == 0) return false;
  U32 const span = bounds.nextIndex - bounds.firstIndex;
  for (auto const& record : source.counterNames()) {
    U32 const index = record->qor_index();
    if (U32(index - bounds.firstIndex) >= span &&
        attrlog::ownMemberPending(sa, true, queueId, elementKey(index)))
      return true;
  }
  return false;
}
}  // namespace

void CounterSource::QorNboAttrLogSa::onCounterNames(U32 index) {
  Queue::IteratorConst const it(&entity()->counterNames(), index);
  if (it && it->qor_index() == index)
    qorHandleCounterNamesSerializeSing(index, it->value(), false);
  else
    qorHandleCounterNamesSerializeSing(index, String8(), true);
}

bool CounterSource::QorNboAttrLogSa::qorHandleCounterNamesSerializeSing(U32 index, String8 value,
                                                                        bool deleted) {
  namespace Size = attrlog::QueueSize;
  Ptr<Out> out;
  if (std::optional<bool> const answer = attrlog::stopped(
          attrlog::writerGate(*this, queueId, schema::CachedAttr::CounterSource_counterNames,
                              attrlog::GateKind::element, out)))
    return *answer;
  attrlog::ApplyingCleared const cleared(*this);
  Ptr<FlowOut> const flowOut = flag(Flag::scheduled) ? nullptr : this->flowOut();
  std::size_t const record = deleted ? Size::deletionRecord : value.size() + Size::elementFrame;
  bool const room = Qor::NboAttrLog::ampleSpace + record <= out->freeBytes();
  bool const inFlowOut = flag(Flag::inFlowOut);
  // A value of the element that the peer's pieces are bringing is older
  // than this change, which goes to the peer: it is passed over once whole.
  // The change moves the queue's bounds too: older bounds of the peer's are
  // passed over as well.
  if (Demuxer* const demuxer = this->demuxer(); demuxer && !inFlowOut) {
    Ptr<FlowIn> const gathering = demuxer->flowIn(entityId());
    if (gathering && gathering->partial() && gathering->idx() == index) gathering->supersededHere();
    ownChangeIs(bitOf(counterNamesMetadataId), out->recordStreamOffset());
  }
  std::string_view const key = elementKey(index);
  auto const owe = [&](FlowOut& to) {
    oweQueue(*this, to, key, *out);
    return false;
  };
  // A record of a change of this end's own asks for an acknowledgement; the
  // note stands at the value's last piece, which completes it at the peer.
  Out::AskAcknowledgement ask(*out, false);
  auto const noteWritten = [&] {
    if (attrlog::noteOwnMember(*this, queueId, key, true, *out)) ask.asksIs(true);
  };
  auto const writeDeletion = [&] {
    noteWritten();
    attrlog::beginRecord(*out, entityId(), attrlog::deletionOf(queueId), 1, 0);
    out << index;
    attrlog::endRecord(*out);
    return true;
  };
  String8::IteratorConst at = value.begin();
  bool resumed = false;
  if (flowOut && !inFlowOut) {
    if (flowOut->holdsValueOf(queueId) && flowOut->valueIterKey() &&
        *flowOut->valueIterKey() == index) {
      // The element whose value is half sent changed: the peer drops the
      // half. A new value starts again from its first byte; a deletion
      // can't be sent in its place, so the whole queue is owed.
      flowOut->pendingAbortIs(queueId, true);
      flowOut->valueIterIs(std::nullopt);
      if (!deleted) {
        flowOut->valueIterIs(value.begin(), queueId);
        return false;
      }
      flowOut->valueIterKeyIs(std::nullopt);
      flowOut->outstandingKeysIs(0);
      flowOut->qorDataBitsIs(flowOut->qorDataBits() & ~Qor::DataBit::queueEndOwed);
      return owe(*flowOut);
    }
    if (!prepareImmediateTransmission(queueId, bool(flowOut->valueIter())) || !room ||
        record > Size::largeRecord)
      return owe(*flowOut);
  } else if (flowOut && inFlowOut) {
    if (deleted) return writeDeletion();
    if (flowOut->holdsValueOf(queueId)) {
      at = Qor::NboAttrLog::qorFlowOutValueDeq<String8::IteratorConst>(flowOut.ptr());
      resumed = at.position() != 0;
    }
  }
  if (deleted) {
    if (room || inFlowOut) return writeDeletion();
    if (FlowOutBase* const deferred = attrlog::deferralFlowOut(*this, queueId))
      return owe(static_cast<FlowOut&>(*deferred));
    return false;
  }
  auto const later = [&] {
    FlowOutBase* const deferred = attrlog::deferralFlowOut(*this, queueId);
    if (!deferred) return false;
    auto& own = static_cast<FlowOut&>(*deferred);
    owe(own);
    own.outstandingKeysIs(1);
    Qor::NboAttrLog::qorFlowOutValueEnq(&own, at);
    own.valueIterKeyIs(index);
    return false;
  };
  for (bool sent = resumed;; sent = true) {
    if (at.rest().empty() && sent) return true;
    if (flowOut) {
      if ((inFlowOut && !continueFlowOut()) ||
          std::min(out->maxMessageSize(), record) > out->freeBytes()) {
        Qor::NboAttrLog::qorFlowOutValueEnq(flowOut.ptr(), at);
        flowOut->valueIterKeyIs(index);
        // A change of this end's whose value is half sent is owed still:
        // the peer that applied the first pieces has not taken it in.
        if (Demuxer* const demuxer = this->demuxer(); demuxer && sent)
          demuxer->ownMemberChangeWrittenAt(entityId(), queueId, key, Demuxer::owedAt);
        return false;
      }
    } else if (sent || out->freeBytes() < Qor::NboAttrLog::ampleSpace) {
      return later();
    }
    noteWritten();
    // While the peer's synchronisation of the queue arrives, an element that
    // this end sends is spared by its end: the peer may take it in after its
    // walk passed the element's place, and its end can't speak for it.
    qorCounterNamesMarks_.unmark(elementKey(index));
    attrlog::beginRecord(*out, entityId(), queueId, 1, 0);
    out << index;
    std::size_t const limit = out->recordSizeLimit();
    out->recordSizeLimitIs(Size::chunkLimit);
    try {
      Ptr<Qor::Connection::Out> const pieces(out);
      pieces << at;
    } catch (...) {
      out->recordSizeLimitIs(limit);
      throw;
    }
    out->recordSizeLimitIs(limit);
    attrlog::endRecord(*out);
    if (at.rest().empty()) return true;
    // The rest of a value of this end's own is owed: its note stays.
    if (Demuxer* const demuxer = this->demuxer())
      demuxer->ownMemberChangeWrittenAt(entityId(), queueId, key, Demuxer::owedAt);
  }
}

bool CounterSource::QorNboAttrLogSa::qorHandleCounterNamesSerializeColl() {
  Ptr<Out> out;
  if (std::optional<bool> const answer = attrlog::stopped(
          attrlog::writerGate(*this, queueId, schema::CachedAttr::CounterSource_counterNames,
                              attrlog::GateKind::whole, out)))
    return *answer;
  Ptr<CounterSource> const source = notifier();
  Queue const& queue = source->counterNames();
  Ptr<FlowOut> const flowOut = this->flowOut();
  if (!flowOut) {
    for (Queue::IteratorConst it(&queue); it; it.advance())
      qorHandleCounterNamesSerializeSing(it->qor_index(), it->value(), false);
    return true;
  }
  auto const end = [&] {
    // A walk that nothing changed behind sent every element as it is now,
    // this end's own changes among them: its end carries those that are
    // deletions, and asks for an acknowledgement.
    Demuxer* const demuxer = this->demuxer();
    Out::AskAcknowledgement const ask(
        *out,
        demuxer && !flowOut->resyncOwed &&
            demuxer->ownMemberChangesWrittenAt(entityId(), queueId, out->recordStreamOffset()));
    sendTransactionMarker(queueId, AttrTransactionType::end, 0);
    flowOut->synchronising = false;
    return !std::exchange(flowOut->resyncOwed, false);
  };
  // A value that was cut off is finished first.
  if (flowOut->valueIterKey()) {
    U32 const key = *flowOut->valueIterKey();
    flowOut->valueIterKeyIs(std::nullopt);
    if (!qorHandleCounterNamesSerializeSing(key, String8(), false)) return false;
    bool const onlyThat = flowOut->outstandingKeys() == 1;
    flowOut->outstandingKeysIs(0);
    if (onlyThat) {
      if (!(flowOut->qorDataBits() & Qor::DataBit::queueEndOwed)) return true;
      flowOut->qorDataBitsIs(flowOut->qorDataBits() & ~Qor::DataBit::queueEndOwed);
      return end();
    }
  }
  Queue::IteratorConst it;
  if (auto const* bookmark = std::get_if<std::uint32_t>(&flowOut->bookmark())) {
    // Every element from the bookmark on is still owed: when the front has
    // moved past it, the walk goes on at the first element.
    if (QorCounterNames const* const at = queue.atOrAfter(*bookmark))
      it = Queue::IteratorConst(&queue, at->qor_index());
    flowOut->bookmarkDel();
  } else {
    sendTransactionMarker(queueId, AttrTransactionType::begin, 0);
    // A synchronisation from the first element carries every change made
    // before it, also those owed to one that it replaces.
    flowOut->synchronising = true;
    flowOut->resyncOwed = false;
    it = Queue::IteratorConst(&queue);
  }
  for (; it; it.advance()) {
    qorHandleCounterNamesSerializeSing(it->qor_index(), it->value(), false);
    bool const full = flowOut->outputFull();
    if (!full && continueFlowOut()) continue;
    if (!full) it.advance();
    if (it) {
      flowOut->bookmarkIs(std::uint32_t(it->qor_index()));
      return false;
    }
    if (flowOut->valueIterKey()) {
      flowOut->qorDataBitsIs(flowOut->qorDataBits() | Qor::DataBit::queueEndOwed);
      flowOut->outstandingKeysIs(1);
      return false;
    }
    return end();
  }
  if (flowOut->attrId() == queueId) return end();
  return true;
}

bool CounterSource::QorNboAttrLogSa::readRecord(AttributeId aid, Read& r) {
  if (aid == counterNamesMetadataId) {
    CounterNamesMetadata const bounds(r.in.ptr(), Qor::StreamBogon{});
    // Bounds of the peer's state that leave out an element of this end's
    // own that the peer has not taken in yet are older than it: they are
    // passed over, and the element brings this end's bounds there.
    if (!r.applying)
      onCounterNamesMetadata();
    else if (!(r.state && leavesOutOwnElement(*this, *entity(), bounds)) &&
             !supersededHere(r.state, counterNamesMetadataId, bitOf(counterNamesMetadataId),
                             r.peersOwn))
      entity()->counterNamesMetadataIs(bounds);
    return true;
  }
  if (aid == attrlog::deletionOf(queueId)) {
    U32 const index = r.in->nextU32();
    if (r.applying)
      entity()->counterNamesDel(index);
    else
      onCounterNames(index);
    return true;
  }
  if (aid != queueId) return false;
  Qor::ConnectionInSizeAnchor const limit(r.in, r.size);
  U32 const index = r.in->nextU32();
  if (auto* const entry = qorEntry()) entry->modeIs(1);
  if (!r.applying) {
    if (companion()) companion()->onCounterNames(index);
    return true;
  }
  // An element that the peer sent before it took in this end's own change
  // of it is passed over, as its first piece decides; a change made here
  // while its pieces arrive passes it over too.
  std::string_view const key = elementKey(index);
  FlowIn* const held = r.flowIn.ptr();
  bool const continued = held && held->idx() && *held->idx() == index;
  std::optional<FlowIn::StateValue> state;
  if (continued)
    state = held->stateValue();
  else if (r.state)
    state = FlowIn::StateValue{attrlog::ownMemberPending(*this, true, queueId, key),
                               nboAttrLogOut()->recordStreamOffset()};
  auto const apply = [&](String8::Iterator const& value) {
    // The first element of a synchronisation that came without bounds
    // stands at the source's front.
    if (std::exchange(qorCounterNamesRingOrderOwed_, false))
      const_cast<Queue&>(entity()->counterNames()).ringOrderFrom(index - Queue::halfRing);
    bool const passedOver =
        state && (state->passOver ||
                  demuxer()->ownMemberChangeSince(entityId(), queueId, key, state->since));
    if (!passedOver) entity()->counterNamesIs(index, String8(value));
    // Passed over or not, the element that stands here stays.
    Queue::IteratorConst const it(&entity()->counterNames(), index);
    if (it && it->qor_index() == index) {
      qorCounterNamesMarks_.unmark(key);
    } else if (passedOver) {
      // This end's deletion of the element is on its way, perhaps only as
      // the end of a synchronisation of the queue, which spares what the
      // peer sent meanwhile: the deletion goes again, with the next one.
      Ptr<FlowOut> to = flowOut();
      if (!to) to = Ptr<FlowOut>(static_cast<FlowOut*>(attrlog::deferralFlowOut(*this, queueId)));
      if (to) oweQueue(*this, *to, key, *nboAttrLogOut());
    }
  };
  Ptr<Qor::Connection::In> const pieces(r.in);
  if (continued) {
    String8::Iterator& partial =
        Qor::NboAttrLog::qorFlowInIterator<String8::Iterator>(held, queueId, false);
    if (r.in->remaining() != 0) pieces >> partial;
    if (!partial.complete()) return true;
    apply(partial);
    Qor::NboAttrLog::qorFlowInIteratorDel<String8::Iterator>(held);
    held->idxIs(std::nullopt);
    demuxer()->flowInDel(entityId());
    return true;
  }
  String8::Iterator fresh;
  // A record that carries no piece holds the empty text.
  if (r.in->remaining() == 0) {
    apply(fresh);
    return true;
  }
  pieces >> fresh;
  if (fresh.complete()) {
    apply(fresh);
    return true;
  }
  Ptr<Demuxer> const demuxer = streamDemuxer();
  if (!demuxer) Qor::throwRangeException("an element in pieces needs a link to gather it on");
  Ptr<FlowIn> const flowIn = demuxer->flowInIs(entityId());
  // The first of several pieces for another index while one is held.
  if (flowIn->partial())
    throw Qor::BadInputException(Qor::format("element %u begins while element %u is half received",
                                             index, flowIn->idx().value_or(0)));
  flowIn->idxIs(index);
  Qor::NboAttrLog::qorFlowInIteratorIs(flowIn.ptr(), queueId, fresh);
  flowIn->stateValue() = state;
  return true;
}

void CounterSource::QorNboAttrLogSa::unwrap(AttributeId&, Read&) {}

void CounterSource::QorNboAttrLogSa::handleAttrTransaction(AttributeId aid,
                                                           Qor::AttrTransactionType type,
                                                           std::uint32_t n) {
  attrlog::transactionFlowIn(*this, aid, type);
  if (aid == queueId) {
    qorCounterNamesRingOrderOwed_ = false;
    Ptr<Demuxer> const demuxer = streamDemuxer();
    Ptr<FlowIn> const flowIn = demuxer ? demuxer->flowIn(entityId()) : nullptr;
    if (flowIn && type == AttrTransactionType::abort) {
      Qor::NboAttrLog::qorFlowInIteratorDel<String8::Iterator>(flowIn.ptr());
      flowIn->idxIs(std::nullopt);
      demuxer->flowInDel(entityId());
    } else {
      Ptr<CounterSource> const source = notifier();
      // An element that this end changed itself, and the peer had not taken
      // in when it wrote the marker, is neither marked nor swept: the change
      // is on its way, and what the peer sends of it is older. The peer's
      // acknowledgement says so for a queue of this end's own too.
      // An element whose value this end's walk holds back for room is on its
      // way, as much as one whose first pieces went, which the end spares.
      Ptr<FlowOut> const walking = flowOut();
      auto const sending = [&](Queue::IteratorConst const& it) {
        return walking && walking->valueIterKey() == it->qor_index();
      };
      auto const own = [&](Queue::IteratorConst const& it) {
        U32 const at = it->qor_index();
        return attrlog::ownMemberPending(*this, true, queueId, elementKey(at));
      };
      attrlog::sweep<Queue, Queue::IteratorConst>(
          *this, source->counterNames(), type,
          [&](Queue::IteratorConst const& it) {
            if (!own(it)) qorCounterNamesMarks_.markIs(elementKey(it->qor_index()));
          },
          [&](Queue::IteratorConst const& it) {
            return qorCounterNamesMarks_.marked(elementKey(it->qor_index())) && !own(it) &&
                   !sending(it);
          },
          [&](Queue::IteratorConst const& it) { source->counterNamesDel(it->qor_index()); });
      // The copy's own elements go before the source's first index or after
      // it, whichever is nearer round the ring, so that the source's
      // elements are placed among them in the source's order rather than
      // after the last of them, all the way round the ring. The source's
      // walk sends its front first, so the order is owed until the
      // synchronisation's first element arrives; bounds received earlier may
      // be out of date by then.
      if (type == AttrTransactionType::begin) qorCounterNamesRingOrderOwed_ = true;
      if (type != AttrTransactionType::begin) qorCounterNamesMarks_.clear();
    }
  }
  SaBase::handleAttrTransaction(aid, type, n);
}

// ---------------------------------------------------------------- type objects

#define EVENT_SA_CHILD_MATCH(C, ID, field, Cap, M, K)                                             \
  if (attribute && attribute->name() == Name(#field)) {                                           \
    Ptr<M> const child(dynamic_cast<M*>(member.ptr()));                                           \
    Ptr<C> const owner(child ? dynamic_cast<C*>(child->parent().ptr()) : nullptr);                \
    if (!owner) Qor::throwRangeException("a child adapter needs a member of a " #C);              \
    Ptr<C::QorNboAttrLogSa> const sa =                                                            \
        Qor::ptrCast<C::QorNboAttrLogSa>(owner->qorNboAttrLogSa(Qor::Entity::OutPtr(out)));       \
    if (!sa) Qor::throwRangeException("the owner is not streamed on this output");                \
    sa->field##NboAttrLogAdapterIs(sa->flags() & Flag::notificationBitMask & ~Flag::notPassedOnA, \
                                   child, 1, sa->nboAttrLogOut(), sa->msgChannelEntry());         \
    return;                                                                                       \
  }

#define EVENT_SA_DEFINE_TYPE(C)                                                                \
  template <>                                                                                  \
  Ptr<Qor::Entity> EntityType<C>::newEntity(Ptr<Qor::NboAttrLog::In> const& in, std::uint32_t, \
                                            unsigned int, Qor::PtrInterface*) const {          \
    return attrlog::newFromInput<C>(*in);                                                      \
  }                                                                                            \
  template <>                                                                                  \
  void EntityType<C>::childAttrLogIs(Ptr<Qor::QorAttr const> const& attribute,                 \
                                     Ptr<Qor::PtrInterface> const& member,                     \
                                     Ptr<Qor::NboAttrLog::Out> const& out) const {             \
    EVENT_OWNED_##C(EVENT_SA_CHILD_MATCH) if (QorType const* const base = this->base())        \
        base->childAttrLogIs(attribute, member, out);                                          \
  }
EVENT_ENTITY_CLASSES(EVENT_SA_DEFINE_TYPE)

}  // namespace Event
