// CRC-32 and name comparison for the INI index.
#include "config/ini_text.h"

#include <array>

namespace tvr::config {
namespace {

using CrcTable = std::array<std::uint32_t, 256>;

// Table k gives the CRC of a byte followed by k zero bytes, so four bytes are folded in at once
// ("slicing by four"): every registry query hashes every name of the file.
constexpr std::array<CrcTable, 4> MakeCrcTables() {
  std::array<CrcTable, 4> tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][i] = c;
  }
  for (std::size_t k = 1; k < 4; ++k) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFFu];
    }
  }
  return tables;
}

constexpr std::array<CrcTable, 4> kCrcTables = MakeCrcTables();

constexpr std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(FoldCase(static_cast<char>(i)));
  return table;
}

constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

template <bool kFoldCase>
std::uint32_t Crc(std::string_view name) noexcept {
  auto byteAt = [&](std::size_t i) -> std::uint32_t {
    const auto b = static_cast<unsigned char>(name[i]);
    return kFoldCase ? kFold[b] : b;
  };
  std::uint32_t crc = 0xFFFFFFFFu;
  std::size_t i = 0;
  for (; i + 4 <= name.size(); i += 4) {
    crc ^= byteAt(i) | byteAt(i + 1) << 8 | byteAt(i + 2) << 16 | byteAt(i + 3) << 24;
    crc = kCrcTables[3][crc & 0xFFu] ^ kCrcTables[2][(crc >> 8) & 0xFFu] ^ kCrcTables[1][(crc >> 16) & 0xFFu] ^
          kCrcTables[0][crc >> 24];
  }
  for (; i < name.size(); ++i) crc = kCrcTables[0][(crc ^ byteAt(i)) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace

std::uint32_t NameCrc(std::string_view name, bool caseSensitive) noexcept {
  return caseSensitive ? Crc<false>(name) : Crc<true>(name);
}

bool NamesEqual(std::string_view a, std::string_view b, bool caseSensitive) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (caseSensitive ? a[i] != b[i] : FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

}  // namespace tvr::config
