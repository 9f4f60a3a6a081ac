#pragma once
// What every subcommand shares in its output: the --json switch, JSON documents on standard output,
// hexadecimal numbers.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kivoctl {

struct GlobalOptions {
  bool json = false;
};

// One JSON document on standard output, followed by a line break, flushed (watch prints one per line).
void EmitJson(const nlohmann::json& document, bool compact = false);
// 0x-prefixed, upper-case, zero-filled to `digits`.
std::string Hex(std::uint64_t value, int digits);

}  // namespace kivoctl
