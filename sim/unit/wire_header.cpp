/*
 * Reads and writes the unit's message header: the top three bits of the little-endian command word
 * give the version, which picks the 6-byte layout (16-bit offset, then count) or the 8-byte one
 * (count, then a 32-bit field with a 24-bit offset under a debug byte).
 */
#include "sim/unit/wire_header.h"

namespace tvr::sim::unit {

std::optional<WireHeader> ParseHeader(std::span<const std::uint8_t> datagram) {
  // The command word must be read first, since only it tells how long the header is.
  if (datagram.size() < 2) return std::nullopt;
  WireHeader h;
  h.command = LoadLe16(datagram.data());
  // Example: command 0x2019 gives version 1, a word write to module 1.
  h.version = static_cast<unsigned>(h.command >> kCmdVersionShift);
  // Versions 2 to 7 are rejected, as is a datagram shorter than its version's header: 6 bytes for
  // 0, 8 for 1.
  if (h.version > 1 || datagram.size() < h.HeaderSize()) return std::nullopt;
  if (h.version == 0) {
    h.offset = LoadLe16(datagram.data() + 2);
    h.count = LoadLe16(datagram.data() + 4);
  } else {
    h.count = LoadLe16(datagram.data() + 2);
    const std::uint32_t field = LoadLe32(datagram.data() + 4);
    h.offset = field & kOffsetMaskV1;
    h.debug = static_cast<std::uint8_t>(field >> 24);
  }
  return h;
}

void AppendHeader(const WireHeader& header, std::vector<std::uint8_t>& out) {
  const auto command =
      static_cast<std::uint16_t>((header.command & ~kCmdVersionMask) | ((header.version & 0x7u) << kCmdVersionShift));
  AppendLe16(out, command);
  if (header.version == 0) {
    AppendLe16(out, static_cast<std::uint16_t>(header.offset & 0xFFFF));
    AppendLe16(out, header.count);
  } else {
    AppendLe16(out, header.count);
    AppendLe32(out, (header.offset & kOffsetMaskV1) | (static_cast<std::uint32_t>(header.debug) << 24));
  }
}

}  // namespace tvr::sim::unit
