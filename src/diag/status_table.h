#pragma once
// Status code to message tables, shared by the library and the board lookups.
#include <array>
#include <cstddef>

namespace tvr::diag {

struct StatusText {
  int code;
  const char* message;
};

inline constexpr std::size_t kLibraryStatusCount = 92;
extern const std::array<StatusText, kLibraryStatusCount> kLibraryStatusTable;

// The message of code in table, or null when the table does not hold it.
template <std::size_t N>
const char* FindStatusText(const std::array<StatusText, N>& table, int code) noexcept {
  for (const StatusText& entry : table) {
    if (entry.code == code) return entry.message;
  }
  return nullptr;
}

}  // namespace tvr::diag
