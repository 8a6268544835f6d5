// Counted objects filed under a 64-bit entity id, as a demultiplexer files
// its adapters.
//
// The entries stand in one array, found by open addressing with linear
// probing, so that finding one reads one place of the array and filing one
// allocates nothing until the array grows. An id's place follows from the id
// itself: the ids that an end hands out one after another (3, 7, 11, ... and
// 5, 9, 13, ...) stand side by side, those of both ends interleaved, so that
// a walk over members in the order they were announced reads the array in
// order. Any id may be filed, 0 included: ids come from the peer too.
//
// Ownership: the table holds one reference to each object. Costs: finding,
// filing and removing are constant on average; the array doubles once it
// is four fifths full and never shrinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Qor/core/Ptr.h"

namespace Qor::NboAttrLog {

template <class T>
class IdTable {
 public:
  std::size_t size() const noexcept { return count_; }

  // The object filed under the id, or null. No reference is taken.
  T* operator[](std::uint64_t id) const noexcept {
    if (count_ == 0) return nullptr;
    for (std::size_t at = home(id);; at = (at + 1) & mask()) {
      Slot const& slot = slots_[at];
      if (!slot.value) return nullptr;
      if (slot.id == id) return slot.value.ptr();
    }
  }

  // Files the object (not null) under the id, in place of what stood there.
  void insert(std::uint64_t id, Ptr<T> value) {
    if ((count_ + 1) * fullDenominator > slots_.size() * fullNumerator) grow();
    std::size_t at = home(id);
    while (slots_[at].value && slots_[at].id != id) at = (at + 1) & mask();
    if (!slots_[at].value) ++count_;
    slots_[at] = {id, std::move(value)};
  }

  // Takes the object filed under the id out of the table; null when none.
  Ptr<T> remove(std::uint64_t id) noexcept {
    if (count_ == 0) return nullptr;
    std::size_t hole = home(id);
    while (slots_[hole].id != id || !slots_[hole].value) {
      if (!slots_[hole].value) return nullptr;
      hole = (hole + 1) & mask();
    }
    Ptr<T> removed = std::move(slots_[hole].value);
    --count_;
    // The entries after the hole that could stand in it move back, so that
    // every entry stays reachable from its home without a marker.
    for (std::size_t at = (hole + 1) & mask(); slots_[at].value; at = (at + 1) & mask()) {
      std::size_t const from = home(slots_[at].id);
      if (((hole - from) & mask()) < ((at - from) & mask())) {
        slots_[hole] = std::move(slots_[at]);
        hole = at;
      }
    }
    return removed;
  }

  // Empties the table and gives what it held, in no particular order.
  std::vector<Ptr<T>> take() {
    std::vector<Ptr<T>> taken;
    taken.reserve(count_);
    for (Slot& slot : slots_)
      if (slot.value) taken.push_back(std::move(slot.value));
    std::vector<Slot>().swap(slots_);
    count_ = 0;
    return taken;
  }

 private:
  struct Slot {
    std::uint64_t id = 0;
    Ptr<T> value;  // null: the slot is free
  };
  static constexpr std::size_t firstSize = 16;
  // The array grows before it is fuller than this: four fifths.
  static constexpr std::size_t fullNumerator = 4;
  static constexpr std::size_t fullDenominator = 5;

  std::size_t mask() const noexcept { return slots_.size() - 1; }
  // Ids are odd, so bit 0 tells nothing apart.
  std::size_t home(std::uint64_t id) const noexcept { return std::size_t(id >> 1) & mask(); }
  void grow() {
    std::vector<Slot> old(slots_.empty() ? firstSize : 2 * slots_.size());
    old.swap(slots_);
    for (Slot& slot : old) {
      if (!slot.value) continue;
      std::size_t at = home(slot.id);
      while (slots_[at].value) at = (at + 1) & mask();
      slots_[at] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace Qor::NboAttrLog
