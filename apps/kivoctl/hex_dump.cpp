/*
 * Formats memory as text. HexDumpLines gives address, hex and printable-text columns; HexString
 * gives a bare run of hex digits.
 */
#include "hex_dump.h"

#include <cstdio>

namespace kivoctl {

std::string HexDumpLines(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kPerLine = 16;
  std::string out;
  // The reservation allows about 80 characters per full line, plus one line for a partial tail.
  out.reserve(bytes.size() / kPerLine * 80 + 80);
  for (std::size_t line = 0; line < bytes.size(); line += kPerLine) {
    char field[16];
    // Addresses are padded to at least four hex digits; wider ones print in full.
    std::snprintf(field, sizeof field, "%04X  ", static_cast<unsigned>(address + line));
    out += field;
    std::string text;
    for (std::size_t i = 0; i < kPerLine; ++i) {
      if (line + i < bytes.size()) {
        const std::uint8_t b = bytes[line + i];
        std::snprintf(field, sizeof field, "%02x ", b);
        out += field;
        // Only bytes 0x20 through 0x7E show as themselves; every other byte shows as a dot.
        text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
      } else {
        // A short last line gets three spaces per missing byte, so its text column lines up with
        // full lines.
        out += "   ";
      }
      // An extra space after the eighth byte splits each line into two groups of eight.
      if (i == 7) out += ' ';
    }
    out += " |" + text + "|\n";
  }
  return out;
}

std::string HexString(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

}  // namespace kivoctl
