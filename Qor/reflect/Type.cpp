/*
 * Implements type objects and the process-wide tree that finds them by full name. The virtual
 * defaults mostly throw TypeException, so a type overrides just what it supports. The types of
 * PtrInterface and Entity are built here on first use, base before derived, because a derived type
 * copies its base's attributes.
 */
#include "Qor/reflect/Type.h"

#include <map>
#include <string>

#include "Qor/reflect/Builtin.h"
#include "Qor/reflect/GenericIf.h"

namespace Qor {

namespace {
// Never destroyed: type objects are reached until the process ends.
std::map<std::string, QorType const*, std::less<>>& typeTree() {
  static auto* tree = new std::map<std::string, QorType const*, std::less<>>;
  return *tree;
}

// Being noreturn, it lets the genericIf defaults end without a return statement.
[[noreturn]] void unsupported(QorType const& type, char const* what) {
  throw TypeException(format("type %s makes no generic interface %s", type.name().c_str(), what));
}
}  // namespace

QorType::QorType(Name name, QorType*, QorType* base, Flags flags)
    : Entity(std::move(name)), base_(base), flags_(flags) {
  // The name parameter has already been moved into Entity, so the name is read back from there.
  root_ = makePtr<QorAttr>(Entity::name(), this, nullptr, nullptr, QorAttr::AttrFlags{}, 0, 0);
}

QorType::~QorType() = default;

void QorType::derivedTypeQEnq(Ptr<QorType> const& derived) { derived_.push_back(derived); }

Ptr<Entity> QorType::newEntity(Ptr<NboAttrLog::In> const&, std::uint32_t, unsigned int,
                               PtrInterface*) const {
  throw TypeException(format("%s is not made from an attribute log", fullTypeName().c_str()));
}

void QorType::childAttrLogIs(Ptr<QorAttr const> const&, Ptr<PtrInterface> const&,
                             Ptr<NboAttrLog::Out> const&) const {}

Ptr<Entity> QorType::newEntity(Name const&, Dir*) const {
  throw TypeException(format("type %s makes no entity by name", name().c_str()));
}

void QorType::constructorArgNameQEnq(Name name) { argNames_.push_back(std::move(name)); }
void QorType::constructorArgTypeQEnq(Name type) { argTypes_.push_back(std::move(type)); }

void QorType::attributeQEnq(Ptr<QorAttr> const& attr) {
  // The queue keeps the order of definition, while the root descriptor answers attr(name); an
  // attribute must enter both to be found either way.
  attributeQ_.push_back(attr);
  root_->attrAdd(attr);
}

void QorType::valAttrIs(QorAttr* attr) const { valAttr_ = Ptr<QorAttr>(attr); }

void QorType::typeNodeIs(QorType const* type, Name const& fullName) {
  // A second type filed under the same full name replaces the first in the tree, though the first
  // keeps its fullTypeName_. A type filed under two names is found by both but remembers the later
  // one.
  typeTree()[fullName.str()] = type;
  const_cast<QorType*>(type)->fullTypeName_ = fullName;
}

QorType* QorType::typeNode(Name const& fullName) {
  auto const found = typeTree().find(fullName.view());
  return found == typeTree().end() ? nullptr : const_cast<QorType*>(found->second);
}

Ptr<GenericIf> QorType::genericIf(void const*, bool) const { unsupported(*this, "from a value"); }
Ptr<GenericIf> QorType::genericIf(GenericIf const*, bool) const {
  unsupported(*this, "from an argument list");
}
Ptr<GenericIf> QorType::genericIf(String8 const&, bool) const { unsupported(*this, "from a text"); }
Ptr<GenericIf> QorType::genericIf_(PtrInterface*, bool) const {
  unsupported(*this, "on an object");
}

Ptr<GenericIf> QorType::genericIf(PtrInterface* object, bool isConst) {
  if (!object) return nullptr;
  // The object's virtual fwkType() picks the type and genericIf_ does the work, so a type that
  // leaves genericIf_ alone raises TypeException here.
  return object->fwkType()->genericIf_(object, isConst);
}

// ---------------------------------------------------------------- the layer's own types

namespace {
QorType* makeRootType(char const* name, QorType* base) {
  auto* type = new QorType(name, nullptr, base, 0);
  // Marked before the base takes a counted reference below, so the object's life never hangs on
  // that count.
  type->isNondestructingIs(true);
  if (base) base->derivedTypeQEnq(Ptr<QorType>(type));
  return type;
}

// Files the attribute straight with its owner and bypasses the reactor, so no event is recorded
// for it.
void defineAttr(QorType* owner, char const* name, QorType* valueType, AttributeId id) {
  owner->attributeQEnq(
      makePtr<QorAttr>(name, owner, Ptr<QorType>(valueType), nullptr, QorAttr::AttrFlags{}, 0, id));
}
}  // namespace

QorType* PtrInterface::_fwkType() {
  static QorType* const type = [] {
    QorType* made = makeRootType("PtrInterface", nullptr);
    defineAttr(made, "isNondestructing", Builtin<bool>::_fwkType(), Entity::isNondestructingId);
    return made;
  }();
  return type;
}

QorType* PtrInterface::fwkType() const { return _fwkType(); }

QorType* Entity::_fwkType() {
  static QorType* const type = [] {
    QorType* made = makeRootType("Entity", PtrInterface::_fwkType());
    // Inherited attributes come first, each as a descriptor derived for this type: the queue reads
    // isNondestructing, name, and then the other two. This copies the base's queue as it stands
    // now; an attribute added to PtrInterface's type later would not appear here.
    for (Ptr<QorAttr> const& inherited : PtrInterface::_fwkType()->attributeQ())
      made->attributeQEnq(inherited->derivedAttr(Ptr<QorType>(made)));
    defineAttr(made, "name", Name::_fwkType(), nameId);
    defineAttr(made, "qorNboAttrLogSaForMsgChannel", Builtin<void*>::_fwkType(),
               qorNboAttrLogSaForMsgChannelId);
    defineAttr(made, "qorHasAttrLogInterface", Builtin<bool>::_fwkType(), qorHasAttrLogInterfaceId);
    return made;
  }();
  return type;
}

}  // namespace Qor
