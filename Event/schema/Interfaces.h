// The generic interface of every entity class (Event::Config::GenericIf_ and
// its like), with the adapter that relays the entity's changes to it.
//
// The classes are spelt from the model file's rows: each scalar, key and
// collection gets its access and its change member; the logic is in the
// templates of EntityIf.h.
#pragma once

#include "Event/Event.def"
#include "Event/model/Config.h"
#include "Event/model/CounterPluginStatus.h"
#include "Event/model/CounterSource.h"
#include "Event/model/EventConfig.h"
#include "Event/model/EventMgrPlugin.h"
#include "Event/model/EventStatus.h"
#include "Event/model/Plugins.h"
#include "Event/model/Status.h"
#include "Event/model/Trigger.h"
#include "Event/schema/EntityIf.h"

// The change members of an interface.
#define EVENT_IF_SCALAR_CHANGE(C, id, name, Cap, Type) \
  void on##Cap() { forwardScalar(id); }
#define EVENT_IF_TOUCHED_CHANGE(C, id, name, Cap) \
  void on##Cap() { forwardTouch(id); }
#define EVENT_IF_KEYED_CHANGE(C, id, name, Cap, Member, Key) \
  void on##Cap(Key key);                                     \
  void on##Cap() { onAttribute(id); }

// The adapter's relays, and the pending key and count of each collection.
#define EVENT_ADAPTER_SCALAR(C, id, name, Cap, Type) \
  void on##Cap() override {                          \
    if (back_) back_->on##Cap();                     \
  }
#define EVENT_ADAPTER_TOUCHED(C, id, name, Cap) EVENT_ADAPTER_SCALAR(C, id, name, Cap, void)
#define EVENT_ADAPTER_KEYED(C, id, name, Cap, Member, Key) \
  void on##Cap(Key key) override {                         \
    if (back_) back_->on##Cap(key);                        \
  }                                                        \
  void on##Cap() override {                                \
    if (back_) back_->on##Cap();                           \
  }                                                        \
  schema::Pending<Key> name##Pending;

#define EVENT_GENERIC_IF(C)                                                                \
  class EVENT_API C::GenericIf_ : public schema::EntityIf<C, C::GenericIf_> {              \
   public:                                                                                 \
    class GenericIf_Adapter_;                                                              \
    GenericIf_(Qor::Ptr<C> const& entity, bool isConst);                                   \
    ~GenericIf_() override;                                                                \
    GenericIf_Adapter_* adapter() const noexcept;                                          \
    Qor::Ptr<Qor::GenericIf> attributeOp(AttributeOp const& op,                            \
                                         Qor::Ptr<Qor::GenericIf const> const& key,        \
                                         Qor::Ptr<Qor::GenericIf> const& value) override;  \
    void handleNotification(Qor::ActivityConfig* config) override;                         \
    bool replay(AttributeId id, bool forced);                                              \
    template <class F>                                                                     \
    static void forEachItem(F&& item);                                                     \
    EVENT_SCALARS_##C(EVENT_IF_SCALAR_CHANGE) EVENT_TOUCHED_                               \
        ##C(EVENT_IF_TOUCHED_CHANGE) EVENT_COLLECTIONS_##C(EVENT_IF_KEYED_CHANGE)          \
                                                                                           \
            private                                                                        \
        : Qor::Ptr<Qor::GenericIf> collectionOp(AttributeOp const& op,                     \
                                                Qor::Ptr<Qor::GenericIf const> const& key, \
                                                Qor::Ptr<Qor::GenericIf> const& value);    \
  };                                                                                       \
  class EVENT_API C::GenericIf_::GenericIf_Adapter_                                        \
      : public schema::AdapterBase<C, C::GenericIf_> {                                     \
   public:                                                                                 \
    using AdapterBase::AdapterBase;                                                        \
    EVENT_SCALARS_##C(EVENT_ADAPTER_SCALAR) EVENT_TOUCHED_                                 \
        ##C(EVENT_ADAPTER_TOUCHED) EVENT_COLLECTIONS_##C(EVENT_ADAPTER_KEYED)              \
  };

namespace Event {
EVENT_ENTITY_CLASSES(EVENT_GENERIC_IF)
}  // namespace Event

#undef EVENT_GENERIC_IF
#undef EVENT_ADAPTER_KEYED
#undef EVENT_ADAPTER_TOUCHED
#undef EVENT_ADAPTER_SCALAR
#undef EVENT_IF_KEYED_CHANGE
#undef EVENT_IF_TOUCHED_CHANGE
#undef EVENT_IF_SCALAR_CHANGE
