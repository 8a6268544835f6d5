/*
 * Appends what a library registers to one ordered event list, with name spaces and types also kept
 * in lists of their own. Each name space or type raises the open-scope count and handleScopeExit
 * lowers it; an attribute ends with its own exit event and leaves the count alone. No handler here
 * consults ready(), so the caller has to ask first.
 */
#include "Qor/reflect/Reactor.h"

namespace Qor {

Ptr<IntrospectionReactor> IntrospectionReactor::global() {
  // Never destroyed: libraries register from their initialisers.
  static IntrospectionReactor* const reactor = [] {
    auto* made = new IntrospectionReactor;
    // Set before the first Ptr to the reactor exists, so that releasing the last handle does not
    // delete it.
    made->isNondestructingIs(true);
    return made;
  }();
  return Ptr<IntrospectionReactor>(reactor);
}

void IntrospectionReactor::handleNameSpace(char const* name) {
  nameSpaces_.emplace_back(name);
  events_.push_back({Event::Kind::nameSpace, name});
  ++openScopes_;
}

void IntrospectionReactor::handleType(Ptr<QorType const> const& type, Ptr<QorType const> const&) {
  // Only the bare pointer is kept, so a registered type has to outlive its place in this list.
  types_.push_back(type.ptr());
  events_.push_back({Event::Kind::type, type->name().str()});
  ++openScopes_;
}

Ptr<QorAttr> IntrospectionReactor::defNoninstantiatingAttr(
    Ptr<QorType> const& owner, Name name, Ptr<QorType> const& valueType,
    Ptr<QorType> const& keyType, QorAttr::AttrFlags const& flags,
    QorAttr::QorAttrIntrospectionFlags introspectionFlags, AttributeId id) {
  auto made = makePtr<QorAttr>(std::move(name), owner.ptr(), valueType, keyType, flags,
                               introspectionFlags, id);
  owner->attributeQEnq(made);
  handleAttr(made);
  handleAttrContextExit();
  return made;
}

void IntrospectionReactor::handleAttr(Ptr<QorAttr> const& attr) {
  events_.push_back({Event::Kind::attr, attr->name().str()});
}

void IntrospectionReactor::handleAttrContextExit() {
  events_.push_back({Event::Kind::attrContextExit, {}});
}

void IntrospectionReactor::handleScopeExit() {
  // The count stops at zero, while the event is recorded either way.
  if (openScopes_ > 0) --openScopes_;
  events_.push_back({Event::Kind::scopeExit, {}});
}

void forcePointerAccessH(void const* memberFunctionPointer) {
  // The address escapes here, so the compiler keeps the function.
  asm volatile("" : : "r"(memberFunctionPointer) : "memory");
}

}  // namespace Qor
