// The entity base: a named, counted object with a parent and a notifiee list.
//
// The parent is a plain link: an owner holds its members, never the reverse,
// and clears the link when a member leaves it. Writers store a value and then
// tell every notifiee, from a snapshot of the list, in list order.
#pragma once

#include <type_traits>

#include "Qor/core/Exception.h"
#include "Qor/core/Export.h"
#include "Qor/core/List.h"
#include "Qor/core/Notifiee.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

namespace Qor {

using Seconds = double;
struct EntityId;
namespace NboAttrLog {
class Out;
}

// How a writer takes a value of type T.
template <class T>
using In = std::conditional_t<std::is_floating_point_v<T>, T const&, T>;

class QOR_API Entity : public PtrInterface {
 public:
  // Framework attribute ids that every entity answers.
  static constexpr AttributeId nameId = 2;
  static constexpr AttributeId zeroReferencesId = 5;
  static constexpr AttributeId isNondestructingId = 6;
  static constexpr AttributeId qorNboAttrLogSaForMsgChannelId = 153;
  static constexpr AttributeId qorHasAttrLogInterfaceId = 154;

  explicit Entity(Name name);
  ~Entity() override;

  virtual Name name() const;
  Ptr<Entity> parent() const { return Ptr<Entity>(parent_); }
  virtual void parentIs(Ptr<Entity> const& parent);
  AttributeId parentAttrId() const noexcept { return parentAttrId_; }
  void parentAttrIdIs(AttributeId id) noexcept { parentAttrId_ = id; }
  // The names from the root down, each after a '/'.
  virtual String8 fullName() const;
  virtual String8 attributeString(AttributeId id) const;
  virtual bool qorHasAttrLogInterface() const;

  NotifieeList const& notifieeList() const noexcept { return notifiees_; }

  // The entity's stream adapters, one per attribute-log output at most. The
  // bodies live with the attribute log; a class makes adapters of its own.
  class QorNboAttrLogSa;
  using AdapterPtr = Ptr<QorNboAttrLogSa>;
  using OutPtr = Ptr<NboAttrLog::Out const>;
  // The adapter on that output, or null.
  virtual AdapterPtr qorNboAttrLogSa(OutPtr const& out) const;
  virtual AdapterPtr qorNboAttrLogSa(OutPtr const& out);
  // Another adapter of the entity that serves the same message channel.
  virtual AdapterPtr qorNboAttrLogSaForMsgChannel(AdapterPtr const& adapter) const;
  // The adapter on that output, made if needed; the base class has none.
  virtual ValidPtr<QorNboAttrLogSa> qorNboAttrLogSaIs(PtrInterface::NotifieeConst::Qor_BitSet flags,
                                                      unsigned int n,
                                                      Ptr<NboAttrLog::Out> const& out,
                                                      PtrInterface* entry);
  // Removes the adapter on that output from its demultiplexer; gives it.
  virtual AdapterPtr qorNboAttrLogSaDel(OutPtr const& out);
  // The id under which the entity travels on that output. An entity without
  // one is sent whole first, unless its owner travels there, which gives
  // EntityIdUnavailableException: the owner announces it.
  EntityId entityId(Ptr<NboAttrLog::Out> const& out, bool, bool, bool);

  class NotifieeConst;
  static QorType* _fwkType();

  // Tells every notifiee, through callback, with args; a failing callback is
  // reported to its notifiee with the attribute id and the rest are called.
  template <class N, class... P, class... A>
  void notify(AttributeId id, void (N::*callback)(P...), A const&... args) const;

 protected:
  // The writer of every scalar attribute: an equal value changes nothing.
  template <class T, class N>
  void write(T& field, In<T> value, AttributeId id, void (N::*callback)()) {
    if (field == value) return;
    field = value;
    notify(id, callback);
  }

  // The dispatch of isNondestructingIs and zeroReferencesIs, for the
  // classes' own overrides.
  template <class N>
  void nondestructingIs(bool value, void (N::*callback)()) {
    if (value == isNondestructing()) return;
    PtrInterface::isNondestructingIs(value);
    notify(isNondestructingId, callback);
  }
  template <class N>
  void zeroReferencesNotify(void (N::*callback)()) {
    notify(zeroReferencesId, callback);
  }

  // Empties the notifiee list without calling anybody and leaves every weak
  // notifiee without a notifier. Destructors call it once their members are
  // gone; the base's destructor calls it again, harmlessly.
  void notifieeListDelAll() noexcept;

 private:
  friend class PtrInterface::NotifieeConst;

  Name name_;
  Entity* parent_ = nullptr;
  AttributeId parentAttrId_ = 0;
  NotifieeList notifiees_;
  PtrInterface::NotifieeConst* weakFirst_ = nullptr;
};

class QOR_API Entity::NotifieeConst : public PtrInterface::NotifieeConst {
 public:
  ~NotifieeConst() override;
  virtual void onParent();
  virtual void onVersion();
};

// Inlined into each writer: the tests of the count, and the whole walk of a
// lone notifiee, where the callback is known and so is a plain virtual call.
// The callback captures only what it forwards; the walks add the guard.
template <class N, class... P, class... A>
QOR_INLINE void Entity::notify(AttributeId id, void (N::*callback)(P...), A const&... args) const {
  std::uint32_t const count = notifiees_.count();
  if (count == 0) return;
  auto const call = [callback, &args...](PtrInterface::NotifieeConst* entry) {
    (static_cast<N*>(entry)->*callback)(args...);
  };
  if (count == 1)
    NotifieeSnapshot::walkOne(notifiees_.first(), id, call);
  else
    NotifieeSnapshot::walk(notifiees_, id, call);
}

}  // namespace Qor
