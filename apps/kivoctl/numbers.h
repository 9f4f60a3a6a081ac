#pragma once
// Numbers typed on the command line: decimal, or hexadecimal with 0x.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivoctl {

// The value when the whole text is a number from 0 to max; no sign, no blanks.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max);

}  // namespace kivoctl

namespace kivoctl {

// A positional argument as a number from 0 to max; throws UsageError naming `what` otherwise.
std::uint64_t NumberArgument(const std::string& text, std::uint64_t max, const char* what);

}  // namespace kivoctl
