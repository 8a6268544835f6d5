// A directory of entities by full name, through which the text form of an
// entity reference (its full name, "/config") is resolved.
//
// The directory holds a reference to each entity until it is removed.
#pragma once

#include <map>
#include <string>

#include "Qor/core/Entity.h"
#include "Qor/core/Export.h"
#include "Qor/core/Ptr.h"
#include "Qor/core/String.h"

namespace Qor {

class QOR_API Dir {
 public:
  // The process's directory.
  static Dir& root();

  // Files the entity under its full name, replacing what was there.
  void entityIs(Ptr<Entity> const& entity);
  void entityDel(Name const& fullName);
  Ptr<Entity> entity(Name const& fullName) const;

 private:
  std::map<std::string, Ptr<Entity>, std::less<>> entities_;
};

// Reads one entity reference from [position, end): the word "null" or an
// entity's full name, looked up in the root directory. Answers the entity, or
// null for "null"; an unknown name raises RangeException.
QOR_API Ptr<Entity> sequenceToValueOfPtr(String8::IteratorConst& position,
                                         String8::IteratorConst const& end, Entity*);
QOR_API Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& position,
                                               String8::IteratorConst const& end, PtrInterface*);
// Raises the failure of a reference to an object of another class.
[[noreturn]] QOR_API void cannotConvert(String8::IteratorConst const& position,
                                        String8::IteratorConst const& end,
                                        std::type_info const& expected);

}  // namespace Qor
