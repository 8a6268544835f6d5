// Network byte order for the attribute log's own sources: numbers put into
// and taken out of raw bytes, most significant byte first, whatever the host.
// Each call costs a few shifts; nothing is allocated.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Qor::NboAttrLog::Nbo {

template <class T>
requires std::is_unsigned_v<T>
inline void put(std::byte* at, T value) noexcept {
  for (std::size_t i = sizeof(T); i-- > 0;) {
    at[i] = std::byte(value & 0xFFu);
    value = T(value >> 8);
  }
}

template <class T>
requires std::is_unsigned_v<T>
inline T get(std::byte const* at) noexcept {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value = T(value << 8) | T(std::to_integer<unsigned>(at[i]));
  return value;
}

}  // namespace Qor::NboAttrLog::Nbo
