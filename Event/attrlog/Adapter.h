// What every stream adapter of the package shares: its companion, its
// lifecycle, the writers' gate, the readers' frame and the resumable output.
//
// A class's adapter (Trigger::QorNboAttrLogSa and its like, Adapters.h) is
// Adapter<C, Self> plus the members that its rows in Event.def spell: one
// writer per attribute, one set of operations per collection, a table of the
// steps of its resumable output and a switch of the records it reads. The
// algorithms are here, once; the parts that depend on no class are compiled
// once in Gate.cpp.
//
// Ownership: the adapter owns its companion, which stands at the head of the
// entity's notifiee list and knows the adapter by a plain pointer that the
// adapter clears when it goes. A weak adapter holds no count on its entity.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>

#include "Event/Event.def"
#include "Event/model/Config.h"
#include "Event/model/CounterPluginStatus.h"
#include "Event/model/CounterSource.h"
#include "Event/model/Enumerations.h"
#include "Event/model/EventConfig.h"
#include "Event/model/EventMgrPlugin.h"
#include "Event/model/EventStatus.h"
#include "Event/model/Plugins.h"
#include "Event/model/Status.h"
#include "Event/model/Trigger.h"
#include "Event/schema/AttrCache.h"
#include "Qor/attrlog/Demuxer.h"
#include "Qor/attrlog/Flags.h"
#include "Qor/attrlog/FlowOut.h"
#include "Qor/attrlog/In.h"
#include "Qor/attrlog/Out.h"
#include "Qor/attrlog/StreamAdapter.h"
#include "Qor/reflect/Type.h"

namespace Event::attrlog {

namespace Flag = Qor::Flag;
namespace AttrId = Qor::AttrId;
using Qor::Ptr;
using Out = Qor::NboAttrLog::Out;
using In = Qor::NboAttrLog::In;
using FlowOutBase = Qor::NboAttrLog::FlowOut;
using FlowIn = Qor::NboAttrLog::FlowIn;
using Demuxer = Qor::NboAttrLog::Demuxer;
using SaBase = Qor::Entity::QorNboAttrLogSa;
using Qor::AttrTransactionType;
using Qor::EntityId;
using Qor::SyncMode;

// The id that deletes a member of collection `id`.
constexpr AttributeId deletionOf(AttributeId id) noexcept { return AttributeId(-std::int32_t(id)); }

// ---------------------------------------------------------------- values

// How a value of a model type travels: its writer, its reader and the header
// of a change record that carries it alone.
template <class T>
struct Wire;

template <>
struct Wire<bool> {
  static constexpr std::uint8_t variableLength = 0;
  static constexpr std::uint32_t size = 1;
  static void put(Ptr<Out> const& out, bool value) { out << value; }
  static bool get(In& in, Demuxer*) { return in.nextbool(); }
};
template <>
struct Wire<U32> {
  static constexpr std::uint8_t variableLength = 0;
  static constexpr std::uint32_t size = 4;
  static void put(Ptr<Out> const& out, U32 value) { out << value; }
  static U32 get(In& in, Demuxer*) { return in.nextU32(); }
};
template <>
struct Wire<Seconds> {
  static constexpr std::uint8_t variableLength = 1;
  static constexpr std::uint32_t size = 0;
  static void put(Ptr<Out> const& out, Seconds const& value) { out << value; }
  static Seconds get(In& in, Demuxer*) { return in.nextSeconds(); }
};
template <>
struct Wire<String8> {
  static constexpr std::uint8_t variableLength = 1;
  static constexpr std::uint32_t size = 0;
  static void put(Ptr<Out> const& out, String8 const& value) { out << value; }
  static String8 get(In& in, Demuxer*) { return in.nextString(); }
};
template <>
struct Wire<Name> {
  static constexpr std::uint8_t variableLength = 1;
  static constexpr std::uint32_t size = 0;
  static void put(Ptr<Out> const& out, Name const& value) { out << String8(value); }
  static Name get(In& in, Demuxer*) { return Name(in.nextString()); }
};

// An enumeration travels as its number. A received number that names no
// enumerator is kept as it is, as the model keeps any number, and counted on
// the demultiplexer when there is one.
template <class E>
E enumerationOf(unsigned int number);
#define EVENT_ENUMERATION_OF(Enum)                       \
  template <>                                            \
  inline Enum enumerationOf<Enum>(unsigned int number) { \
    return Enum##Instance(number);                       \
  }
EVENT_ENUMERATIONS(EVENT_ENUMERATION_OF)
#undef EVENT_ENUMERATION_OF

template <class E>
requires std::is_enum_v<E>
struct Wire<E> {
  static constexpr std::uint8_t variableLength = 1;
  static constexpr std::uint32_t size = 0;
  static void put(Ptr<Out> const& out, E value) { out << int(U32(value)); }
  static E get(In& in, Demuxer* counting) {
    U32 const number = in.nextU32();
    try {
      Qor::Expect const guard(Qor::ExpectId::enumConversion);
      return enumerationOf<E>(number);
    } catch (Qor::RangeException const&) {
      if (counting) counting->unknownEnumsInc(1);
      return E(number);
    }
  }
};

// ---------------------------------------------------------------- records

// A record's header and token 1; endRecord writes token 3.
void beginRecord(Out& out, EntityId const& id, AttributeId aid, std::uint8_t variableLength,
                 std::uint32_t size, std::uint32_t creation = 0);
void endRecord(Out& out);

// The descriptor that a class's read-only error names.
inline Ptr<Qor::QorAttr const> descriptorOf(schema::CachedAttr entry) {
  return Ptr<Qor::QorAttr const>(schema::attrDescriptor(entry));
}

// Raises the failure of an adapter that is used after its weak entity went.
[[noreturn]] void refuseEntityGone();

// Whether an entity under a root that this end follows carries an id of this
// end's own set on the link: this end announced it, and what the publisher
// sends of it again can only lag behind what this end sent. A
// synchronisation marks nothing of it; what the publisher deletes comes as
// a deletion record.
inline bool announcedHere(Demuxer const* demuxer, Qor::Entity const& entity, EntityId const& id) {
  return demuxer && demuxer->isOwnId(id) && demuxer->follows(entity);
}
// The same of an adapter's own entity: all that it writes of the entity is
// this end's own change.
inline bool ownEntity(SaBase const& sa) {
  Qor::Entity const* const entity = sa.qorNotifierEntity();
  return entity && announcedHere(sa.demuxer(), *entity, sa.entityId());
}

// ---------------------------------------------------------------- the writers' gate

enum class GateKind : std::uint8_t {
  change,   // a change writer: an applied record is used up, not written back
  element,  // a writer of plug-in references or counter names: as a change writer
  member,   // a member writer of an owning collection: an applied record binds
  whole,    // a whole-collection writer: flag `applying` is left as it is
};
enum class Gate : std::uint8_t {
  keep,     // nothing to do; flag `applying` keeps its state
  dropped,  // nothing to write; flag `applying` is cleared (change, member) or kept (whole)
  bind,     // a member writer applying a record binds the member's child
  proceed,  // write or defer; `out` holds the output
};
// Runs steps of every writer: a received sync mode, the input handling the
// attribute, the flags that silence writers, no output, a read-only proxy
// (which raises the read-only error naming the descriptor).
Gate writerGate(SaBase& adapter, AttributeId aid, schema::CachedAttr descriptor, GateKind kind,
                Ptr<Out>& out);
// The answer of a writer that tells whether it is done, when the gate stops
// it: a kept change is not done, one with nothing to write is. Null when the
// writer goes on.
inline std::optional<bool> stopped(Gate gate) noexcept {
  if (gate == Gate::proceed) return std::nullopt;
  return gate != Gate::keep;
}

// Whether the change goes out now; otherwise which flow-out to mark. In
// immediate mode `mark` is the adapter's flow-out and `owes` whether the
// change still waits (false: it goes out now and leaves the flow-out's dirty
// state); in scheduled mode a deferred change asks for a flow-out first.
struct Decision {
  bool now;
  FlowOutBase* mark;
  bool owes;
};
// The member rule asks prepareImmediateTransmission(aid, false) and then
// wants room; a scalar asks it with the negation of the room it has.
Decision decide(SaBase& adapter, Out& out, AttributeId aid, bool memberRule);
// Gives the adapter a flow-out that owes nothing yet, unless it has one, and
// stands it at `aid`; null when the layer gives none.
FlowOutBase* deferralFlowOut(SaBase& adapter, AttributeId aid);

// Clears flag `applying` on every way out of a writer.
class ApplyingCleared {
 public:
  explicit ApplyingCleared(SaBase& adapter) noexcept : adapter_(adapter) {}
  ~ApplyingCleared() { adapter_.flagIs(Flag::applying, false); }
  ApplyingCleared(ApplyingCleared const&) = delete;
  ApplyingCleared& operator=(ApplyingCleared const&) = delete;

 private:
  SaBase& adapter_;
};

// Sets flag `applying` for a scope, and clears it again.
class Applying {
 public:
  explicit Applying(SaBase& adapter) noexcept : adapter_(adapter) {
    adapter.flagIs(Flag::applying, true);
  }
  ~Applying() { adapter_.flagIs(Flag::applying, false); }
  Applying(Applying const&) = delete;
  Applying& operator=(Applying const&) = delete;

 private:
  SaBase& adapter_;
};

// ---------------------------------------------------------------- flow-outs

// The dirty word of a flow-out: one bit per attribute, or has-synced bits.
// The members or elements that the peer's full synchronisation of a
// collection marked on one link, by key, until its end: each link keeps its
// own, as two synchronisations of one collection may arrive at an end on two
// links at once. Held only while one is under way.
class WalkMarks {
 public:
  void markIs(std::string_view key) {
    if (!keys_) keys_ = std::make_unique<std::set<std::string, std::less<>>>();
    keys_->emplace(key);
  }
  void unmark(std::string_view key) {
    if (!keys_) return;
    if (auto const it = keys_->find(key); it != keys_->end()) keys_->erase(it);
  }
  bool marked(std::string_view key) const { return keys_ && keys_->contains(key); }
  void clear() noexcept { keys_.reset(); }

 private:
  std::unique_ptr<std::set<std::string, std::less<>>> keys_;
};

struct QorDirtyBitSet0 {
  std::uint32_t bits = 0;
  bool test(std::uint32_t bit) const noexcept { return (bits & bit) != 0; }
  void set(std::uint32_t bit, bool value) noexcept { bits = value ? bits | bit : bits & ~bit; }
};

// A record of a per-key dirty map: a counted copy of the key and a bool.
template <class Key>
class DirtyRecord : public Qor::PtrInterface {
 public:
  DirtyRecord(Key key, bool value) : key_(std::move(key)), value_(value) {}
  Key const& fwkKey() const noexcept { return key_; }
  bool value() const noexcept { return value_; }
  void valueIs(bool value) noexcept { value_ = value; }
  Ptr<DirtyRecord> const& fwkHmNext() const noexcept { return next_; }

 private:
  template <class, class, class>
  friend class Qor::HashMap;
  template <class, class>
  friend class Qor::HashMapVTable;
  void fwkHmNextIs(Ptr<DirtyRecord> next) noexcept { next_ = std::move(next); }
  Key key_;
  bool value_;
  Ptr<DirtyRecord> next_;
};
template <class Key>
using DirtyMap = Qor::HashMap<DirtyRecord<Key>, Key, DirtyRecord<Key>>;

template <class Key>
Ptr<DirtyRecord<Key>> dirtyNew(DirtyMap<Key>& map, Key const& key, bool value) {
  auto record = Qor::makePtr<DirtyRecord<Key>>(key, value);
  map.insert(record.ptr());
  return record;
}
template <class Key>
void dirtyIs(DirtyMap<Key>& map, Key const& key, bool value) {
  if (DirtyRecord<Key>* const record = map[key])
    record->valueIs(value);
  else
    dirtyNew(map, key, value);
}
template <class Key>
bool dirtyDel(DirtyMap<Key>& map, typename DirtyMap<Key>::Iterator& it) {
  Ptr<DirtyRecord<Key>> const record(it.record());
  if (!record || map[record->fwkKey()] != record.ptr()) return false;
  map.remove(record.ptr());
  return record->value();
}
template <class Key>
bool dirtyDel(DirtyMap<Key>& map, Key const& key) {
  Ptr<DirtyRecord<Key>> const record(map[key]);
  if (!record) return false;
  map.remove(record.ptr());
  return record->value();
}

// The flow-out of every class: the layer's, with the dirty word. What a
// class owes beside it, and how a start id marks it, are its own
// (Self::owes, Self::markAtStart).
template <class Self>
class FlowOutOf : public FlowOutBase {
 public:
  FlowOutOf(Ptr<Out> const& out, Ptr<Qor::StreamAdapter> const& adapter,
            Qor::ConnectDesc const& desc, bool flag, AttributeId startId)
      : FlowOutBase(out, adapter, desc, flag, startId) {
    Self::markAtStart(dirty_, startId, adapter.ptr());
  }
  QorDirtyBitSet0& qorDirtyBitSet0() noexcept { return dirty_; }
  QorDirtyBitSet0 const& qorDirtyBitSet0() const noexcept { return dirty_; }
  bool hasDirtyAttributes() const override {
    return FlowOutBase::hasDirtyAttributes() ||
           Self::owes(static_cast<typename Self::FlowOut const&>(*this));
  }

 private:
  QorDirtyBitSet0 dirty_;
};

// Whether a start id owes the attribute `id` (both unsigned).
constexpr bool owedFrom(AttributeId startId, AttributeId id) noexcept { return startId <= id; }

// ---------------------------------------------------------------- the resumable output

// One step of a class's resumable output, in attribute-id order.
enum class StepKind : std::uint8_t { fixed, string, collection, queue };
template <class Self>
struct Step {
  using Kind = StepKind;
  AttributeId id;
  Kind kind;
  std::uint32_t bit;          // the dirty bit (fixed, string, queue)
  void (Self::*write)();      // fixed
  bool (Self::*serialize)();  // string, collection, queue: true when done
};

// ---------------------------------------------------------------- the companion

template <class C, class A>
class Companion : public C::Notifiee {
 public:
  Companion(Ptr<C> const& entity, Ptr<A> const& adapter) : adapter_(adapter.ptr()) {
    this->isRegisteredNotifieeIs(true);
    this->notifierIs(entity);
    this->isWeakReferenceIs(true);
  }
  ~Companion() override = default;

  // The adapter this companion serves; null once it is gone.
  Ptr<Qor::PtrInterface> qorReactor() const override { return Ptr<Qor::PtrInterface>(adapter_); }
  Qor::PtrInterface* qorRawReactor() const override { return adapter_; }
  Ptr<A> qorReactorAdapter() const { return Ptr<A>(adapter_); }
  void qorReactorAdapterIs(Ptr<A> const& adapter) noexcept {
    if (adapter_ != adapter.ptr()) adapter_ = adapter.ptr();
  }
  bool isStreamAdapter() const override { return true; }

  void hasNotificationActiveIs(bool active) override {
    if (active == this->hasNotificationActive()) return;
    if (active) {
      Qor::PtrInterface::NotifieeConst::hasNotificationActiveIs(true);
    } else {
      Qor::PtrInterface::NotifieeConst::hasNotificationActiveIs(false);
    }
    if (adapter_ && !this->qorMarkedForDeletion()) adapter_->hasNotificationActiveIs(active);
  }
  virtual void qorDoZombieReactors(bool marked) {
    if (marked == this->qorMarkedForDeletion()) return;
    if (this->notifier()) hasNotificationActiveIs(!marked);
    this->qorMarkedForDeletionIs(marked);
  }
  void onZeroReferences() override {
    if (adapter_) adapter_->SaBase::onZeroReferences();
    hasNotificationActiveIs(false);
  }
  void onNotificationException(AttributeId id) override {
    if (adapter_) adapter_->SaBase::onNotificationException(id);
  }
  void onIsNondestructing() override {
    if (adapter_) adapter_->onIsNondestructing();
  }

 protected:
  A* adapter_;
};

// ---------------------------------------------------------------- the adapter

// A reader's view of one record.
struct Read {
  Ptr<In> in;
  std::uint32_t size;
  bool applying;  // reverse-log mode: the record is applied to the entity
  Ptr<FlowIn> flowIn;
  std::uint32_t valueEnd = 0;  // of a length-prefixed wrapper, counted from `start`
  std::size_t start = 0;       // the read position where the record began
  bool state = false;          // the record carries the peer's state (Wire::stateBit)
  bool peersOwn = false;       // and a change of the peer's own (Wire::askBit)
};

template <class C, class Self>
class Adapter : public SaBase {
 public:
  using Entity = C;
  using Notifiee = typename C::Notifiee;

  Adapter(Qor::Flag::Word flags, unsigned int n, Ptr<Out> const& out, Qor::PtrInterface* entry);
  ~Adapter() override;

  Ptr<C> notifier() const {
    return Ptr<C>(static_cast<C*>(Qor::PtrInterface::NotifieeConst::notifier()));
  }
  // The entity that the adapter writes and applies records to; an adapter
  // whose weak entity is gone raises rather than hand out null.
  C* entity() const {
    if (C* const held = static_cast<C*>(Qor::PtrInterface::NotifieeConst::notifier())) return held;
    refuseEntityGone();
  }
  Qor::Entity* qorNotifierEntity() const override {
    return static_cast<C*>(Qor::PtrInterface::NotifieeConst::notifier());
  }
  // The companion, as the class's own.
  template <class S = Self>
  Ptr<typename S::QorNboAttrLogSaAdapter_> companion() const {
    return Ptr<typename S::QorNboAttrLogSaAdapter_>(
        static_cast<typename S::QorNboAttrLogSaAdapter_*>(companion_.ptr()));
  }

  void hasNotificationActiveIs(bool active) override;
  void qorDoZombieReactors(bool marked) override;
  void notifierIs(Ptr<Qor::PtrInterface const> const& entity) override;

  // The flow-out, as the class's own; null when none.
  template <class S = Self>
  Ptr<typename S::FlowOut> flowOut() const {
    return Ptr<typename S::FlowOut>(static_cast<typename S::FlowOut*>(SaBase::flowOut().ptr()));
  }
  Ptr<FlowOutBase> flowOutIs(Ptr<Out> const& out, Qor::ConnectDesc const& desc, bool flag,
                             AttributeId startId) override;

  AttributeId handleAttrFlowOut(AttributeId aid) override;
  void handleAttrDeserialization(AttributeId aid, Qor::DeserializationOptions options,
                                 std::uint32_t size, Ptr<In> const& in) override;
  void doSerializeOrphan() override;
  void syncModeIs(SyncMode mode) override;

  // The writer of isNondestructing, which every class has.
  virtual void onIsNondestructing();

  // Whether a value of the attribute that a record of the peer's state
  // brings is passed over: this end changed the attribute itself, and the
  // peer may not have applied that change when it wrote the record (it will
  // apply it later). The change is owed to the peer again all the same, so
  // that both ends end with this end's value.
  // `peersOwn`: the record carries a change of the peer's own, which holds
  // over what an announcement of this end's carries.
  bool supersededHere(bool state, AttributeId aid, std::uint32_t bit, bool peersOwn = false);

 protected:
  Qor::Entity* qorNotifierOf(Qor::PtrInterface const* candidate) const override {
    return const_cast<C*>(dynamic_cast<C const*>(candidate));
  }
  Self& self() noexcept { return static_cast<Self&>(*this); }
  // The last step of every class's constructor: the adapter, whole now, gets
  // its companion and its entity; the owners of collections open or close a
  // synchronisation made while a record is applied.
  void constructed(Ptr<C> const& entity);

  // A fixed-size change writer.
  template <class T, class Get>
  void writeFixed(AttributeId aid, std::uint32_t bit, schema::CachedAttr descriptor, Get&& get);

  // The readers of one record kind.
  template <class T, class Set>
  void readFixed(AttributeId aid, std::uint32_t bit, Read& r, Set&& set, void (Self::*reply)());
  template <class Set>
  void readString(AttributeId aid, std::uint32_t bit, Read& r, Set&& set, void (Self::*reply)());
  void readSyncMode(Read& r);
  // Whether this end's flow-out still owes the attribute; and owing it.
  bool owes(AttributeId aid, std::uint32_t bit) const;
  void oweAgain(AttributeId aid, std::uint32_t bit);

  // The owners' step of construction and sync mode: a begin (sync mode 2)
  // or an end of every collection while a record is applied.
  void syncCollections();

 private:
  Ptr<Companion<C, Self>> companion_;
};

}  // namespace Event::attrlog
