// What every header of the model shares: the value types that the model
// file names, the export marker, and the expansions of its rows.
//
// The expansions only spell declarations and one-line calls; the logic they
// call is in the templates of Qor/core and Event/model/Collection.h.
#pragma once

#include <cstdint>
#include <utility>

#include "Qor/core/Entity.h"
#include "Qor/core/HashMap.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

#define EVENT_API __attribute__((visibility("default")))

namespace Qor {
class QorType;
}

namespace Event {

using U32 = unsigned int;
using U64 = unsigned long long;
using S64 = long long;
using Seconds = Qor::Seconds;
using String8 = Qor::String8;
using Name = Qor::Name;
using AttributeId = Qor::AttributeId;

}  // namespace Event

// ---------------------------------------------------------------- in class bodies

// Reader and writer of a scalar; reader of a key.
#define EVENT_DECLARE_SCALAR(C, id, name, Cap, Type)    \
  Type const& name() const noexcept { return name##_; } \
  void name##Is(Qor::In<Type> value);                   \
  static constexpr AttributeId name##Id = id;
#define EVENT_DECLARE_KEY(C, id, name, Cap, Type)       \
  Type const& name() const noexcept { return name##_; } \
  static constexpr AttributeId name##Id = id;
#define EVENT_FIELD(C, id, name, Cap, Type) Type name##_{};

// The collection operations that every owning collection has.
#define EVENT_DECLARE_OWNED(C, id, name, Cap, Member, Key)  \
  using Cap##Map = Qor::HashMap<Member, Key, Member>;       \
  static constexpr AttributeId name##Id = id;               \
  Cap##Map const& name() const noexcept { return name##_; } \
  Qor::Ptr<Member> name(Key key) const;                     \
  Qor::Ptr<Member> name##Del(Key key);                      \
  Qor::Ptr<Member> name##Del(Cap##Map::Iterator& iterator); \
  void name##DelAll();                                      \
  void name##Notify(Key key);
// Make and get-or-create of a collection whose members need only their key.
#define EVENT_DECLARE_OWNED_BY_KEY(C, id, name, Cap, Member, Key) \
  Qor::Ptr<Member> new##Cap(Key key);                             \
  Qor::ValidPtr<Member> name##Is(Key key);
#define EVENT_OWNED_FIELD(C, id, name, Cap, Member, Key) Cap##Map name##_;

// A setting of EventConfig as a parameter, an argument, an initialiser. An
// argument or initialiser is the parameter's last use and takes its value
// over; one from a constant is copied.
#define EVENT_SETTING_PARAM(C, id, name, Cap, Type) , Qor::In<Type> name
#define EVENT_SETTING_ARG(C, id, name, Cap, Type) , std::move(name)
#define EVENT_SETTING_INIT(C, id, name, Cap, Type) , name##_(std::move(name))

// The callbacks of a notifiee.
#define EVENT_SCALAR_CALLBACK(C, id, name, Cap, Type) virtual void on##Cap();
#define EVENT_OWNED_CALLBACKS(C, id, name, Cap, Member, Key) \
  virtual void on##Cap(Key);                                 \
  virtual void on##Cap##qorImmediate();                      \
  virtual void on##Cap();

// What every entity class declares.
#define EVENT_ENTITY_COMMON(C)                                                        \
 public:                                                                              \
  class NotifieeConst;                                                                \
  class Notifiee;                                                                     \
  class _Type;                                                                        \
  class GenericIf_;                                                                   \
  class QorNboAttrLogSa;                                                              \
  static Qor::QorType* _fwkType();                                                    \
  Qor::QorType* fwkType() const override;                                             \
  Qor::String8 attributeString(AttributeId id) const override;                        \
  bool qorHasAttrLogInterface() const override;                                       \
  void isNondestructingIs(bool value) override;                                       \
  void zeroReferencesIs(bool) override;                                               \
  Qor::ValidPtr<Qor::Entity::QorNboAttrLogSa> qorNboAttrLogSaIs(                      \
      std::uint32_t flags, unsigned int n, Qor::Ptr<Qor::NboAttrLog::Out> const& out, \
      Qor::PtrInterface* entry) override;                                             \
  C(C const&) = delete;                                                               \
  C& operator=(C const&) = delete;                                                    \
  ~C() override;

// The chain link of a member of a keyed collection: written by its map alone.
#define EVENT_MEMBER_LINK(C)                                                    \
 public:                                                                        \
  Qor::Ptr<C> const& fwkHmNext() const noexcept { return fwkHmNext_; }          \
                                                                                \
 private:                                                                       \
  template <class, class, class>                                                \
  friend class Qor::HashMap;                                                    \
  template <class, class>                                                       \
  friend class Qor::HashMapVTable;                                              \
  void fwkHmNextIs(Qor::Ptr<C> next) noexcept { fwkHmNext_ = std::move(next); } \
  Qor::Ptr<C> fwkHmNext_;

// What every notifiee class declares.
#define EVENT_NOTIFIEE_COMMON(C)                                              \
 public:                                                                      \
  C* notifier() const noexcept {                                              \
    return static_cast<C*>(Qor::PtrInterface::NotifieeConst::notifier());     \
  }                                                                           \
  virtual void onIsNondestructing();                                          \
                                                                              \
 protected:                                                                   \
  Qor::Entity* qorNotifierOf(Qor::PtrInterface const* candidate) const final; \
                                                                              \
 public:

#define EVENT_NOTIFIEE(C)                                 \
  class EVENT_API C::Notifiee : public C::NotifieeConst { \
   public:                                                \
    ~Notifiee() override;                                 \
  };
