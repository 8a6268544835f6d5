#include "Qor/core/List.h"

#include <cassert>

#include "Qor/core/Notifiee.h"

namespace Qor {

void NotifieeList::link(Notifiee* notifiee) {
  assert(!notifiee->linked_);
  if (notifiee->qorServesStreamAdapter()) {
    notifiee->next_ = first_;
    if (!first_) last_ = notifiee;
    first_ = notifiee;
  } else {
    notifiee->next_ = nullptr;
    if (last_)
      last_->next_ = notifiee;
    else
      first_ = notifiee;
    last_ = notifiee;
  }
  notifiee->linked_ = true;
  ++version_;
  ++count_;
}

bool NotifieeList::unlink(Notifiee* notifiee) noexcept {
  if (!first_) return false;
  if (first_ == notifiee) {
    first_ = notifiee->next_;
    if (!first_) last_ = nullptr;
  } else {
    Notifiee* before = first_;
    while (before && before->next_ != notifiee) before = before->next_;
    if (!before) return false;
    before->next_ = notifiee->next_;
    if (!before->next_) last_ = before;
  }
  notifiee->next_ = nullptr;
  notifiee->linked_ = false;
  ++version_;
  --count_;
  return true;
}

void NotifieeList::deleteAll() noexcept {
  Notifiee* notifiee = first_;
  first_ = nullptr;
  last_ = nullptr;
  while (notifiee) {
    Notifiee* const following = notifiee->next_;
    notifiee->next_ = nullptr;
    notifiee->linked_ = false;
    notifiee = following;
  }
  ++version_;
  count_ = 0;
}

NotifieeSnapshot::Notifiee** NotifieeSnapshot::allocate(std::uint32_t count) {
  return new Notifiee*[count];
}

void NotifieeSnapshot::release(Notifiee** entries) noexcept { delete[] entries; }

}  // namespace Qor
