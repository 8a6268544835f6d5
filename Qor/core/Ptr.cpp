#include "Qor/core/Ptr.h"

#include <cstdio>
#include <exception>
#include <new>

namespace Qor {

void* VFPtrInterface::operator new(std::size_t size) { return ::operator new(size); }

void VFPtrInterface::operator delete(void* memory, std::size_t size) noexcept {
  ::operator delete(memory, size);
}

PtrInterface::~PtrInterface() = default;

void PtrInterface::isNondestructingIs(bool value) { nondestructing_ = value; }

void PtrInterface::zeroReferencesIs(bool) {}

void PtrInterface::setBit(std::uint32_t bit, bool value) noexcept {
  if (enableThreadSafePointers) {
    if (value)
      refs_.fetch_or(bit, std::memory_order_acq_rel);
    else
      refs_.fetch_and(~bit, std::memory_order_acq_rel);
    return;
  }
  std::uint32_t const word = refs_.load(std::memory_order_relaxed);
  refs_.store(value ? word | bit : word & ~bit, std::memory_order_relaxed);
}

void PtrInterface::destroy() noexcept {
  if (nondestructing_) return;
  // While the object is told and then destroyed, its count may rise and fall
  // again (a callback holds it for a moment); the bit keeps that from
  // starting a second destruction.
  setBit(destroyingBit, true);
  try {
    zeroReferencesIs(true);
  } catch (std::exception const& e) {
    std::fprintf(stderr, "qor: exception while an object was released: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "qor: exception while an object was released\n");
  }
  delete this;
}

}  // namespace Qor
