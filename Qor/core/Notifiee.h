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
  // The same, as a plain pointer; null when the notifiee serves nothing.
  virtual PtrInterface* qorRawReactor() const;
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
  friend class NotifieeSnapshot;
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

inline NotifieeList::Notifiee* NotifieeList::next(Notifiee const* notifiee) noexcept {
  return notifiee->next_;
}

// The copy of a notifiee list that one dispatch walks. It holds a reference
// on each notifiee, so that callbacks may register, unregister or drop
// notifiees meanwhile; after each call it skips the notifiees that only it
// still holds. Up to inlineCapacity entries it allocates nothing.
class NotifieeSnapshot {
 public:
  using Notifiee = PtrInterface::NotifieeConst;
  static constexpr std::uint32_t inlineCapacity = 8;

  // Calls call(notifiee) for each notifiee of the list as it stands now, in
  // list order. The walk's state lives in locals, so that it stays in
  // registers across the calls; a failure passing out releases what is left.
  template <class Call>
  static void walk(NotifieeList const& list, Call&& call) {
    Notifiee* inlineEntries[inlineCapacity];
    std::uint32_t const listed = list.count();
    Notifiee** const entries = listed <= inlineCapacity ? inlineEntries : allocate(listed);
    std::uint32_t size = 0;
    // A notifiee that is going away hears nothing more, wherever it stands.
    for (Notifiee* n = list.first(); n; n = n->next_) {
      if (n->qorDestroying()) continue;
      n->newRef();
      entries[size++] = n;
    }
    std::uint32_t at = 0;
    try {
      while (at < size) {
        call(entries[at]);
        entries[at++]->deleteRef();
        while (at < size && entries[at]->references() == 1) entries[at++]->deleteRef();
      }
    } catch (...) {
      for (; at < size; ++at) entries[at]->deleteRef();
      if (entries != inlineEntries) release(entries);
      throw;
    }
    if (entries != inlineEntries) release(entries);
  }

 private:
  QOR_API static Notifiee** allocate(std::uint32_t count);
  QOR_API static void release(Notifiee** entries) noexcept;
};

}  // namespace Qor
