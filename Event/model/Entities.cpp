// The entity classes, expanded from the model file.
#include "Event/Event.h"
#include "Event/model/Collection.h"

#include <cstdio>
#include <exception>

namespace Event {

// ---------------------------------------------------------------- every class

#define EVENT_DEFINE_ENTITY_COMMON(C)                                                        \
  Qor::QorType* C::fwkType() const { return _fwkType(); }                                    \
  bool C::qorHasAttrLogInterface() const { return true; }                                    \
  void C::isNondestructingIs(bool value) {                                                   \
    nondestructingIs(value, &NotifieeConst::onIsNondestructing);                             \
  }                                                                                          \
  void C::zeroReferencesIs(bool) { zeroReferencesNotify(&NotifieeConst::onZeroReferences); } \
  Qor::Entity* C::NotifieeConst::qorNotifierOf(Qor::PtrInterface const* candidate) const {   \
    return const_cast<C*>(dynamic_cast<C const*>(candidate));                                \
  }                                                                                          \
  void C::NotifieeConst::onIsNondestructing() {}                                             \
  C::Notifiee::~Notifiee() = default;
// For each class named here, qorNotifierOf() casts the candidate down to that class, so null or an
// entity of another class gives null, and the const_cast hands back a mutable pointer.
// zeroReferencesIs() ignores its argument and passes on the class's own callback. A new entity
// class needs its line in this list, or these members stay undefined.
EVENT_DEFINE_ENTITY_COMMON(Trigger)
EVENT_DEFINE_ENTITY_COMMON(EventConfig)
EVENT_DEFINE_ENTITY_COMMON(EventStatus)
EVENT_DEFINE_ENTITY_COMMON(CounterSource)
EVENT_DEFINE_ENTITY_COMMON(CounterPluginStatus)
EVENT_DEFINE_ENTITY_COMMON(EventMgrPlugin)
EVENT_DEFINE_ENTITY_COMMON(Plugins)
EVENT_DEFINE_ENTITY_COMMON(Config)
EVENT_DEFINE_ENTITY_COMMON(Status)
#undef EVENT_DEFINE_ENTITY_COMMON

// The names of a class's own attributes; other ids are the layer's.
#define EVENT_NAME_CASE(C, id, name, ...) \
  case id:                                \
    return #name;
#define EVENT_DEFINE_ATTRIBUTE_STRING(C, CASES)      \
  String8 C::attributeString(AttributeId id) const { \
    switch (id) {                                    \
      CASES                                          \
      default:                                       \
        return Qor::Entity::attributeString(id);     \
    }                                                \
  }
EVENT_DEFINE_ATTRIBUTE_STRING(Trigger, EVENT_SCALARS_Trigger(EVENT_NAME_CASE))
EVENT_DEFINE_ATTRIBUTE_STRING(EventConfig, EVENT_KEYS_EventConfig(EVENT_NAME_CASE)
                                               EVENT_SCALARS_EventConfig(EVENT_NAME_CASE))
EVENT_DEFINE_ATTRIBUTE_STRING(EventStatus, EVENT_KEYS_EventStatus(EVENT_NAME_CASE)
                                               EVENT_SCALARS_EventStatus(EVENT_NAME_CASE))
EVENT_DEFINE_ATTRIBUTE_STRING(CounterSource,
                              EVENT_NAME_CASE(CounterSource, counterNamesId, counterNames))
EVENT_DEFINE_ATTRIBUTE_STRING(CounterPluginStatus, EVENT_OWNED_CounterPluginStatus(EVENT_NAME_CASE))
EVENT_DEFINE_ATTRIBUTE_STRING(EventMgrPlugin,
                              EVENT_NAME_CASE(EventMgrPlugin, counterStatusId, counterStatus)
                                  EVENT_OPERATIONS_EventMgrPlugin(EVENT_NAME_CASE))
EVENT_DEFINE_ATTRIBUTE_STRING(Plugins, EVENT_NAME_CASE(Plugins, pluginId, plugin))
EVENT_DEFINE_ATTRIBUTE_STRING(Config, EVENT_OWNED_Config(EVENT_NAME_CASE)
                                          EVENT_CONSTANTS_Config(EVENT_NAME_CASE))
EVENT_DEFINE_ATTRIBUTE_STRING(Status, EVENT_OWNED_Status(EVENT_NAME_CASE))
#undef EVENT_DEFINE_ATTRIBUTE_STRING
#undef EVENT_NAME_CASE

// ---------------------------------------------------------------- scalars

#define EVENT_DEFINE_SCALAR(C, id, name, Cap, Type)                                             \
  void C::name##Is(Qor::In<Type> value) { write(name##_, value, id, &NotifieeConst::on##Cap); } \
  void C::NotifieeConst::on##Cap() {}
EVENT_SCALARS_Trigger(EVENT_DEFINE_SCALAR)
EVENT_SCALARS_EventConfig(EVENT_DEFINE_SCALAR)
EVENT_SCALARS_EventStatus(EVENT_DEFINE_SCALAR)
#undef EVENT_DEFINE_SCALAR

Trigger::Trigger(Name name) : Entity(std::move(name)) {}
// The notifiees go in the destructor's body, while the fields still exist; the fields and the base
// are destroyed only after it. The other entity destructors keep to this order.
Trigger::~Trigger() { notifieeListDelAll(); }

// No comma stands before the settings macro because its expansion brings its own, here and in the
// calls below. The settings are initialised directly and not through their setters, so
// construction notifies nobody.
EventConfig::EventConfig(Name name,
                         String8 handlerName EVENT_SCALARS_EventConfig(EVENT_SETTING_PARAM))
    : Entity(std::move(name)),
      handlerName_(std::move(handlerName)) EVENT_SCALARS_EventConfig(EVENT_SETTING_INIT)
{}
EventConfig::~EventConfig() { notifieeListDelAll(); }

// Makes an object that belongs to no collection yet. Config::newEvent calls it from inside
// fileMember, which then sets the parent and files it.
Qor::Ptr<EventConfig> EventConfig::EventConfigIs(
    Name name, String8 handlerName EVENT_SCALARS_EventConfig(EVENT_SETTING_PARAM)) {
  return Qor::makePtr<EventConfig>(
      std::move(name), std::move(handlerName) EVENT_SCALARS_EventConfig(EVENT_SETTING_ARG));
}

// Taking a Name and a String8 makes detail::makeMember choose its two-argument branch, so a key
// "x" becomes both the entity's name and its handlerName.
EventStatus::EventStatus(Name name, String8 handlerName)
    : Entity(std::move(name)), handlerName_(std::move(handlerName)) {}
EventStatus::~EventStatus() { notifieeListDelAll(); }

// ---------------------------------------------------------------- owning collections

namespace detail {
void reportTeardownFailure(Qor::Entity const& owner) noexcept {
  try {
    // Rethrows the exception that the caller is handling, to sort it by type here. It must
    // therefore be called from inside a catch block, as deleteAllInTeardown does; with no
    // exception in flight, a bare throw ends the program.
    throw;
  } catch (std::exception const& e) {
    std::fprintf(stderr, "%s: a notifiee failed while its members went: %s\n",
                 owner.fullName().c_str(), e.what());
  } catch (...) {
    // An exception not derived from std::exception carries no what(), so only the owner is named.
    // Swallowing it lets the teardown loop go round again.
    std::fprintf(stderr, "%s: a notifiee failed while its members went\n",
                 owner.fullName().c_str());
  }
}

// fileMember calls this before it makes the member, so the collection is untouched.
// attributeString() turns the id into the collection's name: for Config's eventId the message says
// "event".
void throwKeyInUse(Qor::Entity const& owner, AttributeId collection, Qor::Text const& key) {
  throw Qor::NameInUseException(Qor::format("%s: %s already holds \"%s\"", owner.fullName().c_str(),
                                            owner.attributeString(collection).c_str(),
                                            key.c_str()));
}

// This is tested before the key is, so an owner that is going away reports this even for a key it
// already holds.
void throwOwnerGoingAway(Qor::Entity const& owner, AttributeId collection, Qor::Text const& key) {
  throw Qor::RangeException(Qor::format("%s: going away, %s takes no new member \"%s\"",
                                        owner.fullName().c_str(),
                                        owner.attributeString(collection).c_str(), key.c_str()));
}
}  // namespace detail

// The keyed callback of a collection, told from its overloads.
#define EVENT_KEYED(Cap, Key) static_cast<void (NotifieeConst::*)(Key)>(&NotifieeConst::on##Cap)

// Deletion by key looks the member up first; an unknown key gives null and no notification.
// Deletion by iterator copies the key out of the member before removing it, and deleteMember then
// checks that the map still holds that very member under the key. DelAll goes through the iterator
// form, so each member gets the same check and its own notification.
#define EVENT_DEFINE_OWNED(C, id, name, Cap, Member, Key)                                      \
  Qor::Ptr<Member> C::name(Key key) const { return Qor::Ptr<Member>(name##_[key]); }           \
  Qor::Ptr<Member> C::name##Del(Key key) {                                                     \
    return detail::deleteMember(*this, name##_, name##_[key], key, id, EVENT_KEYED(Cap, Key)); \
  }                                                                                            \
  Qor::Ptr<Member> C::name##Del(Cap##Map::Iterator& iterator) {                                \
    Member* const member = iterator.ptr();                                                     \
    if (!member) return nullptr;                                                               \
    Key const key = member->fwkKey();                                                          \
    return detail::deleteMember(*this, name##_, member, key, id, EVENT_KEYED(Cap, Key));       \
  }                                                                                            \
  void C::name##DelAll() {                                                                     \
    detail::deleteAll(*this, name##_, [this](Cap##Map::Iterator& it) { name##Del(it); });      \
  }                                                                                            \
  void C::name##Notify(Key key) { notify(id, EVENT_KEYED(Cap, Key), key); }                    \
  void C::NotifieeConst::on##Cap(Key) {}                                                       \
  void C::NotifieeConst::on##Cap##qorImmediate() {}                                            \
  void C::NotifieeConst::on##Cap() {}
EVENT_OWNED_Config(EVENT_DEFINE_OWNED)
EVENT_OWNED_Status(EVENT_DEFINE_OWNED)
EVENT_OWNED_CounterPluginStatus(EVENT_DEFINE_OWNED)
#undef EVENT_DEFINE_OWNED

#define EVENT_DEFINE_OWNED_BY_KEY(C, id, name, Cap, Member, Key)                \
  Qor::Ptr<Member> C::new##Cap(Key key) {                                       \
    return detail::fileMember(*this, name##_, id, key,                          \
                              [&] { return detail::makeMember<Member>(key); }); \
  }                                                                             \
  Qor::ValidPtr<Member> C::name##Is(Key key) {                                  \
    if (Member* const found = name##_[key]) return found;                       \
    Qor::Ptr<Member> made = new##Cap(key);                                      \
    name##Notify(key);                                                          \
    return made;                                                                \
  }
EVENT_OWNED_Status(EVENT_DEFINE_OWNED_BY_KEY)
EVENT_OWNED_CounterPluginStatus(EVENT_DEFINE_OWNED_BY_KEY)
#undef EVENT_DEFINE_OWNED_BY_KEY

Qor::Ptr<EventConfig> Config::newEvent(
    String8 handlerName EVENT_SCALARS_EventConfig(EVENT_SETTING_PARAM)) {
  // The key is copied into both arguments and not moved: fileMember refers to the same string as
  // its key, and the order in which the arguments are evaluated is unspecified. The lambda runs
  // only once the owner and the key have been accepted.
  return detail::fileMember(*this, event_, eventId, handlerName, [&] {
    return EventConfig::EventConfigIs(Name(handlerName),
                                      handlerName EVENT_SCALARS_EventConfig(EVENT_SETTING_ARG));
  });
}

// A new member is announced once, by the collection's keyed callback; an existing one is announced
// by its own settings' callbacks and never by the collection's.
Qor::ValidPtr<EventConfig> Config::eventIs(
    String8 handlerName EVENT_SCALARS_EventConfig(EVENT_SETTING_PARAM)) {
  if (EventConfig* const found = event_[handlerName]) {
    // Held: a callback may delete the member from the collection meanwhile.
    Qor::Ptr<EventConfig> const member(found);
// The model's name serves twice, as the setter's prefix and as this function's parameter, so the
// two must keep the same spelling.
#define EVENT_WRITE_SETTING(C, id, name, Cap, Type) member->name##Is(name);
    // The settings are written in model order, so a callback for an early one can still see later
    // ones at their old values. If a callback deletes the member, the remaining settings are still
    // written to it and it is returned, though no longer filed.
    EVENT_SCALARS_EventConfig(EVENT_WRITE_SETTING)
#undef EVENT_WRITE_SETTING
    return member;
  }
  Qor::Ptr<EventConfig> made = newEvent(handlerName EVENT_SCALARS_EventConfig(EVENT_SETTING_ARG));
  // Notifying after filing lets a callback find the member under its key with all settings in
  // place. The local pointer keeps it alive for the return even if a callback deletes it.
  eventNotify(handlerName);
  return made;
}

// The value is converted to its type at each call, so no static object has to be initialised
// first.
#define EVENT_DEFINE_CONSTANT(C, id, name, Type, value) \
  Type C::name() { return Type(value); }
EVENT_CONSTANTS_Config(EVENT_DEFINE_CONSTANT)
#undef EVENT_DEFINE_CONSTANT

Config::Config(Name name) : Entity(std::move(name)) {}
Config::~Config() {
  // A retry makes progress because deleteMember takes a member out of the map before notifying.
  // With three members and a callback that throws for the second, the first pass removes two, the
  // failure is reported, and the second pass removes the third.
  detail::deleteAllInTeardown(*this, [this] { eventDelAll(); });
  // Comes last: removed any earlier, the notifiees would not hear of the deletions above.
  notifieeListDelAll();
}

Status::Status(Name name) : Entity(std::move(name)) {}
Status::~Status() {
  // Each collection has its own retry loop, so a failure among the events does not keep the
  // counter plug-ins from being deleted. While the events go, their notifiees can still look up
  // the plug-ins.
  detail::deleteAllInTeardown(*this, [this] { eventDelAll(); });
  detail::deleteAllInTeardown(*this, [this] { counterPluginDelAll(); });
  notifieeListDelAll();
}

CounterPluginStatus::CounterPluginStatus(Name name) : Entity(std::move(name)) {}
CounterPluginStatus::~CounterPluginStatus() {
  // Deleting a plug-in from its Status only unfiles it; its sources stay until the last reference
  // goes and this runs.
  detail::deleteAllInTeardown(*this, [this] { counterSourcesDelAll(); });
  notifieeListDelAll();
}

// ---------------------------------------------------------------- value types

CounterValue::~CounterValue() = default;

}  // namespace Event
