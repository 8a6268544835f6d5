// The notifiee base: an object that hears the changes of one notifier.
//
// A notifiee is bound to its notifier with notifierIs() and stands in the
// notifier's list while it is registered. A strong notifiee holds a count on
// its notifier, a weak one none; a weak notifiee that outlives its notifier is
// told by the notifier's destruction and then has no notifier. A notifiee is
// out of its notifier's list before its memory goes, whatever its flags.
#pragma once

#include "Qor/core/Export.h"
#include "Qor/core/List.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

namespace Qor {

class Entity;

class QOR_API PtrInterface::NotifieeConst : public PtrInterface {
 public:
  NotifieeConst() noexcept;
  ~NotifieeConst() override;

  Entity* notifier() const noexcept { return notifier_; }
  virtual void notifierIs(Ptr<PtrInterface const> const& notifier);

  bool isRegisteredNotifiee() const noexcept { return registered_; }
  virtual void isRegisteredNotifieeIs(bool registered) const;

  bool isWeakReference() const noexcept { return weak_; }
  void isWeakReferenceIs(bool weak);

  // Off: leaves the notifier's list, remembering whether it stood there; on:
  // joins it again if it did.
  virtual void hasNotificationActiveIs(bool active);
  bool hasNotificationActive() const noexcept { return notificationActive(); }

  // The object that this notifiee serves: the notifiee itself unless an
  // adapter says otherwise. A stream adapter's notifiee goes to the head.
  virtual Ptr<PtrInterface> qorReactor() const;
  virtual bool isStreamAdapter() const;

  virtual String8 name() const;

  // A callback failed; by default one line on standard error names the
  // notifier, the attribute and the failure.
  virtual void onNotificationException(AttributeId attribute);
  virtual void onNotificationException();
  virtual void onZeroReferences();

 protected:
  // The notifier as an entity of the class this notifiee listens to, or null.
  virtual Entity* qorNotifierOf(PtrInterface const* candidate) const;

 private:
  friend class NotifieeList;
  friend class Entity;
  void link() const;
  void unlink() const;
  void holdNotifier(Entity* entity) noexcept;
  void dropNotifier() noexcept;
  void reportException(AttributeId const* attribute) const;

  Entity* notifier_ = nullptr;
  mutable NotifieeConst* next_ = nullptr;
  // The notifier's weak notifiees, through which it orphans them when it goes.
  NotifieeConst* weakPrev_ = nullptr;
  NotifieeConst* weakNext_ = nullptr;
  mutable bool registered_ = false;
  mutable bool linked_ = false;
  bool weak_ = false;
  bool registeredWhenDeactivated_ = false;
};

}  // namespace Qor
