#pragma once
// One module's dual-port memory: 64 KiB, byte-addressed, 16-bit words little-endian. Addresses wrap at
// 64 KiB as the hardware's 16-bit address counter does, so no request can reach past the array.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tvr::sim::unit {

inline constexpr std::size_t kModuleMemoryBytes = 0x10000;
inline constexpr unsigned kModuleCount = 8;

class ModuleMemory {
 public:
  std::uint8_t Byte(std::uint32_t offset) const { return bytes_[offset & kMask]; }
  void SetByte(std::uint32_t offset, std::uint8_t value) { bytes_[offset & kMask] = value; }

  std::uint16_t Word(std::uint32_t offset) const {
    return static_cast<std::uint16_t>(Byte(offset) | (Byte(offset + 1) << 8));
  }
  void SetWord(std::uint32_t offset, std::uint16_t value) {
    SetByte(offset, static_cast<std::uint8_t>(value & 0xFF));
    SetByte(offset + 1, static_cast<std::uint8_t>(value >> 8));
  }
  std::uint32_t Dword(std::uint32_t offset) const {
    return static_cast<std::uint32_t>(Word(offset)) | (static_cast<std::uint32_t>(Word(offset + 2)) << 16);
  }
  void SetDword(std::uint32_t offset, std::uint32_t value) {
    SetWord(offset, static_cast<std::uint16_t>(value & 0xFFFF));
    SetWord(offset + 2, static_cast<std::uint16_t>(value >> 16));
  }
  void Clear() { bytes_.fill(0); }

 private:
  static constexpr std::uint32_t kMask = kModuleMemoryBytes - 1;
  std::array<std::uint8_t, kModuleMemoryBytes> bytes_{};
};

// True when the byte range [offset, offset + length) (wrapping at 64 KiB) covers `address`.
inline bool RangeCovers(std::uint32_t offset, std::size_t length, std::uint32_t address) {
  const std::uint32_t distance = (address - offset) & static_cast<std::uint32_t>(kModuleMemoryBytes - 1);
  return distance < length;
}

}  // namespace tvr::sim::unit
