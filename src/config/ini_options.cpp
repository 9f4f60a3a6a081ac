// The process-wide options record (IniOptions.h): clearing it, loading the options file and saving it.
// The file holds KEY=value lines, keys matched by their leading characters without regard to case,
// values in decimal. Comments start with ';'.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "IniOptions.h"
#include "common/bounded_text.h"
#include "config/options_file.h"
#include "config/options_table.h"
#include "config/regular_file.h"

namespace tvr::config {
namespace {

constexpr int kLineChars = 253;
constexpr std::size_t kKeyChars = 60;
constexpr std::size_t kValueChars = 120;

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

void Assign(const OptionRow& option, const char* valueText) {
  const std::int64_t value = Decimal(valueText);
  switch (option.conversion) {
    case OptionConversion::Signed:
      iniOptions.*option.signedField =
          static_cast<int>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
      break;
    case OptionConversion::Unsigned:
      // The file holds these as the saver writes them, in signed decimal: -1294967296 is 3000000000.
      iniOptions.*option.unsignedField =
          static_cast<unsigned int>(value < INT32_MIN ? INT32_MIN : value > UINT32_MAX ? UINT32_MAX : value);
      break;
    case OptionConversion::HeaderVersion:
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
    key[i] = UpperCase(line[i]);
  }
  key[keyLength] = '\0';
  char value[kValueChars + 1];
  tvr::common::CopyText(value, equals + 1);

  if (std::strncmp(key, "DUMMY", 5) == 0) return;
  for (const OptionRow& option : kOptionsFile) {
    if (Loaded(option) && KeyNames(std::string_view(key, keyLength), option.text)) {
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
}  // namespace tvr::config

int LoadIniOptions(void) {
  using namespace tvr::config;
  const std::size_t nameLength = tvr::common::BoundedLength(iniOptions.iniFileName, sizeof iniOptions.iniFileName);
  if (nameLength == 0 || nameLength == sizeof iniOptions.iniFileName) return 0;  // no name, or no end to it
  // The file is rewritten at exit, so only a regular file under the name itself is taken: a link could
  // point the rewrite at any file the program may write, and a FIFO would hold up the library's load.
  struct stat info {};
  const File file = OpenRegularForReading(iniOptions.iniFileName, Links::Refuse, &info);
  if (!file) return 0;
  optionsFileRead = {true, info.st_dev, info.st_ino};
  iniOptions.saveIniFile = 1;  // a user who made the file gets it back, every option explained
  char line[kLineChars + 1];
  while (ReadLine(file.get(), line)) HandleLine(line);
  return 0;
}

// The process-wide options record.

t_IniOptions iniOptions{};

namespace tvr::config {
OptionsFileIdentity optionsFileRead{};
}  // namespace tvr::config

int InitOptions(void) {
  std::memset(&iniOptions, 0, sizeof iniOptions);
  tvr::config::optionsFileRead = {};
  return 0;
}

// Writing the options file back: every option with its explanation, so the file documents itself. Only
// the file the library read is replaced (or a new one made where there is none), and it is replaced by
// rename, so that neither a link nor a crash mid-write can cost another file or the old options.

namespace tvr::config {
namespace {

void AppendRow(std::string& text, const OptionRow& row, std::string_view fileName) {
  char number[16];
  switch (row.kind) {
    case OptionRowKind::Text: text.append(row.text); break;
    case OptionRowKind::FileName: text.append(row.text).append("\"").append(fileName).append("\""); break;
    case OptionRowKind::Option:
      // Unsigned fields too are written in signed decimal, which is how the loader reads them back.
      common::FormatText(number, "%d",
                 row.signedField != nullptr ? iniOptions.*row.signedField
                                            : static_cast<int>(iniOptions.*row.unsignedField));
      text.append(row.text).append("=").append(number);
      break;
    case OptionRowKind::Spelling: return;
  }
  text.append("\n");
}

// The name holds nothing but the file the library read, or nothing at all.
bool MayReplace(const char* name) {
  struct stat info {};
  if (::lstat(name, &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) && optionsFileRead.known && info.st_dev == optionsFileRead.device &&
         info.st_ino == optionsFileRead.inode;
}

}  // namespace
}  // namespace tvr::config

int SaveIniOptions(void) {
  using namespace tvr::config;
  if (iniOptions.saveIniFile == 0) return 0;
  const std::size_t nameLength = tvr::common::BoundedLength(iniOptions.iniFileName, sizeof iniOptions.iniFileName);
  if (nameLength == 0 || nameLength == sizeof iniOptions.iniFileName) return 1;  // no usable file name
  const std::string name(iniOptions.iniFileName, nameLength);
  if (!MayReplace(name.c_str())) return 1;
  std::string text;
  for (const OptionRow& row : kOptionsFile) AppendRow(text, row, name);
  struct stat written {};
  if (!ReplaceFile(name, text, &written)) return 1;
  optionsFileRead = {true, written.st_dev, written.st_ino};  // the file to replace next time
  return 0;
}
