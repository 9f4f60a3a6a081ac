#pragma once
// Memory as hexadecimal lines with addresses: 16 bytes a line, then the printable ones as text.
#include <cstdint>
#include <span>
#include <string>

namespace kivoctl {

// Lines for bytes that start at `address`, each ending in a line break.
std::string HexDumpLines(std::uint32_t address, std::span<const std::uint8_t> bytes);
// The bytes as one run of two-digit lower-case hexadecimal numbers (for JSON).
std::string HexString(std::span<const std::uint8_t> bytes);

}  // namespace kivoctl
