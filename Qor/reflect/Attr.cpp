/*
 * Builds attribute descriptors and manages the child attributes beneath each one. Children stand
 * in a list searched from the front by name, and adding one first removes the child already found
 * under that name. Key and further attributes are shared between descriptors, not cloned.
 */
#include "Qor/reflect/Attr.h"

#include <algorithm>

#include "Qor/reflect/Type.h"

namespace Qor {

QorAttr::QorAttr(Name name, QorType const* owner, Ptr<QorType> valueType, Ptr<QorType> keyType,
                 AttrFlags flags, QorAttrIntrospectionFlags introspectionFlags, AttributeId id)
    : name_(std::move(name)),
      owner_(owner),
      valueType_(std::move(valueType)),
      keyType_(std::move(keyType)),
      flags_(flags),
      introspection_(introspectionFlags),
      id_(id) {}

QorAttr::~QorAttr() = default;

// Out of line: dropping the old key type needs the whole QorType, which the
// header only declares.
void QorAttr::keyTypeIs(Ptr<QorType> type) { keyType_ = std::move(type); }

// Only the owner changes. The copy refers to the same key and further attributes as the original,
// and children_ is not carried over.
Ptr<QorAttr> QorAttr::derivedAttr(Ptr<QorType> const& derived) const {
  auto copy =
      makePtr<QorAttr>(name_, derived.ptr(), valueType_, keyType_, flags_, introspection_, id_);
  copy->argNames_ = argNames_;
  copy->argTypes_ = argTypes_;
  copy->keyAttrName_ = keyAttrName_;
  copy->keyAttr_ = keyAttr_;
  copy->further_ = further_;
  return copy;
}

Ptr<QorAttr> QorAttr::attr(Name const& name) const {
  for (Ptr<QorAttr> const& child : children_)
    if (child->name() == name) return child;
  return nullptr;
}

Ptr<QorAttr> QorAttr::attrDel(Name const& name) {
  auto const found = std::find_if(children_.begin(), children_.end(),
                                  [&](Ptr<QorAttr> const& child) { return child->name() == name; });
  if (found == children_.end()) return nullptr;
  // Moved out before the erase, so the caller receives the list's own reference and the child
  // outlives its removal.
  Ptr<QorAttr> removed = std::move(*found);
  children_.erase(found);
  return removed;
}

Ptr<QorAttr> QorAttr::attrIs(Name name, Ptr<QorType> const& valueType, QorAttr* key,
                             QorAttr* second, AttrFlags const& flags, AttributeId id) {
  // The child takes this attribute's owner and starts with no key type and no introspection flags.
  auto made = makePtr<QorAttr>(std::move(name), owner_, valueType, nullptr, flags, 0, id);
  made->keyAttr_ = Ptr<QorAttr>(key);
  made->further_ = Ptr<QorAttr>(second);
  attrAdd(made);
  return made;
}

void QorAttr::attrAdd(Ptr<QorAttr> const& attr) {
  // A replacement goes to the end: adding a new b to a, b, c gives a, c, b.
  attrDel(attr->name());
  children_.push_back(attr);
}

}  // namespace Qor
