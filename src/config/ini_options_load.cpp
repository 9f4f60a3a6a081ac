// Loading the options file: KEY=value lines, keys matched by their leading characters without regard to
// case, values in decimal. Comments start with ';'.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "IniOptions.h"
#include "common/bounded_text.h"

namespace {

constexpr int kLineChars = 253;
constexpr std::size_t kKeyChars = 60;
constexpr std::size_t kValueChars = 120;

enum class Conversion { Signed, Unsigned, HeaderVersion };

struct OptionName {
  const char* name;  // upper case; a key matches when it begins with it
  int t_IniOptions::*signedField;
  unsigned int t_IniOptions::*unsignedField;
  Conversion conversion;
};

constexpr OptionName Signed(const char* name, int t_IniOptions::*field) {
  return {name, field, nullptr, Conversion::Signed};
}
constexpr OptionName Unsigned(const char* name, unsigned int t_IniOptions::*field) {
  return {name, nullptr, field, Conversion::Unsigned};
}

// In this order: the first name a key begins with takes the line.
constexpr OptionName kOptionNames[] = {
    Signed("SAVEINIFILE", &t_IniOptions::saveIniFile),
    Signed("OPTION_DEBUG_ALWAYSON", &t_IniOptions::option_Debug_AlwaysOn),
    Signed("OPTION_DEBUG_MSGHEADERS", &t_IniOptions::option_Debug_MsgHeaders),
    Signed("OPTION_DEBUG_FTINTERFACE", &t_IniOptions::option_Debug_FTInterface),
    Signed("OPTION_DEBUG_LOGHANDLEINFO", &t_IniOptions::option_Debug_LogHandleInfo),
    Signed("OPTION_DEBUG_WHOCALLEDINIT", &t_IniOptions::option_Debug_WhoCalledInit),
    Signed("OPTION_DEBUG_LOGUSBINTTIMEOUTS", &t_IniOptions::option_Debug_LogUsbIntTimeouts),
    Signed("OPTION_DEBUG_RWTIMING_JUSTRWCALLS", &t_IniOptions::option_Debug_RWTiming_JustRWCalls),
    Signed("OPTION_DEBUG_RWTIMING_RWROUTINES", &t_IniOptions::option_Debug_RWTiming_RWRoutines),
    Signed("OPTION_DEBUG_LOGRWTBEFOREMSG", &t_IniOptions::option_Debug_LogRWTBeforeMsg),
    Unsigned("OPTION_DEBUG_LOGRWTIMETHRESHOLD_MILLISEC", &t_IniOptions::option_Debug_LogRWTimeThreshold_millisec),
    Signed("OPTION_DEBUG_MEASUREINTTIMING", &t_IniOptions::option_Debug_MeasureIntTiming),
    {"OPTION_MSGHEADER_VERSIONOVERRIDE", &t_IniOptions::option_MsgHeader_VersionOverride, nullptr,
     Conversion::HeaderVersion},
    Unsigned("OPTION_INTNOTIFICATION_TIMEOUTMILLISEC", &t_IniOptions::option_IntNotification_Timeout_Millisec),
    Unsigned("OPTION_INTNOTIFICATION_TIMEOUT_MILLISEC", &t_IniOptions::option_IntNotification_Timeout_Millisec),
    Unsigned("OPTION_INTNOTIFICATION_SLEEPOVERRIDE_MILLISEC",
             &t_IniOptions::option_IntNotification_SleepOverride_Millisec),
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading blanks, an optional sign, then digits up to the first non-digit; no digits give 0. Saturates
// far outside the 32-bit range, so that range checks see an overlong number as out of range.
std::int64_t Decimal(const char* text) {
  constexpr std::int64_t kSaturated = std::int64_t{1} << 40;
  while (IsBlank(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  std::int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > kSaturated) value = kSaturated;
  }
  return negative ? -value : value;
}

void Assign(const OptionName& option, const char* valueText) {
  const std::int64_t value = Decimal(valueText);
  switch (option.conversion) {
    case Conversion::Signed:
      iniOptions.*option.signedField =
          static_cast<int>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
      break;
    case Conversion::Unsigned:
      // The file holds these as the saver writes them, in signed decimal: -1294967296 is 3000000000.
      iniOptions.*option.unsignedField =
          static_cast<unsigned int>(value < INT32_MIN ? INT32_MIN : value > UINT32_MAX ? UINT32_MAX : value);
      break;
    case Conversion::HeaderVersion:
      iniOptions.*option.signedField = value < 0 || value > 7 ? -1 : static_cast<int>(value);
      break;
  }
}

void HandleLine(const char* line) {
  if (line[0] == '\0' || line[0] == ';') return;
  const char* equals = std::strchr(line, '=');
  if (equals == nullptr) return;

  char key[kKeyChars + 1];
  std::size_t keyLength = static_cast<std::size_t>(equals - line);
  if (keyLength > kKeyChars) keyLength = kKeyChars;
  for (std::size_t i = 0; i < keyLength; ++i) {
    const char c = line[i];
    key[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  key[keyLength] = '\0';
  char value[kValueChars + 1];
  tvr::CopyText(value, equals + 1);

  if (std::strncmp(key, "DUMMY", 5) == 0) return;
  for (const OptionName& option : kOptionNames) {
    if (std::strncmp(key, option.name, std::strlen(option.name)) == 0) {
      Assign(option, value);
      return;
    }
  }
}

// One line, without its line break, of at most kLineChars characters into line. The rest of a longer
// line is passed over, so that the tail of a long comment is never read as an option. A last line
// without a line break counts like any other.
bool ReadLine(std::FILE* file, char (&line)[kLineChars + 1]) {
  std::size_t length = 0;
  bool any = false;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    any = true;
    if (c == '\n') break;
    if (length < kLineChars) line[length++] = static_cast<char>(c);
  }
  line[length] = '\0';
  return any;
}

}  // namespace

int LoadIniOptions(void) {
  const std::size_t nameLength = tvr::BoundedLength(iniOptions.iniFileName, sizeof iniOptions.iniFileName);
  if (nameLength == 0 || nameLength == sizeof iniOptions.iniFileName) return 0;  // no name, or no end to it
  std::FILE* file = std::fopen(iniOptions.iniFileName, "r");
  if (file == nullptr) return 0;
  iniOptions.saveIniFile = 1;  // a user who made the file gets it back, every option explained
  char line[kLineChars + 1];
  while (ReadLine(file, line)) HandleLine(line);
  std::fclose(file);
  return 0;
}
