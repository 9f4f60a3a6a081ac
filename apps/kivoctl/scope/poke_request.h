#pragma once
// One write the page asks for, and what came of it: the value read back, or the library's status.
#include <cstdint>
#include <optional>
#include <string>

namespace kivoctl::scope {

struct PokeRequest {
  unsigned module = 0;
  std::uint16_t offset = 0;
  unsigned bits = 16;  // 8, 16 or 32 (two words, low word first)
  std::uint32_t value = 0;
};

struct PokeResult {
  bool verified = false;        // the unit holds the value
  std::uint32_t readBack = 0;   // valid when the read back succeeded
  std::optional<int> status;    // the library's status of a failed access
  std::string message;          // what went wrong, for the page
};

}  // namespace kivoctl::scope
