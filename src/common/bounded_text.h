#pragma once
// Bounded copy and format into fixed-size character buffers. Every fixed buffer of the exported records
// is written through these, so no caller-supplied text or length can run past its end.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>

namespace tvr::common {

// Copies at most dst.size() - 1 characters of src (null reads as empty) and terminates. Answers the
// number of characters copied.
inline std::size_t CopyText(std::span<char> dst, const char* src) noexcept {
  if (dst.empty()) return 0;
  std::size_t n = 0;
  if (src != nullptr) {
    while (n + 1 < dst.size() && src[n] != '\0') {
      dst[n] = src[n];
      ++n;
    }
  }
  dst[n] = '\0';
  return n;
}

// vsnprintf into dst, cut at dst.size() - 1 characters. Answers the characters written (not the
// would-be length), 0 for an empty buffer or a null format.
inline std::size_t VFormatText(std::span<char> dst, const char* format, va_list args) noexcept {
  if (dst.empty()) return 0;
  if (format == nullptr) {
    dst[0] = '\0';
    return 0;
  }
  const int n = std::vsnprintf(dst.data(), dst.size(), format, args);
  if (n < 0) {
    dst[0] = '\0';
    return 0;
  }
  return static_cast<std::size_t>(n) < dst.size() ? static_cast<std::size_t>(n) : dst.size() - 1;
}

__attribute__((format(printf, 2, 3))) inline std::size_t FormatText(std::span<char> dst,
                                                                     const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const std::size_t n = VFormatText(dst, format, args);
  va_end(args);
  return n;
}

// Length of a text held in a fixed buffer that may lack its terminator.
inline std::size_t BoundedLength(const char* text, std::size_t capacity) noexcept {
  if (text == nullptr) return 0;
  const void* end = std::memchr(text, '\0', capacity);
  return end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : capacity;
}

}  // namespace tvr::common
