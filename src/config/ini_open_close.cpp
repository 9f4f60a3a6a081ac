// Opening an INI file (mode, parse, backup) and closing it (rewrite from the index when changed).
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "config/ini_file.h"
#include "config/ini_text.h"
#include "config/regular_file.h"

namespace tvr::config {
namespace {

// "r", "w" or "a", then 'b' and 'i' at most once each, in either order.
bool ParseMode(const char* text, ini_t& ini) {
  if (text == nullptr) return false;
  switch (text[0]) {
    case 'r': ini.mode = IniMode::Read; break;
    case 'w': ini.mode = IniMode::New; break;
    case 'a': ini.mode = IniMode::Exist; break;
    default: return false;
  }
  for (const char* c = text + 1; *c != '\0'; ++c) {
    if (*c == 'b' && !ini.keepBackup) {
      ini.keepBackup = true;
    } else if (*c == 'i' && !ini.caseSensitive) {
      ini.caseSensitive = true;
    } else {
      return false;
    }
  }
  return true;
}

// The '=' column of a heading: the average key-name length, raised to the longest name that is not
// more than 9 characters past the average (so one very long name does not push out all the others).
std::size_t EqualsColumn(const ini_t& ini, const IniHeading& heading) {
  std::size_t total = 0;
  std::size_t count = 0;
  for (int k = heading.firstKey; k != kNone; k = ini.keys[k].next) {
    total += ini.keys[k].name.size();
    ++count;
  }
  if (count == 0) return 0;
  std::size_t column = total / count;
  const std::size_t limit = column + 10;
  for (int k = heading.firstKey; k != kNone; k = ini.keys[k].next) {
    const std::size_t length = ini.keys[k].name.size();
    if (length < limit && length > column) column = length;
  }
  return column;
}

std::string RenderFile(ini_t& ini) {
  MergeAllKeys(ini);
  std::string text;
  for (int h = ini.firstHeading; h != kNone; h = ini.headings[h].next) {
    const IniHeading& heading = ini.headings[h];
    if (!heading.name.empty()) text.append("[").append(heading.name).append("]\n");
    const std::size_t column = EqualsColumn(ini, heading);
    for (int k = heading.firstKey; k != kNone; k = ini.keys[k].next) {
      const IniKey& key = ini.keys[k];
      text.append(key.name);
      if (key.name.size() < column) text.append(column - key.name.size(), ' ');
      text.append("=").append(Trim(ValueOf(ini, key))).append("\n");
    }
    text.append("\n");
  }
  return text;
}

// Brings the file up to date with the index: rewritten, or deleted when no heading is left.
int Rewrite(ini_t& ini) {
  if (!ini.modified || ini.mode == IniMode::Read) return 0;
  if (ini.firstHeading == kNone) {
    std::remove(ini.filename.c_str());
  } else if (!ReplaceFile(ini.filename, RenderFile(ini))) {
    return -1;
  }
  ini.modified = false;
  return 0;
}

ini_t* Open(const char* name, const char* mode, const char* comment) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  auto ini = std::make_unique<ini_t>();
  if (!ParseMode(mode, *ini)) return nullptr;
  ini->filename = name;
  ini->comment = comment != nullptr ? comment : "";
  if (ini->mode != IniMode::Read) {
    // The working backup lives beside the file under its name with the last character replaced by
    // '~'. A name that already ends in '~' would make the backup the file itself.
    if (ini->filename.back() == '~') return nullptr;
    ini->backupName = ini->filename;
    ini->backupName.back() = '~';
  }

  // A file that will be written is never reached through a link; one only read may be.
  File file = OpenRegularForReading(name, ini->mode == IniMode::Read ? Links::Follow : Links::Refuse);
  if (!file) {
    // Only a file that is not there is created; one that exists but cannot be read, or is no regular
    // file, is left alone.
    if (ini->mode != IniMode::New || errno != ENOENT) return nullptr;
    if (!ReplaceFile(ini->filename, {})) return nullptr;
    ini->newFile = true;
  } else if (!ParseIniFile(*ini, file.get())) {
    return nullptr;
  }
  file.reset();

  if (!ini->backupName.empty() && !ReplaceFile(ini->backupName, ini->copy)) {
    std::remove(ini->backupName.c_str());
    if (ini->newFile) std::remove(ini->filename.c_str());
    return nullptr;
  }
  return ini.release();
}

}  // namespace
}  // namespace tvr::config

using namespace tvr::config;

ini_fd_t ini_open(const char* name, const char* mode, const char* comment) {
  return Guarded<ini_t*>(nullptr, [&] { return Open(name, mode, comment); });
}

int ini_flush(ini_fd_t fd) {
  if (fd == nullptr) return -1;
  return Guarded(-1, [&] { return Rewrite(*fd); });
}

int ini_close(ini_fd_t fd) {
  if (ini_flush(fd) != 0) return -1;  // the handle stays, and so does the backup of the old file
  // The '~' file is kept only as a real backup: of a file that existed and was changed.
  if (!fd->backupName.empty() && !(fd->keepBackup && !fd->newFile && fd->everModified)) {
    std::remove(fd->backupName.c_str());
  }
  delete fd;
  return 0;
}
