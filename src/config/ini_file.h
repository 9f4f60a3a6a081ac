#pragma once
// The state behind an ini_fd_t: the working copy of the file, the index of its headings and keys, the
// selection and the list state. Shared by the engine's files (parse, open/close, locate, read, write,
// lists); nothing here leaves the library.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/ini_slot_table.h"
#include "libini.h"

namespace tvr::config {

inline constexpr int kNone = -1;
// The selection names a heading or key that does not exist (yet): reads fail, writes create it.
inline constexpr int kPlaceholder = -2;

enum class IniMode { New, Exist, Read };  // opened with 'w', 'a', 'r'

struct IniKey {
  std::string name;  // trimmed
  std::uint32_t crc = 0;
  int heading = kNone;
  long pos = 0;     // offset of the value's first byte in the working copy
  long length = 0;  // value length in bytes
  int prev = kNone, next = kNone;
  bool live = true;
};

struct IniHeading {
  std::string name;  // trimmed; "" is the unnamed heading
  std::uint32_t crc = 0;
  int firstKey = kNone, lastKey = kNone;
  int selectedKey = kNone;  // a key, kNone or kPlaceholder
  int prev = kNone, next = kNone;
  bool live = true;
  bool merged = false;  // keys of the same name merged and entered into the key index
};

struct ListState {
  std::string delims;  // empty: list mode off
  bool split = false;  // items hold the split of the selected value
  std::vector<std::pair<long, long>> items;  // offset and length in the working copy
  std::size_t current = 0;
};

}  // namespace tvr::config

struct ini_t {
  std::string filename;
  std::string backupName;  // the '~' file; empty in read mode
  std::string comment;
  std::string copy;  // working copy: the file's bytes as parsed, then every value written since
  tvr::config::IniMode mode = tvr::config::IniMode::Read;
  bool caseSensitive = false;
  bool keepBackup = false;
  bool newFile = false;       // the file did not exist before this handle created it
  bool modified = false;      // changed since the last rewrite
  bool everModified = false;  // changed at any time while open (decides whether a backup is kept)

  std::vector<tvr::config::IniHeading> headings;
  std::vector<tvr::config::IniKey> keys;
  tvr::config::SlotTable headingIndex;
  tvr::config::SlotTable keyIndex;  // keyed by the name's CRC mixed with the heading number
  int firstHeading = tvr::config::kNone, lastHeading = tvr::config::kNone;

  int selected = tvr::config::kNone;  // a heading, kNone or kPlaceholder
  int lastWritten = tvr::config::kNone;  // heading most recently appended by a write
  std::string placeholderHeading;
  int placeholderSelectedKey = tvr::config::kNone;  // kNone or kPlaceholder
  std::string placeholderKey;

  tvr::config::ListState list;
};

namespace tvr::config {

// Index maintenance (ini_index.cpp). Names given here are already trimmed.
int FindHeading(const ini_t& ini, std::string_view name);
int FindKey(ini_t& ini, int heading, std::string_view name);
// Room for the headings and keys a file of that many bytes is likely to hold.
void ReserveIndex(ini_t& ini, std::size_t fileBytes);
// Selects the heading of that name, adding it when new ("" first in order, others last).
int RegisterHeading(ini_t& ini, std::string_view name);
// Adds the key to the selected heading or gives an existing one the new value offset; selects it.
// kNone for an empty name.
int RegisterKey(ini_t& ini, std::string_view name, long valuePos);
// The parser's cheaper form: the key is listed under the selected heading and merged with others of
// its name when the heading is first used. Answers the listed key, whose length the parser measures.
int AddParsedKey(ini_t& ini, std::string_view name, long valuePos);
// Merges the keys of a heading (of all headings) before they are looked up or walked in order.
void MergeKeys(ini_t& ini, int heading);
void MergeAllKeys(ini_t& ini);
void RemoveKey(ini_t& ini, int key);
void RemoveHeading(ini_t& ini, int heading);
void RemoveAll(ini_t& ini);

// The selected heading's selected key slot: kNone without a selected heading.
int SelectedKey(const ini_t& ini);
void SelectKey(ini_t& ini, int key);
std::string_view ValueOf(const ini_t& ini, const IniKey& key);
// The selected real key, or null.
const IniKey* SelectedRealKey(const ini_t& ini);

// Parses the open file into the index and the working copy (ini_parser.cpp). False for a zero byte,
// a read error or a file of 2 GiB or more.
bool ParseIniFile(ini_t& ini, std::FILE* file);

// List mode (ini_list.cpp).
void DropList(ini_t& ini);
// The value the next read takes: the current list item in list mode, else the selected value. False
// when there is none (no real key, or past the last item).
bool CurrentText(ini_t& ini, std::string_view& text);
// After a read in list mode: move on to the next item.
void AdvanceList(ini_t& ini);

// Every exported engine function runs its body through this: no exception (a failed allocation)
// leaves the library; the caller gets the failure result instead.
template <class Result, class Body>
Result Guarded(Result onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace tvr::config
