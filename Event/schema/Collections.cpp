// Generic access to the collections, Config's constants and the plug-in's status
// and calls; the iterators; and the making of entities from argument lists.
// Expanded from the model file.
#include "Event/model/TypeObjects.h"
#include "Event/schema/CollectionIf.h"
#include "Event/schema/Interfaces.h"

namespace Event::schema {

// ---------------------------------------------------------------- rows

// A class without a key row is keyed by its entity name.
#define EVENT_ROW_NAME(C, id, name, ...) #name,
// Each row turns into "+1", so the bound of the names array is a constant sum: one key row and two
// scalar rows give 0 +1 +1 +1 = 3. With no rows at all the bound is 0, which std::array accepts.
#define EVENT_ROW_ONE(C, ...) +1
// The trailing "name" keeps the keys array from being empty. keyName and addNames read keys[0],
// which is the first key row where there is one and "name" otherwise. The names array lists keys
// before scalars, and this order must match the parameters of the owner's add: addNames checks the
// number only, so two swapped rows would still compile and a failure would then name the wrong
// parameter.
#define EVENT_SETTINGS(C)                                                                         \
  template <>                                                                                     \
  struct Settings<C> {                                                                            \
    static constexpr char const* keys[] = {EVENT_KEYS_##C(EVENT_ROW_NAME) "name"};                \
    static constexpr std::array<char const*,                                                      \
                                0 EVENT_KEYS_##C(EVENT_ROW_ONE) EVENT_SCALARS_##C(EVENT_ROW_ONE)> \
        names{EVENT_KEYS_##C(EVENT_ROW_NAME) EVENT_SCALARS_##C(EVENT_ROW_NAME)};                  \
  };
EVENT_ENTITY_CLASSES(EVENT_SETTINGS)
#undef EVENT_SETTINGS
#undef EVENT_ROW_ONE
#undef EVENT_ROW_NAME

// The owner's operations are templates on the owner, so that a row names only
// those of its kind.
#define EVENT_COLLECTION_ROW(C, id, name, Cap, MemberType, Key)                     \
  template <>                                                                       \
  struct Row<C, id> {                                                               \
    using Owner = C;                                                                \
    using Member = MemberType;                                                      \
    using Items = std::remove_cvref_t<decltype(std::declval<C const&>().name())>;   \
    static constexpr char const* text = #name;                                      \
    static constexpr auto add = &C::name##Is;                                       \
    static Items const& items(C const& owner) noexcept { return owner.name(); }     \
    template <class O, class K>                                                     \
    static auto del(O& owner, K const& key) -> decltype(owner.name##Del(key)) {     \
      return owner.name##Del(key);                                                  \
    }                                                                               \
    template <class O, class V>                                                     \
    static auto enq(O& owner, V const& value) -> decltype(owner.name##Enq(value)) { \
      return owner.name##Enq(value);                                                \
    }                                                                               \
    template <class O>                                                              \
    static auto deq(O& owner) -> decltype(owner.name##Deq()) {                      \
      return owner.name##Deq();                                                     \
    }                                                                               \
  };
#define EVENT_CLASS_ROWS(C) EVENT_COLLECTIONS_##C(EVENT_COLLECTION_ROW)
EVENT_ENTITY_CLASSES(EVENT_CLASS_ROWS)
#undef EVENT_CLASS_ROWS
#undef EVENT_COLLECTION_ROW

// The parameter names of a factory: the new entity's name, then the entities
// that it refers to.
#define EVENT_REFERENCE_NAME(C, id, name, Cap, Type) , #name
template <class C>
struct FactoryParameters {
  // listConstructor takes as many names as its factory has parameters, so this default fits
  // factories that take a name alone. A factory with more parameters doesn't compile until its
  // class has a specialisation.
  static constexpr std::array<char const*, 1> names{"name"};
};
template <>
struct FactoryParameters<EventMgrPlugin> {
  // The size is deduced from the initialisers, and each reference row brings its own leading
  // comma. A reference row added to the model therefore lengthens the array, and
  // eventMgrPluginFactory must gain the matching parameter in the same position.
  static constexpr std::array names{"name" EVENT_REFERENCES_EventMgrPlugin(EVENT_REFERENCE_NAME)};
};
#undef EVENT_REFERENCE_NAME

// ---------------------------------------------------------------- iterators

namespace {
// The result keeps a counted pointer to the interface, the attribute id and the untyped container
// iterator. Later operations choose their Walk by that id alone and cast the iterator to the type
// belonging to it, so the id must be the one whose Walk made the iterator.
GenericIf::AttributeIteratorConst madeBy(Qor::GenericIfEntity const& self, AttributeId id,
                                         void* iterator) {
  return {KeyPtr(&self), id, iterator};
}
}  // namespace

GenericIf::AttributeIteratorConst iteratorConst(Qor::GenericIfEntity const& self, Walk const* walk,
                                                Qor::Entity const* owner, AttributeId id) {
  // The qualified name calls the base's function directly. A virtual call would come back to the
  // class's own function, find no walk again and never end. The same holds for the qualified calls
  // in the functions below.
  if (!walk) return self.GenericIf::attributeIteratorConst(id);
  // Even without an owner, first allocates an iterator, one that stands at the end. So the result
  // has something to free in either case, which iteratorDel does.
  return madeBy(self, id, walk->first(owner));
}

GenericIf::AttributeIteratorConst iteratorKeyConst(Qor::GenericIfEntity const& self,
                                                   Walk const* walk, Qor::Entity const* owner,
                                                   AttributeId id, KeyPtr const& key) {
  if (!walk) return self.GenericIfEntity::attributeIteratorKeyConst(id, key);
  // The key is read before the owner is looked at, so a missing or mistyped key is refused even on
  // an interface without an entity. A key that no member has is no failure: in a queue with
  // indexes 3 and 7, a search for 5 that lands on 7 is reset to an iterator at the end.
  return madeBy(self, id, walk->at(owner, key.ptr()));
}

IfPtr iteratorObj(Qor::GenericIfEntity& self, Walk const* walk,
                  GenericIf::AttributeIteratorConst const& it) {
  if (!walk) return self.GenericIfEntity::attributeIterator_iterObj(it);
  // The member's interface is const exactly when the interface passed here is, whichever interface
  // began the walk. At the end, or on a null iterator, the answer is null.
  return walk->member(it.iterator, self.isConst());
}

// At the end a step does nothing.
IfPtr iteratorInc(Qor::GenericIfEntity const& self, Walk const* walk,
                  GenericIf::AttributeIteratorConst const& it) {
  if (!walk) return self.GenericIfEntity::attributeIterator_iterInc(it);
  // The step changes the object behind the pointer, so the walk moves although the iterator is
  // passed as const. The null returned below is the answer of each step and doesn't signal the
  // end; iteratorNonNull tells that.
  walk->advance(it.iterator);
  return nullptr;
}

KeyPtr iteratorKey(Qor::GenericIfEntity const& self, Walk const* walk,
                   GenericIf::AttributeIteratorConst const& it) {
  if (!walk) return self.GenericIfEntity::attributeIterator_iterKey(it);
  // Null at the end, like the member, so a caller can't take it for a key.
  return walk->key(it.iterator);
}

void* iteratorClone(Qor::GenericIfEntity const& self, Walk const* walk,
                    GenericIf::AttributeIteratorConst const& it) {
  if (!walk) return self.GenericIfEntity::attributeIterator_iterClone(it);
  // The copy has its own position and its own counted reference to the owner. The two walks then
  // step independently, and each has to be freed. A null iterator is cloned as null.
  return walk->clone(it.iterator);
}

bool iteratorNonNull(Qor::GenericIfEntity const& self, Walk const* walk,
                     GenericIf::AttributeIteratorConst const& it) {
  if (!walk) return self.GenericIfEntity::attributeIterator_nonNull(it);
  // False both for a null iterator and for one that has passed the last member.
  return walk->nonNull(it.iterator);
}

// Disposes of iteration state only, so a const interface serves it too.
IfPtr iteratorDel(Qor::GenericIfEntity const& self, Walk const* walk,
                  GenericIf::AttributeIteratorConst const& it) {
  if (!walk) return self.GenericIfEntity::attributeIterator_iterDel(it);
  // This may drop the last reference to the owner, and so destroy the entity and its collection
  // here. The pointer in the iterator isn't cleared: it must not be used or freed again. A null
  // one is accepted.
  walk->free(it.iterator);
  return nullptr;
}

}  // namespace Event::schema

// ---------------------------------------------------------------- every class

namespace Event {

using schema::GenericIf;
using schema::IfPtr;
using schema::KeyPtr;

// What an interface serves besides its keys, scalars and collections, empty
// where it serves nothing more: the defaults of Config, and the plug-in's
// counter status and calls.
#define EVENT_MORE_Config(CONSTANT, REFERENCE, CALL) EVENT_CONSTANTS_Config(CONSTANT)
// Each EVENT_MORE_ macro takes the same three case macros in the same order, used or not, so that
// EVENT_DEFINE_COLLECTIONS can expand any class's in one way.
#define EVENT_MORE_EventMgrPlugin(CONSTANT, REFERENCE, CALL) \
  EVENT_REFERENCES_EventMgrPlugin(REFERENCE) EVENT_OPERATIONS_EventMgrPlugin(CALL)
#define EVENT_MORE_NONE(CONSTANT, REFERENCE, CALL)
// These names stand for EVENT_MORE_NONE itself, which then consumes the argument list that follows
// the name. An entity class without such a line would leave the unexpanded call in its switch,
// which doesn't compile.
#define EVENT_MORE_Trigger EVENT_MORE_NONE
#define EVENT_MORE_EventConfig EVENT_MORE_NONE
#define EVENT_MORE_EventStatus EVENT_MORE_NONE
#define EVENT_MORE_CounterSource EVENT_MORE_NONE
#define EVENT_MORE_CounterPluginStatus EVENT_MORE_NONE
#define EVENT_MORE_Plugins EVENT_MORE_NONE
#define EVENT_MORE_Status EVENT_MORE_NONE

// obj() may be null here: the operation checks its arguments first and refuses the missing entity
// only when it needs one.
#define EVENT_COLLECTION_CASE(C, id, ...) \
  case id:                                \
    return schema::collectionOp<schema::Row<C, id>>(*this, obj(), op, key, value);
// The constant's reader is a static function, so obj() isn't passed and an interface on no entity
// answers too.
#define EVENT_CONSTANT_CASE(C, id, name, Type, constant) \
  case id:                                               \
    return schema::constantOp(*this, op, key, #name, &C::name);
#define EVENT_REFERENCE_CASE(C, id, name, Cap, Type) \
  case id:                                           \
    return schema::referenceOp(*this, obj(), op, key, #name, &C::name);
#define EVENT_PARAMETER_NAME(name, Type) #name,
// The key carries the argument list, and the value is ignored. The braced names fill an array
// sized by the method's own parameters: a surplus name doesn't compile, but a missing one would
// silently become a null pointer, so the parameter rows must match the method.
#define EVENT_CALL_CASE(C, id, name, line)                 \
  case id:                                                 \
    return schema::callOp(obj(), op, key, #name, &C::name, \
                          {EVENT_PARAMETERS_##name(EVENT_PARAMETER_NAME)});
// The Walk is a static constant of its Walker, so the pointer stays valid and nobody frees it.
#define EVENT_WALK_CASE(C, id, ...) \
  case id:                          \
    return &schema::Walker<schema::Row<C, id>>::walk;

// Both switches expand the same collection rows, and an id used twice in a class fails to compile
// as a duplicate case. Constants, references and calls have a case in collectionOp but no walk, so
// iterating over them goes to the base. obj() is consulted only when a walk begins; later steps
// rely on the owner held by the iterator. The const iterObj casts const away to share one body:
// with a walk, that body only reads the interface, and the result leaves as a pointer to const.
#define EVENT_DEFINE_COLLECTIONS(C)                                                               \
  IfPtr C::GenericIf_::collectionOp(AttributeOp const& op, KeyPtr const& key,                     \
                                    IfPtr const& value) {                                         \
    switch (op.attributeId) {                                                                     \
      EVENT_COLLECTIONS_##C(EVENT_COLLECTION_CASE)                                                \
          EVENT_MORE_##C(EVENT_CONSTANT_CASE, EVENT_REFERENCE_CASE, EVENT_CALL_CASE) default      \
          : return GenericIfEntity::attributeOp(op, key, value);                                  \
    }                                                                                             \
  }                                                                                               \
  schema::Walk const* C::GenericIf_::walk(AttributeId id) noexcept {                              \
    switch (id) { EVENT_COLLECTIONS_##C(EVENT_WALK_CASE) default : return nullptr; }              \
  }                                                                                               \
  GenericIf::AttributeIteratorConst C::GenericIf_::attributeIteratorConst(AttributeId id) const { \
    return schema::iteratorConst(*this, walk(id), obj(), id);                                     \
  }                                                                                               \
  GenericIf::AttributeIteratorConst C::GenericIf_::attributeIteratorKeyConst(                     \
      AttributeId id, KeyPtr const& key) const {                                                  \
    return schema::iteratorKeyConst(*this, walk(id), obj(), id, key);                             \
  }                                                                                               \
  IfPtr C::GenericIf_::attributeIterator_iterObj(AttributeIteratorConst const& it) {              \
    return schema::iteratorObj(*this, walk(it.attributeId), it);                                  \
  }                                                                                               \
  KeyPtr C::GenericIf_::attributeIterator_iterObj(AttributeIteratorConst const& it) const {       \
    return const_cast<GenericIf_*>(this)->attributeIterator_iterObj(it);                          \
  }                                                                                               \
  IfPtr C::GenericIf_::attributeIterator_iterInc(AttributeIteratorConst const& it) const {        \
    return schema::iteratorInc(*this, walk(it.attributeId), it);                                  \
  }                                                                                               \
  KeyPtr C::GenericIf_::attributeIterator_iterKey(AttributeIteratorConst const& it) const {       \
    return schema::iteratorKey(*this, walk(it.attributeId), it);                                  \
  }                                                                                               \
  void* C::GenericIf_::attributeIterator_iterClone(AttributeIteratorConst const& it) const {      \
    return schema::iteratorClone(*this, walk(it.attributeId), it);                                \
  }                                                                                               \
  bool C::GenericIf_::attributeIterator_nonNull(AttributeIteratorConst const& it) const {         \
    return schema::iteratorNonNull(*this, walk(it.attributeId), it);                              \
  }                                                                                               \
  IfPtr C::GenericIf_::attributeIterator_iterDel(AttributeIteratorConst const& it) const {        \
    return schema::iteratorDel(*this, walk(it.attributeId), it);                                  \
  }
// The specialisations of Settings and Row must come before this line, because the cases
// instantiate collectionOp and Walker with them.
EVENT_ENTITY_CLASSES(EVENT_DEFINE_COLLECTIONS)
#undef EVENT_DEFINE_COLLECTIONS
#undef EVENT_WALK_CASE
#undef EVENT_CALL_CASE
#undef EVENT_PARAMETER_NAME
#undef EVENT_REFERENCE_CASE
#undef EVENT_CONSTANT_CASE
#undef EVENT_COLLECTION_CASE

// ---------------------------------------------------------------- list constructors

// The type object of a class with a factory hands its argument lists to the
// class's interface; the interface of a new entity is writable, whatever was asked.
template <class C>
IfPtr FactoryType<C>::genericIf(GenericIf const* arguments, bool) const {
  // A null argument list passes through here and is refused by ArgumentList, whose cast to a list
  // then gives null.
  return C::GenericIf_::genericIfListConstructor(KeyPtr(arguments));
}

// The parameter types come from the factory's signature, the names from FactoryParameters. For
// EventMgrPlugin, a list of one entry fills the name, then fails naming the second parameter; a
// null second entry passes to the factory as a null pointer; a third entry is refused as unknown.
// The explicit instantiation emits FactoryType's members for the class and must follow the
// definition of genericIf above, or that member would be left out.
#define EVENT_DEFINE_LIST_CONSTRUCTOR(C, factory)                                             \
  IfPtr C::GenericIf_::genericIfListConstructor(KeyPtr const& arguments) {                    \
    return schema::listConstructor(arguments, &factory, schema::FactoryParameters<C>::names); \
  }                                                                                           \
  template class FactoryType<C>;
#define EVENT_CLASS_LIST_CONSTRUCTOR(C) EVENT_FACTORY_OF_##C(EVENT_DEFINE_LIST_CONSTRUCTOR)
EVENT_ENTITY_CLASSES(EVENT_CLASS_LIST_CONSTRUCTOR)
#undef EVENT_CLASS_LIST_CONSTRUCTOR
#undef EVENT_DEFINE_LIST_CONSTRUCTOR

}  // namespace Event
