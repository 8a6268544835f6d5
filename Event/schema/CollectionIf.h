// Generic access to the collections of the entities, and to the attributes that
// the same hook serves: Config's constants and the plug-in's status and calls.
//
// Each collection row of the model file becomes a Row<C, id> (Collections.cpp).
// The templates here tell its kind from the container that it answers: a
// LinkQueue is the counter-name queue, a map whose records are its members
// owns them, and a map of records that refer to their members only holds them.
//
// Every check of a request comes before the model operation: a refused request
// changes nothing and notifies nobody. A request that needs the entity, on an
// interface that wraps none, is refused once its arguments have passed.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "Event/schema/Arguments.h"
#include "Event/schema/EntityIf.h"
#include "Qor/core/LinkQueue.h"

namespace Event::schema {

using IfPtr = Qor::Ptr<GenericIf>;
using KeyPtr = Qor::Ptr<GenericIf const>;

// A collection row: Owner, Member, Items (the container), text (its name),
// add (the owner's add), items(owner), del(owner, key), and for the queue
// enq(owner, value) and deq(owner).
template <class C, AttributeId id>
struct Row;

// The names of a class's keys and scalars, in row order: the arguments with
// which an owner makes a member that takes its settings, and the name of the
// key, which is the entity name where the class has no key row.
template <class C>
struct Settings;

// The key of the queue's records, as the records name it.
inline constexpr char const* queueIndexName = "qor_index";

template <class Items>
struct Kind;
template <class Rec, class K, class V>
struct Kind<Qor::HashMap<Rec, K, V>> {
  static constexpr bool isQueue = false;
  static constexpr bool owns = std::is_same_v<Rec, V>;
  using Key = K;
  using Value = V;
};
template <class Rec, class I, class V>
struct Kind<Qor::LinkQueue<Rec, I, V>> {
  static constexpr bool isQueue = true;
  using Key = I;
  using Value = V;
};

template <class Row>
using KeyOf = typename Kind<typename Row::Items>::Key;

// The name of a collection's key in its failures.
template <class Row>
constexpr char const* keyName() {
  if constexpr (Kind<typename Row::Items>::isQueue)
    return queueIndexName;
  else
    return Settings<typename Row::Member>::keys[0];
}

// The entity that a request works on, which it needs from here on.
template <class C>
C& entityOf(C* entity) {
  if (!entity) throwNoEntity(C::_fwkType());
  return *entity;
}

inline IfPtr interfaceOn(Qor::PtrInterface* object, bool isConst) {
  return Qor::QorType::genericIf(object, isConst);
}

// The argument names of an add that takes the member's key alone, or all its
// settings.
template <class Row>
constexpr auto addNames() {
  using Add = Signature<std::remove_const_t<decltype(Row::add)>>;
  using S = Settings<typename Row::Member>;
  if constexpr (Add::arity == 1) {
    return std::array<char const*, 1>{S::keys[0]};
  } else {
    static_assert(Add::arity == S::names.size(), "an add takes every setting of its member");
    return S::names;
  }
}

// ---------------------------------------------------------------- maps

template <class Row>
IfPtr addOp(GenericIf const& self, typename Row::Owner* owner, IfPtr const& value) {
  using Add = Signature<std::remove_const_t<decltype(Row::add)>>;
  using Parameters = typename Add::Parameters;
  if constexpr (Kind<typename Row::Items>::owns) {
    Parameters const arguments =
        Arguments<Parameters>::read(value.ptr(), Row::text, addNames<Row>());
    auto& entity = entityOf(owner);
    auto const made = std::apply(
        [&entity](auto const&... argument) { return (entity.*Row::add)(argument...); }, arguments);
    return interfaceOn(made.ptr(), self.isConst());
  } else {
    // A held member is given as itself; a null one is the model's to refuse.
    static_assert(Add::arity == 1, "a held member is added alone");
    auto const member = argumentOf<std::tuple_element_t<0, Parameters>>(value.ptr(), Row::text);
    (entityOf(owner).*Row::add)(member);
    return nullptr;
  }
}

template <class Row>
IfPtr mapOp(GenericIf const& self, typename Row::Owner* owner, AttributeOp const& op,
            KeyPtr const& key, IfPtr const& value) {
  using Items = typename Row::Items;
  using Key = KeyOf<Row>;
  bool const isConst = self.isConst();
  switch (op.operationId) {
    case Op::get: {
      Key const wanted = argumentOf<Key>(key.ptr(), keyName<Row>());
      return interfaceOn(Items::valueOf(Row::items(entityOf(owner))[wanted]), isConst);
    }
    case Op::count:
      return wrap(U32(Row::items(entityOf(owner)).count()), isConst);
    case Op::version:
      return wrap(U32(Row::items(entityOf(owner)).version()), isConst);
    case Op::contains: {
      Key const wanted = argumentOf<Key>(key.ptr(), keyName<Row>());
      return wrap(Row::items(entityOf(owner))[wanted] != nullptr, isConst);
    }
    case Op::set:
      if (key) GenericIf::throwBadIndexAttrException(Row::text);
      return addOp<Row>(self, owner, value);
    case Op::del: {
      Key const wanted = argumentOf<Key>(key.ptr(), keyName<Row>());
      auto const removed = Row::del(entityOf(owner), wanted);
      return interfaceOn(removed.ptr(), isConst);
    }
    default:
      GenericIf::throwOpNotSupportedException(Row::text, op.operationId, false);
  }
}

// ---------------------------------------------------------------- the queue

template <class Row>
IfPtr queueOp(GenericIf const& self, typename Row::Owner* owner, AttributeOp const& op,
              KeyPtr const& key, IfPtr const& value) {
  using Index = KeyOf<Row>;
  using Value = typename Kind<typename Row::Items>::Value;
  bool const isConst = self.isConst();
  switch (op.operationId) {
    case Op::get: {
      Index const index = argumentOf<Index>(key.ptr(), queueIndexName);
      auto const* const record = Row::items(entityOf(owner)).find(index);
      return wrap(record ? record->value() : Value(), isConst);
    }
    case Op::count:
      return wrap(U32(Row::items(entityOf(owner)).count()), isConst);
    case Op::version:
      return wrap(U32(Row::items(entityOf(owner)).version()), isConst);
    case Op::contains: {
      Index const index = argumentOf<Index>(key.ptr(), queueIndexName);
      return wrap(Row::items(entityOf(owner)).find(index) != nullptr, isConst);
    }
    case Op::set: {
      Index const index = argumentOf<Index>(key.ptr(), queueIndexName);
      Value const text = argumentOf<Value>(value.ptr(), Row::text);
      (entityOf(owner).*Row::add)(index, text);
      return nullptr;
    }
    case Op::del: {
      Index const index = argumentOf<Index>(key.ptr(), queueIndexName);
      return wrap(Row::del(entityOf(owner), index), isConst);
    }
    case Op::enqueue:
      Row::enq(entityOf(owner), argumentOf<Value>(value.ptr(), Row::text));
      return nullptr;
    case Op::dequeue:
      return wrap(Row::deq(entityOf(owner)), isConst);
    default:
      GenericIf::throwOpNotSupportedException(Row::text, op.operationId, false);
  }
}

template <class Row>
IfPtr collectionOp(GenericIf const& self, typename Row::Owner* owner, AttributeOp const& op,
                   KeyPtr const& key, IfPtr const& value) {
  if constexpr (Kind<typename Row::Items>::isQueue)
    return queueOp<Row>(self, owner, op, key, value);
  else
    return mapOp<Row>(self, owner, op, key, value);
}

// ---------------------------------------------------------------- other attributes

// A constant of the class: answered without the entity, and only read.
template <class T>
IfPtr constantOp(GenericIf const& self, AttributeOp const& op, KeyPtr const& key, char const* name,
                 T (*read)()) {
  if (key) GenericIf::throwBadIndexAttrException(name);
  if (op.operationId != Op::get)
    GenericIf::throwOpNotSupportedException(name, op.operationId, false);
  T const copy = read();
  return wrap(copy, self.isConst());
}

// A reference to another entity, set at construction: only read.
template <class C, class T>
IfPtr referenceOp(GenericIf const& self, C* entity, AttributeOp const& op, KeyPtr const& key,
                  char const* name, Qor::Ptr<T> const& (C::*read)() const noexcept) {
  if (key) GenericIf::throwBadIndexAttrException(name);
  if (op.operationId != Op::get)
    GenericIf::throwOpNotSupportedException(name, op.operationId, false);
  return interfaceOn((entityOf(entity).*read)().ptr(), self.isConst());
}

// A call of one of the entity's operations: a get whose key is the argument
// list. It reads, so a const interface serves it too.
template <class C, class... P>
IfPtr callOp(C* entity, AttributeOp const& op, KeyPtr const& arguments, char const* name,
             void (C::*call)(P...), std::array<char const*, sizeof...(P)> const& names) {
  using Parameters = typename Signature<void (C::*)(P...)>::Parameters;
  if (op.operationId != Op::get)
    GenericIf::throwOpNotSupportedException(name, op.operationId, false);
  Parameters const values = Arguments<Parameters>::read(arguments.ptr(), name, names);
  C& callee = entityOf(entity);
  std::apply([&](auto const&... value) { (callee.*call)(value...); }, values);
  return nullptr;
}

// A new entity made by its factory from an argument list; the interface on it
// is writable and holds the only reference.
template <class C, class... P>
IfPtr listConstructor(KeyPtr const& arguments, Qor::Ptr<C> (*factory)(P...),
                      std::array<char const*, sizeof...(P)> const& names) {
  using Parameters = typename Signature<Qor::Ptr<C> (*)(P...)>::Parameters;
  Parameters const values =
      Arguments<Parameters>::read(arguments.ptr(), C::_fwkType()->name().c_str(), names);
  Qor::Ptr<C> const made = std::apply(factory, values);
  return interfaceOn(made.ptr(), false);
}

// ---------------------------------------------------------------- iterators

// The walk over one collection with the container iterators of its type, which
// the operations get and give untyped. A null container iterator, and the one
// that a maker gives for an interface on no entity, is at the end.
struct Walk {
  void* (*first)(Qor::Entity const* owner);
  void* (*at)(Qor::Entity const* owner, GenericIf const* key);
  bool (*nonNull)(void const* iterator);
  void (*advance)(void* iterator);
  IfPtr (*key)(void const* iterator);
  IfPtr (*member)(void const* iterator, bool isConst);
  void* (*clone)(void const* iterator);
  void (*free)(void* iterator);
};

// A container iterator holds the owner of its collection with a counted
// reference, so that the collection outlives the walk whatever becomes of
// the interface that made it: rebound, made weak or dropped meanwhile, it no
// longer holds the owner, and the owner's last other reference may go.
template <class Row>
class Walker {
  using Owner = typename Row::Owner;
  using Items = typename Row::Items;
  using Iterator = typename Items::IteratorConst;
  using Key = KeyOf<Row>;
  static constexpr bool isQueue = Kind<Items>::isQueue;

  // The owner comes first, so that it goes last: the iterator releases its
  // member while the collection still stands.
  struct Held {
    Qor::Ptr<Owner const> owner;
    Iterator iterator;
  };

  static Iterator const& typed(void const* iterator) noexcept {
    return static_cast<Held const*>(iterator)->iterator;
  }
  static Owner const* ownerOf(Qor::Entity const* owner) noexcept {
    return static_cast<Owner const*>(owner);
  }
  static Key keyAt(Iterator const& iterator) {
    if constexpr (isQueue)
      return iterator.ptr()->qor_index();
    else
      return iterator.record()->fwkKey();
  }

  // An owner that is going away is not held (a count would not keep it):
  // a walk made during its teardown starts at the end, as on no entity.
  static bool walkable(Qor::Entity const* owner) noexcept {
    return owner && !owner->qorDestroying();
  }

  static void* first(Qor::Entity const* owner) {
    if (!walkable(owner)) return new Held();
    Owner const* const o = ownerOf(owner);
    return new Held{Qor::Ptr<Owner const>(o), Iterator(&Row::items(*o))};
  }
  // On the member with exactly the key, never on the one after it.
  static void* at(Qor::Entity const* owner, GenericIf const* key) {
    Key const wanted = argumentOf<Key>(key, keyName<Row>());
    if (!walkable(owner)) return new Held();
    Owner const* const o = ownerOf(owner);
    auto made =
        std::make_unique<Held>(Held{Qor::Ptr<Owner const>(o), Iterator(&Row::items(*o), wanted)});
    if (made->iterator && !(keyAt(made->iterator) == wanted)) *made = Held();
    return made.release();
  }
  static bool nonNull(void const* iterator) noexcept { return iterator && !typed(iterator).done(); }
  static void advance(void* iterator) {
    if (iterator) static_cast<Held*>(iterator)->iterator.advance();
  }
  // Keys are answered const, whatever the interface.
  static IfPtr key(void const* iterator) {
    if (!nonNull(iterator)) return nullptr;
    return wrap(keyAt(typed(iterator)), true);
  }
  static IfPtr member(void const* iterator, bool isConst) {
    if (!nonNull(iterator)) return nullptr;
    if constexpr (isQueue)
      return wrap(typed(iterator).ptr()->value(), isConst);
    else
      return interfaceOn(typed(iterator).ptr(), isConst);
  }
  static void* clone(void const* iterator) {
    return iterator ? new Held(*static_cast<Held const*>(iterator)) : nullptr;
  }
  static void free(void* iterator) { delete static_cast<Held*>(iterator); }

 public:
  static constexpr Walk walk{&first, &at, &nonNull, &advance, &key, &member, &clone, &free};
};

// The nine iterator operations of an interface, given the walk of the
// attribute id (null for an id it does not iterate, which goes to the base).
GenericIf::AttributeIteratorConst iteratorConst(Qor::GenericIfEntity const& self, Walk const* walk,
                                                Qor::Entity const* owner, AttributeId id);
GenericIf::AttributeIteratorConst iteratorKeyConst(Qor::GenericIfEntity const& self,
                                                   Walk const* walk, Qor::Entity const* owner,
                                                   AttributeId id, KeyPtr const& key);
IfPtr iteratorObj(Qor::GenericIfEntity& self, Walk const* walk,
                  GenericIf::AttributeIteratorConst const& it);
IfPtr iteratorInc(Qor::GenericIfEntity const& self, Walk const* walk,
                  GenericIf::AttributeIteratorConst const& it);
KeyPtr iteratorKey(Qor::GenericIfEntity const& self, Walk const* walk,
                   GenericIf::AttributeIteratorConst const& it);
void* iteratorClone(Qor::GenericIfEntity const& self, Walk const* walk,
                    GenericIf::AttributeIteratorConst const& it);
bool iteratorNonNull(Qor::GenericIfEntity const& self, Walk const* walk,
                     GenericIf::AttributeIteratorConst const& it);
IfPtr iteratorDel(Qor::GenericIfEntity const& self, Walk const* walk,
                  GenericIf::AttributeIteratorConst const& it);

}  // namespace Event::schema
