// Counts the allocations that a test program makes while a test asks it to.
//
// This header replaces the program's global allocation functions, so one
// source file of a program includes it, and only one: a second would define
// them twice and the program would not link.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace supporttest {

inline bool countingAllocations = false;
inline long allocations = 0;

inline void* allocate(std::size_t size) {
  if (countingAllocations) ++allocations;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}

// The same for the allocation functions that don't throw.
inline void* allocateOrNull(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (std::bad_alloc const&) {
    return nullptr;
  }
}

// The allocations made while the call runs.
template <class F>
long allocationsOf(F&& call) {
  allocations = 0;
  countingAllocations = true;
  call();
  countingAllocations = false;
  return allocations;
}

}  // namespace supporttest

// The replacements, visible to the libraries the program loads. They are
// never inlined: a delete inlined where the compiler sees the matching new
// would look to it like free() of memory that new gave.
#define TEST_ALLOCATION_API __attribute__((visibility("default"), noinline))
TEST_ALLOCATION_API void* operator new(std::size_t size) { return supporttest::allocate(size); }
TEST_ALLOCATION_API void* operator new[](std::size_t size) { return supporttest::allocate(size); }
TEST_ALLOCATION_API void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
  return supporttest::allocateOrNull(size);
}
TEST_ALLOCATION_API void* operator new[](std::size_t size, std::nothrow_t const&) noexcept {
  return supporttest::allocateOrNull(size);
}
TEST_ALLOCATION_API void operator delete(void* memory) noexcept { std::free(memory); }
TEST_ALLOCATION_API void operator delete[](void* memory) noexcept { std::free(memory); }
TEST_ALLOCATION_API void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
TEST_ALLOCATION_API void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
TEST_ALLOCATION_API void operator delete(void* memory, std::nothrow_t const&) noexcept {
  std::free(memory);
}
TEST_ALLOCATION_API void operator delete[](void* memory, std::nothrow_t const&) noexcept {
  std::free(memory);
}
#undef TEST_ALLOCATION_API
