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

namespace Event::schema {
// The interfaces only return a pointer to a Walk, so the incomplete type is enough here; code that
// looks inside what walk() returns needs the full definition.
struct Walk;
}  // namespace Event::schema

// The classes that a factory makes alone (Event/model/Factories.h), with it;
// their interfaces also make new entities from argument lists.
#define EVENT_FACTORY_OF_Trigger(FACTORY) FACTORY(Trigger, triggerFactory)
// The class name is pasted onto EVENT_FACTORY_OF_ by EVENT_GENERIC_IF, so a class listed in
// EVENT_ENTITY_CLASSES needs a macro of this form or its interface does not compile. For example,
// EVENT_FACTORY_OF_Config(EVENT_IF_LIST_CONSTRUCTOR) becomes EVENT_IF_LIST_CONSTRUCTOR(Config,
// configFactory), which declares the static genericIfListConstructor. The declaration ignores the
// factory's name. These macros stay defined after this header, so an including file can apply its
// own macro to the same pairs.
#define EVENT_FACTORY_OF_Config(FACTORY) FACTORY(Config, configFactory)
#define EVENT_FACTORY_OF_Status(FACTORY) FACTORY(Status, statusFactory)
#define EVENT_FACTORY_OF_Plugins(FACTORY) FACTORY(Plugins, pluginsFactory)
#define EVENT_FACTORY_OF_CounterPluginStatus(FACTORY) \
  FACTORY(CounterPluginStatus, counterPluginStatusFactory)
#define EVENT_FACTORY_OF_CounterSource(FACTORY) FACTORY(CounterSource, counterSourceFactory)
#define EVENT_FACTORY_OF_EventMgrPlugin(FACTORY) FACTORY(EventMgrPlugin, eventMgrPluginFactory)
// This one takes no parameter list of its own: the parenthesised argument at the point of use is
// left over and handed to EVENT_NO_ROWS when the result is scanned again. No factory is named, so
// EventConfig and EventStatus get no pair to build a list constructor from.
#define EVENT_FACTORY_OF_EventConfig EVENT_NO_ROWS
#define EVENT_FACTORY_OF_EventStatus EVENT_NO_ROWS

// The change members of an interface.
#define EVENT_IF_SCALAR_CHANGE(C, id, name, Cap, Type) \
  void on##Cap() { forwardScalar(id); }
// A touched row carries no value type, hence four parameters where a scalar has five, and its
// change goes on through forwardTouch instead of forwardScalar.
#define EVENT_IF_TOUCHED_CHANGE(C, id, name, Cap) \
  void on##Cap() { forwardTouch(id); }
// The overload with a key reports one member and is only declared here, so each collection row
// needs a definition of it elsewhere. The overload without a key reports the collection as a whole
// and passes just the id to onAttribute. Member is unused, but the parameter must stay because the
// collection rows supply it.
#define EVENT_IF_KEYED_CHANGE(C, id, name, Cap, Member, Key) \
  void on##Cap(Key key);                                     \
  void on##Cap() { onAttribute(id); }

// A new entity from a list of its factory's arguments, with a writable
// interface on it.
#define EVENT_IF_LIST_CONSTRUCTOR(C, factory)               \
  static Qor::Ptr<Qor::GenericIf> genericIfListConstructor( \
      Qor::Ptr<Qor::GenericIf const> const& arguments);

// Iteration over the collections; every other id goes to the base, and so
// every id of a class that has no collection.
#define EVENT_IF_ITERATORS                                                                        \
  AttributeIteratorConst attributeIteratorConst(AttributeId id) const override;                   \
  AttributeIteratorConst attributeIteratorKeyConst(                                               \
      AttributeId id, Qor::Ptr<GenericIf const> const& key) const override;                       \
  Qor::Ptr<GenericIf> attributeIterator_iterObj(AttributeIteratorConst const& it) override;       \
  Qor::Ptr<GenericIf const> attributeIterator_iterObj(AttributeIteratorConst const& it) const;    \
  Qor::Ptr<GenericIf> attributeIterator_iterInc(AttributeIteratorConst const& it) const override; \
  Qor::Ptr<GenericIf const> attributeIterator_iterKey(AttributeIteratorConst const& it)           \
      const override;                                                                             \
  void* attributeIterator_iterClone(AttributeIteratorConst const& it) const override;             \
  bool attributeIterator_nonNull(AttributeIteratorConst const& it) const override;                \
  Qor::Ptr<GenericIf> attributeIterator_iterDel(AttributeIteratorConst const& it) const override;

// The adapter's relays, and the pending key and count of each collection.
#define EVENT_ADAPTER_SCALAR(C, id, name, Cap, Type) \
  void on##Cap() override {                          \
    if (back_) back_->on##Cap();                     \
  }
// The void only fills the Type parameter, which EVENT_ADAPTER_SCALAR never uses, so both kinds of
// row get the same relay. A change that arrives while back_ is null is dropped, not kept for
// later.
#define EVENT_ADAPTER_TOUCHED(C, id, name, Cap) EVENT_ADAPTER_SCALAR(C, id, name, Cap, void)
// Both overloads are relayed separately, so the interface can still tell a change of one member
// from a change of the whole collection. The relays do not touch the pending record: a row named x
// gets a member xPending, public like the rest of the adapter, for other code to maintain.
#define EVENT_ADAPTER_KEYED(C, id, name, Cap, Member, Key) \
  void on##Cap(Key key) override {                         \
    if (back_) back_->on##Cap(key);                        \
  }                                                        \
  void on##Cap() override {                                \
    if (back_) back_->on##Cap();                           \
  }                                                        \
  schema::Pending<Key> name##Pending;

// Generates two classes for C. A change travels from the entity to the adapter's on-member,
// through back_ to the interface's member of the same name, and on to a forwarding call with the
// row's id. The adapter comes second because its inline relays call members of the interface,
// which must be complete by then. GenericIf_Adapter_Is makes a new adapter at each call and does
// not look for an existing one. Comments inside the macro must be block comments, since a line
// comment would swallow the continued lines.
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
    /* The walk over the collection of the id; null for every other id. */                 \
    static schema::Walk const* walk(AttributeId id) noexcept;                              \
                                                                                           \
   public:                                                                                 \
    EVENT_IF_ITERATORS EVENT_FACTORY_OF_##C(EVENT_IF_LIST_CONSTRUCTOR)                     \
  };                                                                                       \
  class EVENT_API C::GenericIf_::GenericIf_Adapter_                                        \
      : public schema::AdapterBase<C, C::GenericIf_> {                                     \
   public:                                                                                 \
    using AdapterBase::AdapterBase;                                                        \
    static Qor::Ptr<GenericIf_Adapter_> GenericIf_Adapter_Is(                              \
        Qor::Ptr<C> const& entity, Qor::Ptr<GenericIf_> const& genericIf) {                \
      return Qor::makePtr<GenericIf_Adapter_>(entity, genericIf);                          \
    }                                                                                      \
    EVENT_SCALARS_##C(EVENT_ADAPTER_SCALAR) EVENT_TOUCHED_                                 \
        ##C(EVENT_ADAPTER_TOUCHED) EVENT_COLLECTIONS_##C(EVENT_ADAPTER_KEYED)              \
  };

namespace Event {
// The row macros named inside EVENT_GENERIC_IF are looked up only when it expands here, so their
// #undef lines must stay below. The expansion must also sit in namespace Event, where the bare
// class names and schema:: resolve.
EVENT_ENTITY_CLASSES(EVENT_GENERIC_IF)
}  // namespace Event

#undef EVENT_GENERIC_IF
#undef EVENT_IF_ITERATORS
#undef EVENT_IF_LIST_CONSTRUCTOR
#undef EVENT_ADAPTER_KEYED
#undef EVENT_ADAPTER_TOUCHED
#undef EVENT_ADAPTER_SCALAR
#undef EVENT_IF_KEYED_CHANGE
#undef EVENT_IF_TOUCHED_CHANGE
#undef EVENT_IF_SCALAR_CHANGE
