#include "Qor/core/Entity.h"

namespace Qor {

Entity::Entity(Name name) : name_(std::move(name)) {}

Entity::~Entity() { notifieeListDelAll(); }

void Entity::notifieeListDelAll() noexcept {
  notifiees_.deleteAll();
  while (PtrInterface::NotifieeConst* weak = weakFirst_) weak->dropNotifier();
}

Name Entity::name() const { return name_; }

void Entity::parentIs(Ptr<Entity> const& parent) { parent_ = parent.ptr(); }

String8 Entity::fullName() const {
  std::string path;
  for (Entity const* e = this; e; e = e->parent_) {
    std::string_view const part = e->name_.view();
    path.insert(0, part);
    path.insert(0, 1, '/');
  }
  return String8(path);
}

String8 Entity::attributeString(AttributeId id) const {
  switch (id) {
    case nameId:
      return "name";
    case zeroReferencesId:
      return "zeroReferences";
    case qorNboAttrLogSaForMsgChannelId:
      return "qorNboAttrLogSaForMsgChannel";
    case isNondestructingId:
      return "isNondestructing";
    case qorHasAttrLogInterfaceId:
      return "qorHasAttrLogInterface";
    default:
      return {};
  }
}

bool Entity::qorHasAttrLogInterface() const { return false; }

Entity::NotifieeConst::~NotifieeConst() = default;
void Entity::NotifieeConst::onParent() {}
void Entity::NotifieeConst::onVersion() {}

}  // namespace Qor
