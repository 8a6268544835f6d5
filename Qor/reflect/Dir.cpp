/*
 * Keeps the process's entities in one map keyed by full name and turns the text of a reference
 * back into an entity. A reader takes one word from the text and looks it up in the root
 * directory. An entity must therefore have been filed there through entityIs before a reference to
 * it is read.
 */
#include "Qor/reflect/Dir.h"

#include <typeinfo>

#include "Qor/core/Exception.h"

namespace Qor {

Dir& Dir::root() {
  static Dir* const dir = new Dir;  // never destroyed: entities outlive static teardown
  return *dir;
}

void Dir::entityIs(Ptr<Entity> const& entity) {
  // The key is the full name at the time of this call. A null entity is ignored.
  if (entity) entities_[entity->fullName().str()] = entity;
}

void Dir::entityDel(Name const& fullName) {
  auto const found = entities_.find(fullName.view());
  if (found != entities_.end()) entities_.erase(found);
}

Ptr<Entity> Dir::entity(Name const& fullName) const {
  auto const found = entities_.find(fullName.view());
  return found == entities_.end() ? nullptr : found->second;
}

namespace {
constexpr std::string_view nullReference = "null";
}  // namespace

Ptr<Entity> sequenceToValueOfPtr(String8::IteratorConst& position,
                                 String8::IteratorConst const& end, Entity*) {
  String8 const word = sequenceToValue(position, end, static_cast<String8*>(nullptr));
  // An empty word counts as null too, so only a nonempty unknown name raises. An entity filed as
  // "null" can't be reached by text.
  if (word.empty() || word.view() == nullReference) return nullptr;
  Ptr<Entity> found = Dir::root().entity(word);
  if (!found) throwRangeException(format("no entity named %s", word.c_str()));
  return found;
}

Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& position,
                                       String8::IteratorConst const& end, PtrInterface*) {
  return sequenceToValueOfPtr(position, end, static_cast<Entity*>(nullptr));
}

void cannotConvert(String8::IteratorConst const& position, String8::IteratorConst const&,
                   std::type_info const& expected) {
  throw RangeException(format("the reference before column %lld is not a %s",
                              static_cast<long long>(position.position()), expected.name()));
}

}  // namespace Qor
