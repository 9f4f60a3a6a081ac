// Writing values, deleting keys and headings, and appending one file's keys to another. Written values
// go to the end of the working copy; the file itself is rewritten from the index on close.
#include <charconv>
#include <string>
#include <vector>

#include "common/bounded_text.h"
#include "config/ini_file.h"
#include "config/ini_text.h"

namespace tvr::config {
namespace {

bool Writable(const ini_t& ini) { return ini.mode != IniMode::Read; }

// A text the rewritten file can carry on one line and give back unchanged when parsed again.
bool FitsOnLine(const ini_t& ini, std::string_view text) {
  for (char c : text) {
    if (IsLineEnd(c) || c == kEndOfFileMark || c == '\0') return false;
  }
  return ini.comment.empty() || text.find(ini.comment) == std::string_view::npos;
}

bool ValidHeadingName(const ini_t& ini, std::string_view name) {
  return FitsOnLine(ini, name) && name.find(']') == std::string_view::npos;
}

bool ValidKeyName(const ini_t& ini, std::string_view name) {
  return !name.empty() && !IsIniSpace(name[0]) && name[0] != '[' &&
         name.find('=') == std::string_view::npos && FitsOnLine(ini, name);
}

void MarkModified(ini_t& ini) {
  ini.modified = true;
  ini.everModified = true;
  DropList(ini);
}

int Store(ini_t& ini, std::string_view value) {
  const int selectedKey = SelectedKey(ini);
  if (!Writable(ini) || ini.selected == kNone || selectedKey == kNone) return -1;
  const std::string headingName(ini.selected == kPlaceholder ? Trim(ini.placeholderHeading)
                                                             : std::string_view(ini.headings[ini.selected].name));
  const std::string keyName(selectedKey == kPlaceholder ? Trim(ini.placeholderKey)
                                                        : std::string_view(ini.keys[selectedKey].name));
  if (!ValidHeadingName(ini, headingName) || !ValidKeyName(ini, keyName) || !FitsOnLine(ini, value)) return -1;

  const int heading = ini.selected >= 0 ? ini.selected : RegisterHeading(ini, headingName);
  if (heading != ini.lastWritten) {
    ini.copy.append("\n[").append(headingName).append("]\n");
    ini.lastWritten = heading;
  }
  ini.copy.append(keyName).append("=");
  const long pos = static_cast<long>(ini.copy.size());
  ini.copy.append(value).append("\n");
  const int key = RegisterKey(ini, keyName, pos);
  ini.keys[key].length = static_cast<long>(value.size());
  MarkModified(ini);
  return 0;
}

int Write(ini_fd_t fd, std::string_view value) {
  if (fd == nullptr) return -1;
  return Guarded(-1, [&] { return Store(*fd, value); });
}

// Fixed notation with six decimals, as "%f" gives it, but without the host's locale.
int WriteDouble(ini_fd_t fd, double value) {
  char text[400];  // the longest "%f" of a double: 309 digits, sign, point and 6 decimals
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (error != std::errc()) return -1;
  return Write(fd, std::string_view(text, static_cast<std::size_t>(end - text)));
}

struct Entry {
  std::string heading;
  std::string key;
  std::string value;
};

}  // namespace
}  // namespace tvr::config

using namespace tvr::config;

int ini_writeString(ini_fd_t fd, const char* str) {
  if (str == nullptr) return -1;
  return Write(fd, str);
}

int ini_writeInt(ini_fd_t fd, int value) {
  char text[16];
  tvr::common::FormatText(text, "%d", value);
  return Write(fd, text);
}

int ini_writeLong(ini_fd_t fd, long value) {
  char text[24];
  tvr::common::FormatText(text, "%ld", value);
  return Write(fd, text);
}

int ini_writeDouble(ini_fd_t fd, double value) { return WriteDouble(fd, value); }

int ini_writeBool(ini_fd_t fd, int value) {
  if (value != 0 && value != 1) return -1;
  return Write(fd, value ? "true" : "false");
}

int ini_deleteKey(ini_fd_t fd) {
  if (fd == nullptr || fd->mode == IniMode::Read) return -1;
  const int key = SelectedKey(*fd);
  if (key < 0) return -1;
  RemoveKey(*fd, key);
  MarkModified(*fd);
  return 0;
}

int ini_deleteHeading(ini_fd_t fd) {
  if (fd == nullptr || fd->mode == IniMode::Read || fd->selected < 0) return -1;
  RemoveHeading(*fd, fd->selected);
  MarkModified(*fd);
  return 0;
}

int ini_delete(ini_fd_t fd) {
  if (fd == nullptr || fd->mode == IniMode::Read) return -1;
  RemoveAll(*fd);
  MarkModified(*fd);
  return 0;
}

int ini_append(ini_fd_t dst, ini_fd_t src) {
  if (dst == nullptr || src == nullptr || dst->mode == IniMode::Read) return -1;
  return Guarded(-1, [&] {
    // Taken first: src may be dst itself, whose copy grows while the values are written.
    std::vector<Entry> entries;
    MergeAllKeys(*src);
    for (int h = src->firstHeading; h != kNone; h = src->headings[h].next) {
      for (int k = src->headings[h].firstKey; k != kNone; k = src->keys[k].next) {
        const IniKey& key = src->keys[k];
        entries.push_back({src->headings[h].name, key.name, std::string(Trim(ValueOf(*src, key)))});
      }
    }
    int result = 0;
    for (const Entry& entry : entries) {
      dst->placeholderHeading = entry.heading;
      dst->placeholderKey = entry.key;
      dst->placeholderSelectedKey = kPlaceholder;
      dst->selected = kPlaceholder;
      if (Store(*dst, entry.value) != 0) result = -1;  // one that does not fit does not stop the rest
    }
    dst->selected = kNone;
    DropList(*dst);
    return result;
  });
}
