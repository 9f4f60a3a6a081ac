#pragma once
// The unit's side of the request/reply messages: a 6-byte (version 0) or 8-byte (version 1) header in
// little-endian fields, then a body of byte or word elements. Written from the unit's point of view and
// kept apart from the library's own encoder, so that a mistake on either side shows up as a mismatch.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tvr::sim::unit {

// Command word bits.
inline constexpr std::uint16_t kCmdVersionMask = 0xE000;
inline constexpr unsigned kCmdVersionShift = 13;
inline constexpr std::uint16_t kCmdUnusedMask = 0x1F80;
inline constexpr std::uint16_t kCmdClearEom = 0x0040;
inline constexpr std::uint16_t kCmdInterrupt = 0x0020;
inline constexpr std::uint16_t kCmdWord = 0x0010;
inline constexpr std::uint16_t kCmdWrite = 0x0008;
inline constexpr std::uint16_t kCmdModuleMask = 0x0007;

inline constexpr std::size_t kHeaderSizeV0 = 6;
inline constexpr std::size_t kHeaderSizeV1 = 8;
// Version 1 carries a 24-bit offset; version 0 a 16-bit one.
inline constexpr std::uint32_t kOffsetMaskV1 = 0x00FFFFFF;

struct WireHeader {
  unsigned version = 0;       // 0 or 1
  std::uint16_t command = 0;  // the whole command word, version bits included
  std::uint16_t count = 0;    // data elements
  std::uint32_t offset = 0;   // byte offset into the module's memory
  std::uint8_t debug = 0;     // version 1 only

  unsigned Module() const { return command & kCmdModuleMask; }
  bool IsWrite() const { return (command & kCmdWrite) != 0; }
  bool IsWordAccess() const { return (command & kCmdWord) != 0; }
  bool ClearsEom() const { return (command & kCmdClearEom) != 0; }
  bool OnInterruptChannel() const { return (command & kCmdInterrupt) != 0; }
  std::size_t ElementSize() const { return IsWordAccess() ? 2 : 1; }
  std::size_t HeaderSize() const { return version == 0 ? kHeaderSizeV0 : kHeaderSizeV1; }
  std::size_t BodySize() const { return static_cast<std::size_t>(count) * ElementSize(); }
};

inline std::size_t HeaderSizeOf(unsigned version) { return version == 0 ? kHeaderSizeV0 : kHeaderSizeV1; }

// Parses the header at the start of a datagram. Empty when the datagram is shorter than the header its
// version bits announce, or when those bits name a version other than 0 or 1.
std::optional<WireHeader> ParseHeader(std::span<const std::uint8_t> datagram);

// Appends the header in the wire layout of its version (the version bits of `command` are set from
// `version`).
void AppendHeader(const WireHeader& header, std::vector<std::uint8_t>& out);

// Little-endian field access on raw bytes.
inline std::uint16_t LoadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void AppendLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  AppendLe16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  AppendLe16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace tvr::sim::unit
