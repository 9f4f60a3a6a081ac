// The heading and key index: file order through linked lists, lookup through CRC-keyed hash tables.
//
// Headings are merged as the file is parsed. Keys are only listed in file order at parse time and are
// merged heading by heading on first use (the first occurrence keeps its place, the last gives the
// value): a registry query touches one heading of many, and hashing every key of the file would be
// most of its cost. The result is the same as merging at parse time.
#include <algorithm>

#include "config/ini_file.h"
#include "config/ini_text.h"

namespace tvr::config {
namespace {

std::uint32_t KeyHash(std::uint32_t nameCrc, int heading) {
  return nameCrc ^ (static_cast<std::uint32_t>(heading) * 0x9E3779B1u);
}

int FindHeading(const ini_t& ini, std::string_view name, std::uint32_t crc) {
  return ini.headingIndex.Find(crc, [&](int h) {
    return NamesEqual(ini.headings[h].name, name, ini.caseSensitive);
  });
}

int FindMergedKey(const ini_t& ini, int heading, std::string_view name, std::uint32_t crc) {
  return ini.keyIndex.Find(KeyHash(crc, heading), [&](int k) {
    const IniKey& key = ini.keys[k];
    return key.heading == heading && NamesEqual(key.name, name, ini.caseSensitive);
  });
}

void Unlink(ini_t& ini, int k) {
  IniKey& key = ini.keys[k];
  IniHeading& heading = ini.headings[key.heading];
  (key.prev != kNone ? ini.keys[key.prev].next : heading.firstKey) = key.next;
  (key.next != kNone ? ini.keys[key.next].prev : heading.lastKey) = key.prev;
  if (heading.selectedKey == k) heading.selectedKey = kNone;
  key.live = false;
  key.name.clear();
  key.name.shrink_to_fit();
}

int AppendKey(ini_t& ini, int h, std::string_view name, long valuePos) {
  const int k = static_cast<int>(ini.keys.size());
  IniKey& key = ini.keys.emplace_back();
  key.name.assign(name);
  key.heading = h;
  key.pos = valuePos;
  IniHeading& heading = ini.headings[h];
  key.prev = heading.lastKey;
  if (heading.lastKey != kNone) ini.keys[heading.lastKey].next = k;
  heading.lastKey = k;
  if (heading.firstKey == kNone) heading.firstKey = k;
  return k;
}

}  // namespace

void MergeKeys(ini_t& ini, int h) {
  if (ini.headings[h].merged) return;
  ini.headings[h].merged = true;
  for (int k = ini.headings[h].firstKey; k != kNone;) {
    const int next = ini.keys[k].next;
    IniKey& key = ini.keys[k];
    key.crc = NameCrc(key.name, ini.caseSensitive);
    const int earlier = FindMergedKey(ini, h, key.name, key.crc);
    if (earlier == kNone) {
      ini.keyIndex.Insert(KeyHash(key.crc, h), k);
    } else {
      ini.keys[earlier].pos = key.pos;
      ini.keys[earlier].length = key.length;
      Unlink(ini, k);
    }
    k = next;
  }
}

void MergeAllKeys(ini_t& ini) {
  for (int h = ini.firstHeading; h != kNone; h = ini.headings[h].next) MergeKeys(ini, h);
}

int FindHeading(const ini_t& ini, std::string_view name) {
  return FindHeading(ini, name, NameCrc(name, ini.caseSensitive));
}

int FindKey(ini_t& ini, int heading, std::string_view name) {
  if (heading < 0) return kNone;
  MergeKeys(ini, heading);
  return FindMergedKey(ini, heading, name, NameCrc(name, ini.caseSensitive));
}

void ReserveIndex(ini_t& ini, std::size_t fileBytes) {
  // A registry line is some 16 bytes and a device some 150; the cap keeps a huge file from reserving
  // memory it may never fill.
  constexpr std::size_t kMaxReserved = 4096;
  ini.keys.reserve(std::min(fileBytes / 16 + 1, kMaxReserved));
  ini.headings.reserve(std::min(fileBytes / 128 + 1, kMaxReserved));
}

int RegisterHeading(ini_t& ini, std::string_view name) {
  const std::uint32_t crc = NameCrc(name, ini.caseSensitive);
  int h = FindHeading(ini, name, crc);
  if (h == kNone) {
    h = static_cast<int>(ini.headings.size());
    IniHeading& heading = ini.headings.emplace_back();
    heading.name.assign(name);
    heading.crc = crc;
    if (name.empty()) {  // the unnamed heading holds the keys above the first heading line: it leads
      heading.next = ini.firstHeading;
      if (ini.firstHeading != kNone) ini.headings[ini.firstHeading].prev = h;
      ini.firstHeading = h;
      if (ini.lastHeading == kNone) ini.lastHeading = h;
    } else {
      heading.prev = ini.lastHeading;
      if (ini.lastHeading != kNone) ini.headings[ini.lastHeading].next = h;
      ini.lastHeading = h;
      if (ini.firstHeading == kNone) ini.firstHeading = h;
    }
    ini.headingIndex.Insert(heading.crc, h);
  }
  ini.selected = h;
  return h;
}

int AddParsedKey(ini_t& ini, std::string_view name, long valuePos) {
  const int h = ini.selected;
  if (name.empty() || h < 0) return kNone;
  if (ini.headings[h].merged) return RegisterKey(ini, name, valuePos);  // a heading already in use
  return AppendKey(ini, h, name, valuePos);
}

int RegisterKey(ini_t& ini, std::string_view name, long valuePos) {
  const int h = ini.selected;
  if (name.empty() || h < 0) return kNone;
  MergeKeys(ini, h);
  const std::uint32_t crc = NameCrc(name, ini.caseSensitive);
  int k = FindMergedKey(ini, h, name, crc);
  if (k == kNone) {
    k = AppendKey(ini, h, name, valuePos);
    ini.keys[k].crc = crc;
    ini.keyIndex.Insert(KeyHash(crc, h), k);
  }
  ini.keys[k].pos = valuePos;
  ini.keys[k].length = 0;
  ini.headings[h].selectedKey = k;
  return k;
}

void RemoveKey(ini_t& ini, int k) {
  IniKey& key = ini.keys[k];
  if (ini.headings[key.heading].merged) ini.keyIndex.Erase(KeyHash(key.crc, key.heading), k);
  Unlink(ini, k);
}

void RemoveHeading(ini_t& ini, int h) {
  IniHeading& heading = ini.headings[h];
  while (heading.firstKey != kNone) RemoveKey(ini, heading.firstKey);
  (heading.prev != kNone ? ini.headings[heading.prev].next : ini.firstHeading) = heading.next;
  (heading.next != kNone ? ini.headings[heading.next].prev : ini.lastHeading) = heading.prev;
  ini.headingIndex.Erase(heading.crc, h);
  heading.live = false;
  if (ini.selected == h) ini.selected = kNone;
  if (ini.lastWritten == h) ini.lastWritten = kNone;
}

void RemoveAll(ini_t& ini) {
  ini.headings.clear();
  ini.keys.clear();
  ini.headingIndex.Clear();
  ini.keyIndex.Clear();
  ini.firstHeading = ini.lastHeading = kNone;
  ini.selected = kNone;
  ini.lastWritten = kNone;
}

int SelectedKey(const ini_t& ini) {
  if (ini.selected == kPlaceholder) return ini.placeholderSelectedKey;
  if (ini.selected < 0) return kNone;
  return ini.headings[ini.selected].selectedKey;
}

void SelectKey(ini_t& ini, int key) {
  if (ini.selected == kPlaceholder) {
    ini.placeholderSelectedKey = key;
  } else if (ini.selected >= 0) {
    ini.headings[ini.selected].selectedKey = key;
  }
}

std::string_view ValueOf(const ini_t& ini, const IniKey& key) {
  return std::string_view(ini.copy).substr(static_cast<std::size_t>(key.pos), static_cast<std::size_t>(key.length));
}

const IniKey* SelectedRealKey(const ini_t& ini) {
  const int k = SelectedKey(ini);
  return k >= 0 ? &ini.keys[k] : nullptr;
}

}  // namespace tvr::config
