/*
 * Parses decimal or 0x hexadecimal text into an unsigned number capped at max. ParseNumber reports
 * failure as an empty optional, and NumberArgument as a UsageError that names the argument.
 */
#include "numbers.h"

#include <charconv>

namespace kivoctl {

std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max) {
  int base = 10;
  // "0x1F" gives 31. A bare "0x" has size 2, so it stays base 10 and fails on the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Trailing characters, 64-bit overflow and values above max all fail. With max 0xFFFF, both
  // "12ab" and "70000" are rejected.
  if (error != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

}  // namespace kivoctl

#include "status_text.h"

namespace kivoctl {

std::uint64_t NumberArgument(const std::string& text, std::uint64_t max, const char* what) {
  const auto value = ParseNumber(text, max);
  if (!value) throw UsageError(std::string(what) + " is a number from 0 to " + std::to_string(max) + ", not '" + text + "'");
  return *value;
}

}  // namespace kivoctl
