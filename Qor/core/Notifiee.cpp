#include "Qor/core/Notifiee.h"

#include <cstdio>
#include <exception>

#include "Qor/core/Entity.h"

namespace Qor {

PtrInterface::NotifieeConst::NotifieeConst() noexcept { notificationActiveIs(true); }

PtrInterface::NotifieeConst::~NotifieeConst() {
  if (notifier_) {
    Ptr<Entity> const hold(notifier_);
    if (linked_) notifier_->notifiees_.unlink(this);
    dropNotifier();
  }
}

Entity* PtrInterface::NotifieeConst::qorNotifierOf(PtrInterface const*) const { return nullptr; }

void PtrInterface::NotifieeConst::holdNotifier(Entity* entity) noexcept {
  notifier_ = entity;
  if (!entity) return;
  if (weak_) {
    weakPrev_ = nullptr;
    weakNext_ = entity->weakFirst_;
    if (weakNext_) weakNext_->weakPrev_ = this;
    entity->weakFirst_ = this;
  } else {
    entity->newRef();
  }
}

void PtrInterface::NotifieeConst::dropNotifier() noexcept {
  Entity* const entity = std::exchange(notifier_, nullptr);
  if (!entity) return;
  if (weak_) {
    if (weakPrev_)
      weakPrev_->weakNext_ = weakNext_;
    else
      entity->weakFirst_ = weakNext_;
    if (weakNext_) weakNext_->weakPrev_ = weakPrev_;
    weakPrev_ = weakNext_ = nullptr;
  } else {
    entity->deleteRef();
  }
}

void PtrInterface::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& candidate) {
  Entity* entity = candidate ? qorNotifierOf(candidate.ptr()) : nullptr;
  if (entity == notifier_) return;
  // Another entity that is going away takes no new notifiee: it would leave
  // it with a notifier that is freed. The current one keeps it.
  if (entity && entity->qorDestroying()) entity = nullptr;
  if (entity == notifier_) return;
  Ptr<Entity> const old(notifier_);  // keeps the old list alive while we leave it
  if (linked_) unlink();
  dropNotifier();
  holdNotifier(entity);
  if (registered_ && entity) link();
}

void PtrInterface::NotifieeConst::isRegisteredNotifieeIs(bool registered) const {
  if (registered == registered_) return;
  registered_ = registered;
  if (!notifier_) return;
  Ptr<Entity> const hold(notifier_);
  if (registered)
    link();
  else
    unlink();
}

void PtrInterface::NotifieeConst::link() const {
  if (!linked_) notifier_->notifiees_.link(const_cast<NotifieeConst*>(this));
}

void PtrInterface::NotifieeConst::unlink() const {
  if (linked_) notifier_->notifiees_.unlink(const_cast<NotifieeConst*>(this));
}

void PtrInterface::NotifieeConst::isWeakReferenceIs(bool weak) {
  if (weak == weak_) return;
  Entity* const entity = notifier_;
  // A count taken on a notifier that is going away would not keep it: the
  // notifiee stays weak, and is left without a notifier when it goes.
  if (!weak && entity && entity->qorDestroying()) return;
  Ptr<Entity> const hold(entity);
  dropNotifier();
  weak_ = weak;
  holdNotifier(entity);
}

void PtrInterface::NotifieeConst::hasNotificationActiveIs(bool active) {
  if (active == notificationActive()) return;
  notificationActiveIs(active);
  if (!active) {
    registeredWhenDeactivated_ = registered_;
    isRegisteredNotifieeIs(false);
  } else if (registeredWhenDeactivated_) {
    registeredWhenDeactivated_ = false;
    isRegisteredNotifieeIs(true);
  }
}

Ptr<PtrInterface> PtrInterface::NotifieeConst::qorReactor() const {
  return Ptr<PtrInterface>(const_cast<NotifieeConst*>(this));
}

PtrInterface* PtrInterface::NotifieeConst::qorRawReactor() const {
  return const_cast<NotifieeConst*>(this);
}

bool PtrInterface::NotifieeConst::isStreamAdapter() const { return false; }

String8 PtrInterface::NotifieeConst::name() const {
  return notifier_ ? String8(notifier_->name()) : String8();
}

void PtrInterface::NotifieeConst::reportException(AttributeId const* attribute) const {
  String8 what = "unknown exception";
  try {
    if (std::exception_ptr const current = std::current_exception())
      std::rethrow_exception(current);
  } catch (std::exception const& e) {
    what = e.what();
  } catch (...) {
  }
  String8 const entity = notifier_ ? notifier_->fullName() : String8("(no notifier)");
  String8 const attr =
      attribute && notifier_ ? notifier_->attributeString(*attribute) : String8("-");
  std::fprintf(stderr, "notification exception: entity %s, attribute %s (%u): %s\n", entity.c_str(),
               attr.c_str(), attribute ? *attribute : 0u, what.c_str());
}

void PtrInterface::NotifieeConst::onNotificationException(AttributeId attribute) {
  reportException(&attribute);
}

void PtrInterface::NotifieeConst::onNotificationException() { reportException(nullptr); }

void PtrInterface::NotifieeConst::onZeroReferences() {}

}  // namespace Qor
