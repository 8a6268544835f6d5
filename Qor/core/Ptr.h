// Counted objects and the pointers that hold them.
//
// A PtrInterface starts life with one reference, which the first Ptr that
// adopts it (makePtr, or Ptr::adopt) takes over. A Ptr built from a plain
// pointer takes a reference of its own. When the last reference goes, the
// object hears zeroReferencesIs() and is then deleted; references taken and
// dropped while that runs never destroy it a second time. A non-destructing
// object is never deleted by its count.
//
// Counts are plain integers unless VFPtrInterface::enableThreadSafePointers is
// set, in which case every change is an atomic read-modify-write. Set it once,
// before a second thread exists: a loop of count changes may read it once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Qor/core/Export.h"

namespace Qor {

using AttributeId = std::uint32_t;
class QorType;

// Storage and the thread-safety switch of every counted object.
class QOR_API VFPtrInterface {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* memory, std::size_t size) noexcept;
  static inline bool enableThreadSafePointers = false;

 protected:
  VFPtrInterface() = default;
  ~VFPtrInterface() = default;
};

class HashMapGeneric;

class QOR_API PtrInterface : public VFPtrInterface {
 public:
  // The reference word: the count in the low bits, flags above it.
  static constexpr std::uint32_t countMask = (1u << 29) - 1;
  static constexpr std::uint32_t notificationActiveBit = 1u << 29;
  static constexpr std::uint32_t destroyingBit = 1u << 30;
  static constexpr std::uint32_t markedForDeletionBit = 1u << 31;

  PtrInterface() noexcept = default;
  PtrInterface(PtrInterface const&) = delete;
  PtrInterface& operator=(PtrInterface const&) = delete;
  virtual ~PtrInterface();

  void newRef() const noexcept { newRef(enableThreadSafePointers); }
  void deleteRef() const noexcept { deleteRef(enableThreadSafePointers); }
  // The same, with the thread-safety switch read by the caller, once for a
  // whole loop of count changes.
  QOR_INLINE void newRef(bool threadSafe) const noexcept { add(1, threadSafe); }
  QOR_INLINE void deleteRef(bool threadSafe) const noexcept {
    std::uint32_t const word = add(std::uint32_t(-1), threadSafe);
    if ((word & (countMask | destroyingBit)) == 0) const_cast<PtrInterface*>(this)->destroy();
  }
  // Takes a reference unless the object is going away; says whether it did.
  // Without thread safety, the test and the new count come from one load.
  QOR_INLINE bool newRefIfLive(bool threadSafe) const noexcept {
    if (threadSafe) {
      if (qorDestroying()) return false;
      add(1, true);
      return true;
    }
    std::uint32_t const current = word();
    if (current & destroyingBit) return false;
    refs_.store(current + 1, std::memory_order_relaxed);
    return true;
  }
  std::uint32_t references() const noexcept { return word() & countMask; }
  // True from the last reference's release until the memory goes.
  bool qorDestroying() const noexcept { return (word() & destroyingBit) != 0; }

  bool isNondestructing() const noexcept { return nondestructing_; }
  virtual void isNondestructingIs(bool value);
  // The hook of the last reference; the base does nothing.
  virtual void zeroReferencesIs(bool);
  bool qorMarkedForDeletion() const noexcept { return (word() & markedForDeletionBit) != 0; }
  void qorMarkedForDeletionIs(bool value) noexcept { setBit(markedForDeletionBit, value); }

  virtual QorType* fwkType() const;
  static QorType* _fwkType();

  class NotifieeConst;

 protected:
  bool notificationActive() const noexcept { return (word() & notificationActiveBit) != 0; }
  void notificationActiveIs(bool value) noexcept { setBit(notificationActiveBit, value); }

 private:
  std::uint32_t word() const noexcept { return refs_.load(std::memory_order_relaxed); }
  QOR_INLINE std::uint32_t add(std::uint32_t delta, bool threadSafe) const noexcept {
    if (threadSafe) return refs_.fetch_add(delta, std::memory_order_acq_rel) + delta;
    std::uint32_t const word = refs_.load(std::memory_order_relaxed) + delta;
    refs_.store(word, std::memory_order_relaxed);
    return word;
  }
  friend class HashMapGeneric;

  void setBit(std::uint32_t bit, bool value) noexcept;
  void destroy() noexcept;

  mutable std::atomic<std::uint32_t> refs_{1};
  bool nondestructing_ = false;
  // Set while the object stands in a keyed collection's map (the map alone
  // writes it); it fills a gap beside the flag above, so it costs no room.
  bool qorInMap_ = false;
};

// Adopts the first reference of a new object: Ptr<T>::adopt(new T(...)).
struct AdoptRef {};

template <class T>
class Ptr {
 public:
  using element_type = T;

  Ptr() noexcept = default;
  Ptr(std::nullptr_t) noexcept {}
  Ptr(T* raw) noexcept : raw_(raw) { retain(); }
  Ptr(T* raw, AdoptRef) noexcept : raw_(raw) {}
  Ptr(Ptr const& other) noexcept : raw_(other.raw_) { retain(); }
  Ptr(Ptr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ptr(Ptr<U> const& other)
  noexcept : raw_(other.ptr()) { retain(); }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ptr(Ptr<U>&& other)
  noexcept : raw_(other.release()) {}
  ~Ptr() { drop(); }

  Ptr& operator=(Ptr const& other) noexcept {
    Ptr(other).swap(*this);
    return *this;
  }
  Ptr& operator=(Ptr&& other) noexcept {
    Ptr(std::move(other)).swap(*this);
    return *this;
  }
  Ptr& operator=(std::nullptr_t) noexcept {
    Ptr().swap(*this);
    return *this;
  }

  static Ptr adopt(T* raw) noexcept { return Ptr(raw, AdoptRef{}); }
  T* release() noexcept { return std::exchange(raw_, nullptr); }
  void swap(Ptr& other) noexcept { std::swap(raw_, other.raw_); }

  T* ptr() const noexcept { return raw_; }
  T* operator->() const noexcept { return raw_; }
  T& operator*() const noexcept { return *raw_; }
  explicit operator bool() const noexcept { return raw_ != nullptr; }

  template <class U>
  friend bool operator==(Ptr const& a, Ptr<U> const& b) noexcept {
    return a.ptr() == b.ptr();
  }
  friend bool operator==(Ptr const& a, std::nullptr_t) noexcept { return a.raw_ == nullptr; }

 private:
  void retain() const noexcept {
    if (raw_) raw_->newRef();
  }
  void drop() noexcept {
    if (raw_) std::exchange(raw_, nullptr)->deleteRef();
  }

  T* raw_ = nullptr;
};

// Makes a counted object and takes over its first reference.
template <class T, class... Args>
Ptr<T> makePtr(Args&&... args) {
  return Ptr<T>::adopt(new T(std::forward<Args>(args)...));
}

[[noreturn]] QOR_API void throwNullValidPtr();

// A counted pointer that is never null: making one from null raises
// RangeException "null ValidPtr".
template <class T>
class ValidPtr : public Ptr<T> {
 public:
  ValidPtr(T* raw) : Ptr<T>(raw) { check(); }
  ValidPtr(Ptr<T> const& p) : Ptr<T>(p) { check(); }
  ValidPtr(Ptr<T>&& p) : Ptr<T>(std::move(p)) { check(); }

 private:
  void check() const {
    if (!this->ptr()) throwNullValidPtr();
  }
};

template <class T, class U>
Ptr<T> ptrCast(Ptr<U> const& p) noexcept {
  return Ptr<T>(dynamic_cast<T*>(p.ptr()));
}

}  // namespace Qor
