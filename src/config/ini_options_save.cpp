// Writing the options file back: every option with its explanation, so the file documents itself. Only
// the file the library read is replaced (or a new one made where there is none), and it is replaced by
// rename, so that neither a link nor a crash mid-write can cost another file or the old options.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "IniOptions.h"
#include "common/bounded_text.h"
#include "config/options_file.h"
#include "config/options_table.h"
#include "config/regular_file.h"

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
