#include "device_prompt.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>

namespace {

constexpr char kPrompt[] = "Enter the device number of the board: ";

// One input line, cut to the buffer; the rest of a longer line is read and dropped, so that nothing
// typed after the number is later taken for a key press. False at end of input with nothing read.
bool ReadLine(char* line, std::size_t size) {
  std::size_t length = 0;
  int c = 0;
  while ((c = std::getchar()) != EOF && c != '\n') {
    if (length + 1 < size) line[length++] = static_cast<char>(c);
  }
  line[length] = '\0';
  return c != EOF || length > 0;
}

bool ParseDecimal(const char* text, int* value) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  const char* digits = *text == '+' || *text == '-' ? text + 1 : text;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
  errno = 0;
  const long number = std::strtol(text, nullptr, 10);
  if (errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
  *value = static_cast<int>(number);
  return true;
}

}  // namespace

bool AskDeviceNumber(int* device) {
  for (;;) {
    std::fputs(kPrompt, stdout);
    std::fflush(stdout);
    char line[64];
    const bool read = ReadLine(line, sizeof line);
    std::fputc('\n', stdout);
    if (!read) return false;
    if (ParseDecimal(line, device)) return true;
  }
}
