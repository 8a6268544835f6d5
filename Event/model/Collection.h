// The operations of the owning collections, written once for all four.
//
// A member is made before it is filed, so a failing constructor leaves the
// collection as it was. A filed member has the owner as its parent and the
// collection's id as its parent attribute id; a deleted one loses the parent
// and keeps the id. Only the collection's keyed callback is called.
#pragma once

#include <type_traits>

#include "Event/model/Model.h"
#include "Qor/core/Exception.h"

namespace Event::detail {

[[noreturn]] void throwKeyInUse(Qor::Entity const& owner, AttributeId collection,
                                Qor::Text const& key);
[[noreturn]] void throwOwnerGoingAway(Qor::Entity const& owner, AttributeId collection,
                                      Qor::Text const& key);

// Makes and files a member whose key must be new; nobody is notified. An
// owner that is going away takes none: its teardown could not end if its
// callbacks kept filing members, and one filed behind the teardown's walk
// would outlive the owner with the owner as its parent.
template <class Member, class Key, class Make>
Qor::Ptr<Member> fileMember(Qor::Entity& owner, Qor::HashMap<Member, Key, Member>& map,
                            AttributeId id, Key const& key, Make&& make) {
  if (owner.qorDestroying()) throwOwnerGoingAway(owner, id, key);
  if (map[key]) throwKeyInUse(owner, id, key);
  Qor::Ptr<Member> member = make();
  member->parentAttrIdIs(id);
  map.insert(member.ptr());
  member->parentIs(Qor::Ptr<Qor::Entity>(&owner));
  return member;
}

// The member made from its key alone.
template <class Member, class Key>
Qor::Ptr<Member> makeMember(Key const& key) {
  if constexpr (std::is_constructible_v<Member, Name, String8>)
    return Qor::makePtr<Member>(Name(key), String8(key));
  else
    return Qor::makePtr<Member>(Name(key));
}

template <class Owner, class Member, class Key, class N>
Qor::Ptr<Member> deleteMember(Owner& owner, Qor::HashMap<Member, Key, Member>& map, Member* member,
                              Key const& key, AttributeId id, void (N::*callback)(Key)) {
  // A member that an iterator still holds may have left the map already.
  if (!member || map[key] != member) return nullptr;
  Qor::Ptr<Member> held(member);
  map.remove(member);
  member->parentIs(nullptr);
  owner.notify(id, callback, key);
  return held;
}

// Deletes every member in map order, each with its notification; members
// that a notifiee adds after the walk's position go too.
// The owner is held meanwhile: a callback may drop its last other reference.
template <class Map, class Delete>
void deleteAll(Qor::Entity& owner, Map const& map, Delete&& deleteOne) {
  Qor::Ptr<Qor::Entity> const keep(&owner);
  for (typename Map::Iterator it(&map); it; it.advance()) deleteOne(it);
}

// The same in an owner's destructor, which cannot pass a failure on: one is
// reported and the members still go.
void reportTeardownFailure(Qor::Entity const& owner) noexcept;
template <class DeleteAll>
void deleteAllInTeardown(Qor::Entity const& owner, DeleteAll&& deleteAllOnce) noexcept {
  for (;;) {
    try {
      deleteAllOnce();
      return;
    } catch (...) {
      reportTeardownFailure(owner);
    }
  }
}

}  // namespace Event::detail
