// Reading the selected value (or the current list item) as text, number or truth value. Reads never
// look past the value's own bytes: a value of blanks is no number, whatever the next line holds.
#include <charconv>
#include <climits>
#include <cstring>
#include <limits>

#include "config/ini_file.h"
#include "config/ini_text.h"

namespace tvr::config {
namespace {

std::string_view SkipSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsIniSpace(text[i])) ++i;
  return text.substr(i);
}

// Decimal with optional sign, from the start of the text after blanks; the rest is ignored, as a
// scanf "%d" would. False without digits or when the number does not fit.
template <class Integer>
bool ParseInteger(std::string_view text, Integer& out) {
  text = SkipSpace(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  using Wide = unsigned long long;
  const Wide limit = negative ? static_cast<Wide>(std::numeric_limits<Integer>::max()) + 1
                              : static_cast<Wide>(std::numeric_limits<Integer>::max());
  Wide magnitude = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    const unsigned digit = static_cast<unsigned>(text[digits] - '0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  if (digits == 0) return false;
  out = negative ? static_cast<Integer>(0 - magnitude) : static_cast<Integer>(magnitude);
  return true;
}

bool ParseDouble(std::string_view text, double& out) {
  text = SkipSpace(text);
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return false;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return false;
  out = value;
  return true;
}

// 1 or 0 for the words of a switch, -1 for anything else.
int BoolWord(std::string_view text) {
  text = SkipSpace(text);
  std::size_t length = 0;
  while (length < text.size() && !IsIniSpace(text[length])) ++length;
  std::string word(text.substr(0, length));
  for (char& c : word) c = FoldCase(c);
  if (word == "1" || word == "true" || word == "on" || word == "yes") return 1;
  if (word == "0" || word == "false" || word == "off" || word == "no") return 0;
  return -1;
}

// Runs parse on the text the next read takes and moves a list on; -1 without a text or on failure.
template <class Parse>
int ReadWith(ini_fd_t fd, Parse parse) {
  if (fd == nullptr) return -1;
  return Guarded(-1, [&] {
    std::string_view text;
    if (!CurrentText(*fd, text)) return -1;
    AdvanceList(*fd);
    return parse(text) ? 0 : -1;
  });
}

}  // namespace
}  // namespace tvr::config

using namespace tvr::config;

int ini_readString(ini_fd_t fd, char* str, size_t size) {
  if (fd == nullptr || str == nullptr || size == 0) return -1;
  return Guarded(-1, [&] {
    std::string_view text;
    if (!CurrentText(*fd, text)) return -1;
    AdvanceList(*fd);
    const std::size_t taken = text.size() < size - 1 ? text.size() : size - 1;
    const std::string_view trimmed = Trim(text.substr(0, taken));
    std::memcpy(str, trimmed.data(), trimmed.size());  // data() lies inside the copy, never in str
    str[trimmed.size()] = '\0';
    return static_cast<int>(taken);
  });
}

int ini_readInt(ini_fd_t fd, int* value) {
  if (value == nullptr) return -1;
  return ReadWith(fd, [&](std::string_view text) { return ParseInteger(text, *value); });
}

int ini_readLong(ini_fd_t fd, long* value) {
  if (value == nullptr) return -1;
  return ReadWith(fd, [&](std::string_view text) { return ParseInteger(text, *value); });
}

int ini_readDouble(ini_fd_t fd, double* value) {
  if (value == nullptr) return -1;
  return ReadWith(fd, [&](std::string_view text) { return ParseDouble(text, *value); });
}

int ini_readBool(ini_fd_t fd, int* value) {
  if (value == nullptr) return -1;
  return ReadWith(fd, [&](std::string_view text) {
    const int truth = BoolWord(text);
    if (truth < 0) return false;
    *value = truth;
    return true;
  });
}
