#pragma once
// Every multi-byte field of a Kivo message travels little-endian, whatever the host's byte order.
#include <bit>
#include <cstddef>
#include <cstring>

#include "WinTypes.h"

namespace tvr::protocol {

inline WORD LoadWordLE(const BYTE* p) noexcept {
  return static_cast<WORD>(p[0] | (p[1] << 8));
}

inline DWORD LoadDwordLE(const BYTE* p) noexcept {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

inline void StoreWordLE(BYTE* p, WORD value) noexcept {
  p[0] = static_cast<BYTE>(value);
  p[1] = static_cast<BYTE>(value >> 8);
}

inline void StoreDwordLE(BYTE* p, DWORD value) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}

// Runs of words between the caller's arrays and a message body; a plain copy on little-endian hosts.
inline void StoreWordsLE(BYTE* dst, const WORD* src, std::size_t count) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst, src, count * sizeof(WORD));
  } else {
    for (std::size_t i = 0; i < count; ++i) StoreWordLE(dst + 2 * i, src[i]);
  }
}

inline void LoadWordsLE(WORD* dst, const BYTE* src, std::size_t count) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst, src, count * sizeof(WORD));
  } else {
    for (std::size_t i = 0; i < count; ++i) dst[i] = LoadWordLE(src + 2 * i);
  }
}

}  // namespace tvr::protocol
