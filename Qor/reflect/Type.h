// Type objects: what the layer knows of a class or an enumeration.
//
// A type object is made once, lives until the process ends (it is
// non-destructing) and knows its base type and the types derived from it.
#pragma once

#include <cstdint>
#include <vector>

#include "Qor/core/Entity.h"
#include "Qor/core/Export.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

namespace Qor {

class Dir;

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

 private:
  QorType* base_;
  Flags flags_;
  std::vector<Ptr<QorType>> derived_;
};

}  // namespace Qor
