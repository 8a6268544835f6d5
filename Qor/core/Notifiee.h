// The notifiee base: an object that hears the changes of one notifier.
//
// A notifiee is bound to its notifier with notifierIs() and stands in the
// notifier's list while it is registered. A strong notifiee holds a count on
// its notifier, a weak one none; a weak notifiee that outlives its notifier is
// told by the notifier's destruction and then has no notifier. A notifiee is
// out of its notifier's list before its memory goes, whatever its flags.
#pragma once

#include "Qor/core/Exception.h"
#include "Qor/core/Export.h"
#include "Qor/core/List.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

namespace Qor {

class Entity;

class QOR_API PtrInterface::NotifieeConst : public PtrInterface {
 public:
  // A word of notification flags, as a stream adapter is made with.
  using Qor_BitSet = std::uint32_t;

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
  // adapter says otherwise.
  virtual Ptr<PtrInterface> qorReactor() const;
  // The same, as a plain pointer; null when the notifiee serves nothing.
  virtual PtrInterface* qorRawReactor() const;
  virtual bool isStreamAdapter() const;
  // Whether qorReactor() answers an attribute-log stream adapter: such a
  // notifiee goes to the head of its notifier's list, every other one to the
  // tail. The body lives with the attribute log, which knows the adapters.
  bool qorServesStreamAdapter() const;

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
// notifiees meanwhile; it skips, and so ends, a notifiee that only it still
// holds when the walk reaches it. Up to inlineCapacity entries it allocates
// nothing. A notifiee that is going away when the copy is taken hears nothing.
//
// Each callback runs under an Expect guard with id 0; one that fails is
// reported to its notifiee with the attribute id, and the rest are still
// called. A failure of that report passes out, releasing what is left.
//
// The thread-safety switch is read once per walk: it is set before a second
// thread exists. A walk takes call by value and keeps its state in locals,
// so that both stay in registers across the callbacks.
class NotifieeSnapshot {
 public:
  using Notifiee = PtrInterface::NotifieeConst;
  static constexpr std::uint32_t inlineCapacity = 8;

  // The walk of a list of one: the reference held on the notifiee is the
  // whole copy. It is small, and inlined into each writer, so that the
  // commonest dispatch is a straight line with one call.
  template <class Call>
  QOR_INLINE static void walkOne(Notifiee* only, AttributeId id, Call call) {
    bool const threadSafe = VFPtrInterface::enableThreadSafePointers;
    if (!only->newRefIfLive(threadSafe)) return;
    try {
      callGuarded(only, id, call);
    } catch (...) {
      only->deleteRef(threadSafe);
      throw;
    }
    only->deleteRef(threadSafe);
  }

  // The walk of a longer list, in list order, from a copy of it taken before
  // the first call.
  template <class Call>
  static void walk(NotifieeList const& list, AttributeId id, Call call) {
    bool const threadSafe = VFPtrInterface::enableThreadSafePointers;
    Notifiee* inlineEntries[inlineCapacity];
    std::uint32_t const listed = list.count();
    Notifiee** const entries = listed <= inlineCapacity ? inlineEntries : allocate(listed);
    std::uint32_t size = 0;
    for (Notifiee* n = list.first(); n; n = n->next_) {
      if (n->newRefIfLive(threadSafe)) entries[size++] = n;
    }
    std::uint32_t at = 0;
    try {
      for (; at < size; ++at) {
        Notifiee* const n = entries[at];
        // Only a callback can leave a notifiee to the copy alone, so the
        // first one is always called.
        if (at == 0 || n->references() != 1) callGuarded(n, id, call);
        n->deleteRef(threadSafe);
      }
    } catch (...) {
      for (; at < size; ++at) entries[at]->deleteRef(threadSafe);
      if (entries != inlineEntries) release(entries);
      throw;
    }
    if (entries != inlineEntries) release(entries);
  }

 private:
  template <class Call>
  QOR_INLINE static void callGuarded(Notifiee* notifiee, AttributeId id, Call const& call) {
    try {
      Expect const guard(0);
      call(notifiee);
    } catch (...) {
      notifiee->onNotificationException(id);
    }
  }

  QOR_API static Notifiee** allocate(std::uint32_t count);
  QOR_API static void release(Notifiee** entries) noexcept;
};

}  // namespace Qor
