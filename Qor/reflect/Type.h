// Type objects: what the layer knows of a class, a value type or an
// enumeration.
//
// A type object is made once and lives until the process ends (it is
// non-destructing). It knows its base type and the types derived from it, the
// descriptors of its attributes (under its root descriptor, and in order in
// its attribute queue), its constructor arguments, and how to make generic
// interfaces on values of its type. The type tree files types under their
// full names ("Event::Config").
#pragma once

#include <cstdint>
#include <vector>

#include "Qor/core/Entity.h"
#include "Qor/core/Export.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"
#include "Qor/reflect/Attr.h"

namespace Qor {

class Dir;
class GenericIf;
class QorAttr;
namespace NboAttrLog {
class In;
class Out;
}  // namespace NboAttrLog

class QOR_API QorType : public Entity {
 public:
  using Flags = std::uint32_t;

  QorType(Name name, QorType* second, QorType* base, Flags flags);
  ~QorType() override;

  QorType* base() const noexcept { return base_; }
  Flags flags() const noexcept { return flags_; }

  void derivedTypeQEnq(Ptr<QorType> const& derived);
  std::vector<Ptr<QorType>> const& derivedTypes() const noexcept { return derived_; }

  // Makes an entity of this type by name; a type that has no such
  // construction raises TypeException.
  virtual Ptr<Entity> newEntity(Name const& name, Dir* directory) const;
  // Makes an entity from the constructor values of a whole-entity record;
  // the flags, count and entry are the adapter's, which the caller makes.
  virtual Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in, std::uint32_t flags, unsigned int n,
                                PtrInterface* entry) const;
  // Finds or makes the stream adapter of a member of one of this type's
  // collections; the base has no collections and does nothing.
  virtual void childAttrLogIs(Ptr<QorAttr const> const& attribute, Ptr<PtrInterface> const& member,
                              Ptr<NboAttrLog::Out> const& out) const;

  // What a registration tells of the type.
  void sizeIs(unsigned int size) noexcept { size_ = size; }
  unsigned int size() const noexcept { return size_; }
  void isValueIs(bool value) noexcept { isValue_ = value; }
  bool isValue() const noexcept { return isValue_; }
  void isEnumTypeIs(bool value) noexcept { isEnumType_ = value; }
  bool isEnumType() const noexcept { return isEnumType_; }
  void isEntityIs(bool value) noexcept { isEntity_ = value; }
  bool isEntity() const noexcept { return isEntity_; }
  void hasGenericIfSupportIs(bool value) noexcept { hasGenericIfSupport_ = value; }
  bool hasGenericIfSupport() const noexcept { return hasGenericIfSupport_; }
  virtual void constructorArgNameQEnq(Name name);
  virtual void constructorArgTypeQEnq(Name type);
  std::vector<Name> const& constructorArgNames() const noexcept { return argNames_; }
  std::vector<Name> const& constructorArgTypes() const noexcept { return argTypes_; }
  virtual void attributeQEnq(Ptr<QorAttr> const& attr);
  std::vector<Ptr<QorAttr>> const& attributeQ() const noexcept { return attributeQ_; }
  virtual void valAttrIs(QorAttr* attr) const;
  QorAttr* valAttr() const noexcept { return valAttr_.ptr(); }

  // The descriptor under which this type's attributes hang.
  QorAttr* rootAttr() const noexcept { return root_.ptr(); }
  // The descriptor of this type's attribute of that name, or null.
  Ptr<QorAttr> attr(Name const& name) const { return root_->attr(name); }

  // The type tree.
  static void typeNodeIs(QorType const* type, Name const& fullName);
  static QorType* typeNode(Name const& fullName);
  // The full name the type was filed under, or the empty text.
  Name const& fullTypeName() const noexcept { return fullTypeName_; }

  // Generic interfaces on values of this type. The defaults raise
  // TypeException: a type answers only what it supports.
  virtual Ptr<GenericIf> genericIf(void const* value, bool isConst) const;
  virtual Ptr<GenericIf> genericIf(GenericIf const* arguments, bool isConst) const;
  virtual Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const;
  virtual Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const;
  // The interface of an object of any class, through its own type; null for
  // a null object.
  static Ptr<GenericIf> genericIf(PtrInterface* object, bool isConst);

 private:
  QorType* base_;
  Flags flags_;
  std::vector<Ptr<QorType>> derived_;
  Ptr<QorAttr> root_;
  std::vector<Ptr<QorAttr>> attributeQ_;
  std::vector<Name> argNames_;
  std::vector<Name> argTypes_;
  mutable Ptr<QorAttr> valAttr_;
  Name fullTypeName_;
  unsigned int size_ = 0;
  bool isValue_ = false;
  bool isEnumType_ = false;
  bool isEntity_ = false;
  bool hasGenericIfSupport_ = false;
};

}  // namespace Qor
