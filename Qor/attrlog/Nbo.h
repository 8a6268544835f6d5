// Network byte order for the attribute log's own sources: numbers put into
// and taken out of raw bytes, most significant byte first, whatever the host.
// Each call is one load or store and, on a little-endian host, one byte
// swap; nothing is allocated.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Qor::NboAttrLog::Nbo {

// The value with its bytes in the other order.
template <class T>
requires std::is_unsigned_v<T>
constexpr T swapped(T value) noexcept {
  if constexpr (sizeof(T) == 1)
    return value;
  else if constexpr (sizeof(T) == 2)
    return __builtin_bswap16(value);
  else if constexpr (sizeof(T) == 4)
    return __builtin_bswap32(value);
  else
    return __builtin_bswap64(value);
}

// The value as the wire has it: most significant byte first.
template <class T>
requires std::is_unsigned_v<T>
constexpr T ordered(T value) noexcept {
  static_assert(std::endian::native == std::endian::little ||
                std::endian::native == std::endian::big);
  if constexpr (std::endian::native == std::endian::little)
    return swapped(value);
  else
    return value;
}

template <class T>
requires std::is_unsigned_v<T>
inline void put(std::byte* at, T value) noexcept {
  value = ordered(value);
  std::memcpy(at, &value, sizeof(T));
}

template <class T>
requires std::is_unsigned_v<T>
inline T get(std::byte const* at) noexcept {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return ordered(value);
}

}  // namespace Qor::NboAttrLog::Nbo
