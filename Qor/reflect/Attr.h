// Attribute descriptors: what the layer knows of one attribute of a type.
//
// Every type has a root descriptor under which its attributes hang, found by
// name. A descriptor keeps what it was given: its name, id, value and key
// types, two flag words and introspection flags, and for a collection or an
// operation its argument names and types, its key attribute's name and a
// further descriptor. Descriptors live as long as their type, which is until
// the process ends.
#pragma once

#include <cstdint>
#include <vector>

#include "Qor/core/Export.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

namespace Qor {

class QorType;

class QOR_API QorAttr : public PtrInterface {
 public:
  struct AttrFlags {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    friend bool operator==(AttrFlags const&, AttrFlags const&) = default;
  };
  using QorAttrIntrospectionFlags = std::uint32_t;

  QorAttr(Name name, QorType const* owner, Ptr<QorType> valueType, Ptr<QorType> keyType,
          AttrFlags flags, QorAttrIntrospectionFlags introspectionFlags, AttributeId id);
  ~QorAttr() override;

  Name const& name() const noexcept { return name_; }
  AttributeId id() const noexcept { return id_; }
  QorType const* owner() const noexcept { return owner_; }
  Ptr<QorType> const& valueType() const noexcept { return valueType_; }
  Ptr<QorType> const& keyType() const noexcept { return keyType_; }
  AttrFlags const& flags() const noexcept { return flags_; }
  QorAttrIntrospectionFlags introspectionFlags() const noexcept { return introspection_; }

  // What a collection or an operation descriptor is given after it is made.
  void keyTypeIs(Ptr<QorType> type);
  void argNameQEnq(Name name) { argNames_.push_back(std::move(name)); }
  void argTypeQEnq(Name type) { argTypes_.push_back(std::move(type)); }
  void keyAttrNameIs(Name name) { keyAttrName_ = std::move(name); }
  void furtherIs(QorAttr* further) { further_ = Ptr<QorAttr>(further); }
  void introspectionFlagsIs(QorAttrIntrospectionFlags flags) noexcept { introspection_ = flags; }
  std::vector<Name> const& argNames() const noexcept { return argNames_; }
  std::vector<Name> const& argTypes() const noexcept { return argTypes_; }
  Name const& keyAttrName() const noexcept { return keyAttrName_; }
  Ptr<QorAttr> const& keyAttr() const noexcept { return keyAttr_; }
  Ptr<QorAttr> const& further() const noexcept { return further_; }

  // The descriptor that a type derived from the owner holds in this one's
  // place: a copy owned by the derived type.
  Ptr<QorAttr> derivedAttr(Ptr<QorType> const& derived) const;

  // As a root descriptor: the attributes that hang under it.
  Ptr<QorAttr> attr(Name const& name) const;
  Ptr<QorAttr> attrDel(Name const& name);
  Ptr<QorAttr> attrIs(Name name, Ptr<QorType> const& valueType, QorAttr* key, QorAttr* second,
                      AttrFlags const& flags, AttributeId id);
  void attrAdd(Ptr<QorAttr> const& attr);
  std::vector<Ptr<QorAttr>> const& attrs() const noexcept { return children_; }

 private:
  Name name_;
  QorType const* owner_;
  Ptr<QorType> valueType_;
  Ptr<QorType> keyType_;
  AttrFlags flags_;
  QorAttrIntrospectionFlags introspection_;
  AttributeId id_;
  std::vector<Name> argNames_;
  std::vector<Name> argTypes_;
  Name keyAttrName_;
  Ptr<QorAttr> keyAttr_;
  Ptr<QorAttr> further_;
  std::vector<Ptr<QorAttr>> children_;
};

}  // namespace Qor
