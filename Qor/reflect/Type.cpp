#include "Qor/reflect/Type.h"

namespace Qor {

QorType::QorType(Name name, QorType*, QorType* base, Flags flags)
    : Entity(std::move(name)), base_(base), flags_(flags) {}

QorType::~QorType() = default;

void QorType::derivedTypeQEnq(Ptr<QorType> const& derived) { derived_.push_back(derived); }

Ptr<Entity> QorType::newEntity(Name const&, Dir*) const {
  throw TypeException(format("type %s makes no entity by name", name().c_str()));
}

namespace {
QorType* makeRootType(char const* name, QorType* base) {
  auto* type = new QorType(name, nullptr, base, 0);
  type->isNondestructingIs(true);
  return type;
}
}  // namespace

QorType* PtrInterface::_fwkType() {
  static QorType* const type = makeRootType("PtrInterface", nullptr);
  return type;
}

QorType* PtrInterface::fwkType() const { return _fwkType(); }

QorType* Entity::_fwkType() {
  static QorType* const type = makeRootType("Entity", PtrInterface::_fwkType());
  return type;
}

}  // namespace Qor
