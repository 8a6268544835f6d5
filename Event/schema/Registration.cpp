// The schema of the package, as the layer's introspection reactor is told it.
//
// Everything that a type hands over comes from the rows of the model file: a
// row's kind gives its flag words, its C++ type gives the value's type object
// and type string. The steps are written once for all classes and once for all
// enumerations; the templates here only gather each class's rows, and what is
// derived (constructor arguments, a collection's key attribute and its
// members' arguments) is derived from those rows too.
#include "Event/schema/Registration.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Event/Event.h"
#include "Qor/reflect/Attr.h"
#include "Qor/reflect/Builtin.h"
#include "Qor/reflect/Reactor.h"
#include "Qor/reflect/Type.h"

namespace Event::schema {

namespace {

using Qor::QorAttr;
using Qor::QorType;
using Reactor = Qor::IntrospectionReactor;
using TypeFn = QorType* (*)();

// ---------------------------------------------------------------- value types

// The text by which a constructor argument or a parameter of each C++ type
// that a row names is known; its type object is typeOf's.
template <class T>
struct Of {
  static QorType* type() { return typeOf<T>(); }
  static char const* const text;
};

#define EVENT_OF(T, typeText) \
  template <>                 \
  char const* const Of<T>::text = typeText;
EVENT_OF(bool, "bool")
EVENT_OF(U32, "U32")
EVENT_OF(U64, "U64")
EVENT_OF(S64, "S64")
EVENT_OF(Seconds, "Qor::Seconds")
EVENT_OF(String8, "Qor::String")
EVENT_OF(Name, "Qor::Name")
EVENT_OF(void*, "void*")
#define EVENT_OF_ENUMERATION(E) EVENT_OF(E, "Event::" #E)
#define EVENT_OF_CLASS(C) EVENT_OF(C, "Event::" #C)
EVENT_TYPES(EVENT_OF_ENUMERATION, EVENT_OF_CLASS, EVENT_OF_CLASS)
#undef EVENT_OF_CLASS
#undef EVENT_OF_ENUMERATION
#undef EVENT_OF

// ---------------------------------------------------------------- flag words

using Words = QorAttr::AttrFlags;
using Introspection = QorAttr::QorAttrIntrospectionFlags;

// The bits of the words that the model decides. The other bits are the
// layer's, and each kind hands them over as they stand.
constexpr std::uint32_t constructorArgument = 0x8;  // first word: the constructor takes it
constexpr std::uint32_t entityValue = 0x8000000;    // first word: its value is an entity
constexpr std::uint32_t ownsMembers = 0x10000000;   // second word: it owns its members

namespace Introspect {
constexpr Introspection none = 0;
constexpr Introspection attribute = 0x2;
constexpr Introspection call = 0x8;
constexpr Introspection collection = 0x22;
}  // namespace Introspect

enum class Kind {
  enumerator,
  isNondestructing,
  hasAttrLogInterface,
  key,
  reference,
  setting,
  status,
  field,
  queue,
  fwkKey,
  constant,
  owning,
  referring,
  operation,
};

struct KindWords {
  Words flags;
  Introspection introspection;
};

constexpr KindWords wordsOf(Kind kind) {
  constexpr Words key{0x220109, 0x40000400};
  constexpr Words status{0x220143, 0x1000400};
  constexpr Words referring{0x9a20143, 0x1000400};
  // qorHasAttrLogInterface is declared as the operations are.
  constexpr Words call{0x22001, 0x400};
  switch (kind) {
    case Kind::enumerator:
      return {{0x20001, 0x40200400}, Introspect::none};
    case Kind::isNondestructing:
      return {{0x2043, 0x1000000}, Introspect::none};
    case Kind::hasAttrLogInterface:
      return {call, Introspect::call};
    case Kind::key:
      return {key, Introspect::attribute};
    case Kind::reference:
      return {{key.first | entityValue, key.second}, Introspect::attribute};
    case Kind::setting:
      return {{status.first | constructorArgument, status.second}, Introspect::attribute};
    case Kind::status:
      return {status, Introspect::attribute};
    case Kind::field:
      return {{0x220103, 0x400}, Introspect::attribute};
    case Kind::queue:
      return {{0x5a20143, 0x1000400}, Introspect::attribute};
    case Kind::fwkKey:
      return {{0x200001, 0x400}, Introspect::none};
    case Kind::constant:
      return {{0x220001, 0x40000410}, Introspect::none};
    case Kind::owning:
      return {{referring.first, referring.second | ownsMembers}, Introspect::collection};
    case Kind::referring:
      return {referring, Introspect::collection};
    case Kind::operation:
      return {call, Introspect::call};
  }
  return {};
}
static_assert((wordsOf(Kind::key).flags.first & constructorArgument) != 0 &&
                  (wordsOf(Kind::reference).flags.first & constructorArgument) != 0,
              "keys and references are given to the constructor");

// ---------------------------------------------------------------- rows

struct Parameter {
  char const* name;
  char const* type;
};

// One of a class's own attributes.
struct Row {
  Kind kind;
  char const* name;
  AttributeId id;
  TypeFn valueType;                        // for a collection, its members' type
  char const* typeText = nullptr;          // for a constructor argument
  TypeFn keyType = nullptr;                // a queue's index type, a collection's key type
  char const* keyAttribute = nullptr;      // a collection's
  std::vector<Parameter> parameters = {};  // an operation's, an owning collection's members'
};

template <class T>
Row plain(Kind kind, char const* name, AttributeId id) {
  return {.kind = kind, .name = name, .id = id, .valueType = &Of<T>::type, .typeText = Of<T>::text};
}

template <class T, class Index>
Row queue(char const* name, AttributeId id) {
  return {.kind = Kind::queue,
          .name = name,
          .id = id,
          .valueType = &Of<T>::type,
          .typeText = Of<T>::text,
          .keyType = &Of<Index>::type};
}

Row operation(char const* name, AttributeId id, std::vector<Parameter> parameters) {
  return {.kind = Kind::operation,
          .name = name,
          .id = id,
          .valueType = &Of<void*>::type,
          .parameters = std::move(parameters)};
}

// The rows of each class's own tables, in the order they are registered.
template <class C>
std::vector<Row> rowsOf();

// A class's constructor takes an entity's name, then each row that is marked
// as its argument.
template <class C>
std::vector<Parameter> constructorOf() {
  std::vector<Parameter> arguments;
  if constexpr (std::is_base_of_v<Qor::Entity, C>) arguments.push_back({"name", Of<Name>::text});
  for (Row const& row : rowsOf<C>())
    if (wordsOf(row.kind).flags.first & constructorArgument)
      arguments.push_back({row.name, row.typeText});
  return arguments;
}

// A member is filed under its first constructor argument of the key's type,
// and an owning collection makes its members from that argument on.
template <class Member, class Key>
Row collection(Kind kind, char const* name, AttributeId id) {
  std::vector<Parameter> const arguments = constructorOf<Member>();
  auto const key = std::ranges::find(arguments, std::string_view(Of<Key>::text),
                                     [](Parameter const& p) { return std::string_view(p.type); });
  assert(key != arguments.end());
  Row row{.kind = kind,
          .name = name,
          .id = id,
          .valueType = &Of<Member>::type,
          .keyType = &Of<Key>::type,
          .keyAttribute = key->name};
  if (kind == Kind::owning) row.parameters.assign(key, arguments.end());
  return row;
}

#define EVENT_ROW_KEY(C, id, name, Cap, Type) plain<Type>(Kind::key, #name, id),
#define EVENT_ROW_REFERENCE(C, id, name, Cap, Type) plain<Type>(Kind::reference, #name, id),
#define EVENT_ROW_SETTING(C, id, name, Cap, Type) plain<Type>(Kind::setting, #name, id),
#define EVENT_ROW_STATUS(C, id, name, Cap, Type) plain<Type>(Kind::status, #name, id),
#define EVENT_ROW_VALUE(C, id, name, Cap, Type) plain<Type>(Kind::field, #name, id),
#define EVENT_ROW_CONSTANT(C, id, name, Type, value) plain<Type>(Kind::constant, #name, id),
#define EVENT_ROW_QUEUE(C, id, name, Cap, Type, Index) queue<Type, Index>(#name, id),
#define EVENT_ROW_OWNED(C, id, name, Cap, Member, Key) \
  collection<Member, Key>(Kind::owning, #name, id),
#define EVENT_ROW_HELD(C, id, name, Cap, Member, Key) \
  collection<Member, Key>(Kind::referring, #name, id),
#define EVENT_ROW_PARAMETER(name, Type) Parameter{#name, Of<Type>::text},
#define EVENT_ROW_OPERATION(C, id, name, line) \
  operation(#name, id, {EVENT_PARAMETERS_##name(EVENT_ROW_PARAMETER)}),
// A member's rows come before its owner's: the owner's collection reads them.
#define EVENT_ROWS(C, TABLES)    \
  template <>                    \
  std::vector<Row> rowsOf<C>() { \
    return {TABLES};             \
  }
EVENT_ROWS(Trigger, EVENT_SCALARS_Trigger(EVENT_ROW_STATUS))
EVENT_ROWS(EventConfig,
           EVENT_KEYS_EventConfig(EVENT_ROW_KEY) EVENT_SCALARS_EventConfig(EVENT_ROW_SETTING))
EVENT_ROWS(EventStatus,
           EVENT_KEYS_EventStatus(EVENT_ROW_KEY) EVENT_SCALARS_EventStatus(EVENT_ROW_STATUS))
// The queue's bounds travel with it and have no descriptor of their own.
EVENT_ROWS(CounterSource, EVENT_QUEUE_CounterSource(EVENT_ROW_QUEUE))
EVENT_ROWS(CounterPluginStatus, EVENT_OWNED_CounterPluginStatus(EVENT_ROW_OWNED))
EVENT_ROWS(CounterValue, EVENT_VALUES_CounterValue(EVENT_ROW_VALUE))
EVENT_ROWS(EventMgrPlugin, EVENT_REFERENCES_EventMgrPlugin(EVENT_ROW_REFERENCE)
                               EVENT_OPERATIONS_EventMgrPlugin(EVENT_ROW_OPERATION))
EVENT_ROWS(Plugins, EVENT_HELD_Plugins(EVENT_ROW_HELD))
EVENT_ROWS(Config, EVENT_OWNED_Config(EVENT_ROW_OWNED) EVENT_CONSTANTS_Config(EVENT_ROW_CONSTANT))
EVENT_ROWS(Status, EVENT_OWNED_Status(EVENT_ROW_OWNED))
#undef EVENT_ROWS
#undef EVENT_ROW_OPERATION
#undef EVENT_ROW_PARAMETER
#undef EVENT_ROW_HELD
#undef EVENT_ROW_OWNED
#undef EVENT_ROW_QUEUE
#undef EVENT_ROW_CONSTANT
#undef EVENT_ROW_VALUE
#undef EVENT_ROW_STATUS
#undef EVENT_ROW_SETTING
#undef EVENT_ROW_REFERENCE
#undef EVENT_ROW_KEY

// All of a class's own rows: an entity's two attributes of the layer first,
// and a member's key, which every class answering fwkKey() has, last.
template <class C>
std::vector<Row> allRowsOf() {
  std::vector<Row> rows;
  if constexpr (std::is_base_of_v<Qor::Entity, C>) {
    rows.push_back(
        plain<bool>(Kind::isNondestructing, "isNondestructing", Qor::Entity::isNondestructingId));
    rows.push_back(plain<bool>(Kind::hasAttrLogInterface, "qorHasAttrLogInterface",
                               Qor::Entity::qorHasAttrLogInterfaceId));
  }
  for (Row& row : rowsOf<C>()) rows.push_back(std::move(row));
  if constexpr (requires(C const& member) { member.fwkKey(); }) {
    constexpr AttributeId fwkKeyId = 0;
    using Key = std::remove_cvref_t<decltype(std::declval<C const&>().fwkKey())>;
    rows.push_back(plain<Key>(Kind::fwkKey, "fwkKey", fwkKeyId));
  }
  return rows;
}

// ---------------------------------------------------------------- the steps

// Files a descriptor that the registration made itself, and reports it.
void report(Reactor& reactor, Qor::Ptr<QorType> const& owner, Qor::Ptr<QorAttr> const& attr) {
  owner->attributeQEnq(attr);
  reactor.handleAttr(attr);
  reactor.handleAttrContextExit();
}

// An attribute that the reactor declares in one call.
void declare(Reactor& reactor, Qor::Ptr<QorType> const& owner, Row const& row) {
  KindWords const words = wordsOf(row.kind);
  Qor::Ptr<QorType> const key = row.keyType ? Qor::Ptr<QorType>(row.keyType()) : nullptr;
  reactor.defNoninstantiatingAttr(owner, row.name, Qor::Ptr<QorType>(row.valueType()), key,
                                  words.flags, words.introspection, row.id);
}

// A collection or an operation: made under the owner's root descriptor, which
// replaces what the owner inherited of that name, and then given what the
// making takes no argument for.
void make(Reactor& reactor, Qor::Ptr<QorType> const& owner, Row const& row) {
  QorAttr* const root = owner->rootAttr();
  root->attrDel(row.name);
  Qor::Ptr<QorAttr> const key = row.keyAttribute ? root->attr(row.keyAttribute) : nullptr;
  Qor::Ptr<QorType> const value(row.valueType());
  KindWords const words = wordsOf(row.kind);
  Qor::Ptr<QorAttr> const made =
      root->attrIs(row.name, value, key.ptr(), nullptr, words.flags, row.id);
  if (row.keyType) made->keyTypeIs(Qor::Ptr<QorType>(row.keyType()));
  for (Parameter const& parameter : row.parameters) {
    made->argNameQEnq(parameter.name);
    made->argTypeQEnq(parameter.type);
  }
  if (row.keyAttribute) made->keyAttrNameIs(row.keyAttribute);
  if (row.kind == Kind::owning) made->furtherIs(nullptr);
  made->introspectionFlagsIs(words.introspection);
  report(reactor, owner, made);
}

void describeClass(Reactor& reactor, QorType* object, unsigned int size, bool isEntity,
                   std::vector<Parameter> const& constructor, std::vector<Row> const& rows) {
  Qor::Ptr<QorType> const type(object);
  Qor::Ptr<QorType> const base(type->base());
  reactor.handleType(type, base);
  type->sizeIs(size);
  if (isEntity) type->isEntityIs(true);
  type->hasGenericIfSupportIs(true);
  for (Parameter const& argument : constructor) {
    type->constructorArgNameQEnq(argument.name);
    type->constructorArgTypeQEnq(argument.type);
  }
  for (Qor::Ptr<QorAttr> const& inherited : base->attributeQ())
    report(reactor, type, inherited->derivedAttr(type));
  for (Row const& row : rows) {
    if (row.kind == Kind::owning || row.kind == Kind::referring || row.kind == Kind::operation)
      make(reactor, type, row);
    else
      declare(reactor, type, row);
  }
  reactor.handleScopeExit();
}

template <class C>
void describeClass(Reactor& reactor) {
  describeClass(reactor, C::_fwkType(), sizeof(C), std::is_base_of_v<Qor::Entity, C>,
                constructorOf<C>(), allRowsOf<C>());
}

struct Enumerator {
  char const* name;
  AttributeId value;
};

void describeEnumeration(Reactor& reactor, QorType* object, unsigned int size,
                         std::vector<Enumerator> const& enumerators) {
  Qor::Ptr<QorType> const type(object);
  reactor.handleType(type, nullptr);
  type->sizeIs(size);
  type->isValueIs(true);
  type->isEnumTypeIs(true);
  type->hasGenericIfSupportIs(true);
  KindWords const words = wordsOf(Kind::enumerator);
  for (Enumerator const& enumerator : enumerators)
    reactor.defNoninstantiatingAttr(type, enumerator.name, type, nullptr, words.flags,
                                    words.introspection, enumerator.value);
  {
    Qor::Ptr<QorAttr> const value = type->rootAttr()->attr("value");
    type->valAttrIs(value.ptr());
  }
  reactor.handleScopeExit();
}

// ---------------------------------------------------------------- the type objects

// The layer needs both operators of the class's counted pointer kept.
template <class C>
void keepPointerAccess() {
  auto const dereference = &Qor::Ptr<C>::operator*;
  auto const arrow = &Qor::Ptr<C>::operator->;
  Qor::forcePointerAccessH(&dereference);
  Qor::forcePointerAccessH(&arrow);
}

template <class C>
void makeClassType() {
  C::_fwkType();
  keepPointerAccess<C>();
}

struct Accessor {
  std::string_view name;
  void (*call)();
};

// The package's type objects are made in the order of the types' names, then
// the layer's two base types.
constexpr auto accessorsByName = [] {
#define EVENT_ACCESSOR_ENUMERATION(E) Accessor{#E, [] { _fwkType_##E(); }},
#define EVENT_ACCESSOR_CLASS(C) Accessor{#C, &makeClassType<C>},
  std::array accessors{
      EVENT_TYPES(EVENT_ACCESSOR_ENUMERATION, EVENT_ACCESSOR_CLASS, EVENT_ACCESSOR_CLASS)};
#undef EVENT_ACCESSOR_CLASS
#undef EVENT_ACCESSOR_ENUMERATION
  std::ranges::sort(accessors, {}, &Accessor::name);
  return accessors;
}();

void makeTypeObjects() {
  for (Accessor const& accessor : accessorsByName) accessor.call();
  makeClassType<Qor::Entity>();
  makeClassType<Qor::PtrInterface>();
}

void registerSchema(Reactor& reactor) {
  makeTypeObjects();
  reactor.handleNameSpace("Event");
#define EVENT_DESCRIBE_ENUMERATION(E)                     \
  describeEnumeration(reactor, _fwkType_##E(), sizeof(E), \
                      {EVENT_ENUMERATORS_##E(EVENT_ENUMERATOR)});
#define EVENT_ENUMERATOR(E, name, value) Enumerator{#name, AttributeId(E::name)},
#define EVENT_DESCRIBE_CLASS(C) describeClass<C>(reactor);
  EVENT_TYPES(EVENT_DESCRIBE_ENUMERATION, EVENT_DESCRIBE_CLASS, EVENT_DESCRIBE_CLASS)
#undef EVENT_DESCRIBE_CLASS
#undef EVENT_ENUMERATOR
#undef EVENT_DESCRIBE_ENUMERATION
  reactor.handleScopeExit();
}

// Set when the reactor is first found ready, and never cleared: a failure
// half-way leaves the types handled so far registered and the rest untried.
bool registered = false;

}  // namespace

}  // namespace Event::schema

void qorInitEvent() {
  using Event::schema::registered;
  if (registered) return;
  Qor::Ptr<Qor::IntrospectionReactor> const reactor = Qor::IntrospectionReactor::global();
  if (!reactor->ready()) return;
  registered = true;
  Event::schema::registerSchema(*reactor);
}
