#pragma once
// Byte-level text rules of the INI dialect: white space, line ends, ASCII case folding, trimming and the
// CRC-32 that keys the heading and key index. Deliberately locale-free: the registry is read by a
// library inside arbitrary host programs, whose locale must not change how a file parses.
#include <cstdint>
#include <string_view>

namespace tvr::config {

constexpr bool IsIniSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsLineEnd(char c) noexcept { return c == '\n' || c == '\r' || c == '\f'; }

// The DOS end-of-file mark: nothing after it belongs to the file.
inline constexpr char kEndOfFileMark = 26;

constexpr char FoldCase(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// White space off both ends; a text of white space only keeps its first character, so that a value of
// blanks still reads as one blank rather than as nothing.
constexpr std::string_view Trim(std::string_view text) noexcept {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsIniSpace(text[begin])) ++begin;
  while (end > begin && IsIniSpace(text[end - 1])) --end;
  if (begin == end && !text.empty()) return text.substr(0, 1);
  return text.substr(begin, end - begin);
}

// IEEE 802.3 CRC-32 over the name's bytes, each folded to lower case unless caseSensitive.
std::uint32_t NameCrc(std::string_view name, bool caseSensitive) noexcept;

bool NamesEqual(std::string_view a, std::string_view b, bool caseSensitive) noexcept;

}  // namespace tvr::config
