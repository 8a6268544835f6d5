// The notifiee list of an entity, and the snapshot that a dispatch walks.
//
// The list is singly linked through the notifiees themselves and holds no
// references: a notifiee lives by its owner's references. Linking puts the
// notifiee of a stream adapter at the head and every other one at the tail;
// unlinking searches from the head.
//
#pragma once

#include <cstdint>

#include "Qor/core/Export.h"
#include "Qor/core/Ptr.h"

namespace Qor {

class QOR_API NotifieeList {
 public:
  using Notifiee = PtrInterface::NotifieeConst;

  NotifieeList() noexcept = default;
  NotifieeList(NotifieeList const&) = delete;
  NotifieeList& operator=(NotifieeList const&) = delete;
  ~NotifieeList() { deleteAll(); }

  std::uint32_t version() const noexcept { return version_; }
  std::uint32_t count() const noexcept { return count_; }
  Notifiee* first() const noexcept { return first_; }
  Notifiee* last() const noexcept { return last_; }
  static Notifiee* next(Notifiee const* notifiee) noexcept;  // in Notifiee.h

  void link(Notifiee* notifiee);
  // False when the notifiee was not in the list; nothing changes then.
  bool unlink(Notifiee* notifiee) noexcept;
  // Unlinks everyone without calling anybody.
  void deleteAll() noexcept;

 private:
  std::uint32_t version_ = 0;
  std::uint32_t count_ = 0;
  Notifiee* first_ = nullptr;
  Notifiee* last_ = nullptr;
};

}  // namespace Qor
