#pragma once
// What every subcommand shares in its output: the --json switch, JSON documents on standard output,
// the one shape of a failure's document, hexadecimal numbers, and the check that the output arrived.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kivoctl {

struct GlobalOptions {
  bool json = false;
  bool lineDelimited = false;  // every document on one line (watch)
};

// One JSON document on standard output, followed by a line break, flushed (watch prints one per line).
void EmitJson(const nlohmann::json& document, bool compact = false);
// The "error" member of every failure's document: what failed, the library's status and its text
// (both null for a failure without a status).
nlohmann::json ErrorJson(const std::string& message, std::optional<int> status);
// 0x-prefixed, upper-case, zero-filled to `digits`.
std::string Hex(std::uint64_t value, int digits);
// Flushes and closes standard output: what went wrong on the way (a full disk, a closed descriptor),
// or nothing when every byte arrived. Nothing may be written to standard output after it.
std::optional<std::string> CloseStandardOutput();

}  // namespace kivoctl
