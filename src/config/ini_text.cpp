// CRC-32 and name comparison for the INI index.
#include "config/ini_text.h"

#include <array>

namespace tvr::config {
namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

std::uint32_t NameCrc(std::string_view name, bool caseSensitive) noexcept {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(caseSensitive ? c : FoldCase(c));
    crc = kCrcTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

bool NamesEqual(std::string_view a, std::string_view b, bool caseSensitive) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (caseSensitive ? a[i] != b[i] : FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

}  // namespace tvr::config
