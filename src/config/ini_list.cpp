// List mode: a value read as items separated by delimiter characters, e.g. "1553, 429, 708".
#include <climits>

#include "config/ini_file.h"
#include "config/ini_text.h"

namespace tvr::config {
namespace {

bool ListMode(const ini_t& ini) { return !ini.list.delims.empty(); }

// One stretch between non-blank delimiters: split at runs of blank delimiters, except runs that touch
// either end of the stretch, so that "a , b" and " a b " give two items each and not four.
void SplitStretch(std::string_view value, std::size_t begin, std::size_t end, long base,
                  std::string_view blanks, std::vector<std::pair<long, long>>& items) {
  auto isBlankDelim = [&](char c) { return blanks.find(c) != std::string_view::npos; };
  std::size_t itemStart = begin;
  std::size_t i = begin;
  while (i < end && isBlankDelim(value[i])) ++i;
  for (;;) {
    while (i < end && !isBlankDelim(value[i])) ++i;
    if (i == end) break;
    const std::size_t runStart = i;
    while (i < end && isBlankDelim(value[i])) ++i;
    if (i == end) break;
    items.emplace_back(base + static_cast<long>(itemStart), static_cast<long>(runStart - itemStart));
    itemStart = i;
  }
  items.emplace_back(base + static_cast<long>(itemStart), static_cast<long>(end - itemStart));
}

void Split(ini_t& ini, const IniKey& key) {
  ListState& list = ini.list;
  list.items.clear();
  list.current = 0;
  list.split = true;
  const std::string_view value = ValueOf(ini, key);
  if (value.empty()) return;
  std::string blanks;
  std::string marks;
  for (char c : list.delims) (IsIniSpace(c) ? blanks : marks).push_back(c);
  std::size_t stretch = 0;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i == value.size() || marks.find(value[i]) != std::string::npos) {
      SplitStretch(value, stretch, i, key.pos, blanks, list.items);
      stretch = i + 1;
    }
  }
}

// The split of the selected value, made on first use; null outside list mode or without a value.
ListState* ReadyList(ini_t& ini) {
  if (!ListMode(ini)) return nullptr;
  const IniKey* key = SelectedRealKey(ini);
  if (key == nullptr) return nullptr;
  if (!ini.list.split) Split(ini, *key);
  return &ini.list;
}

}  // namespace

void DropList(ini_t& ini) {
  ini.list.split = false;
  ini.list.items.clear();
  ini.list.current = 0;
}

bool CurrentText(ini_t& ini, std::string_view& text) {
  if (ListMode(ini)) {
    const ListState* list = ReadyList(ini);
    if (list == nullptr || list->current >= list->items.size()) return false;
    const auto [pos, length] = list->items[list->current];
    text = std::string_view(ini.copy).substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(length));
    return true;
  }
  const IniKey* key = SelectedRealKey(ini);
  if (key == nullptr) return false;
  text = ValueOf(ini, *key);
  return true;
}

void AdvanceList(ini_t& ini) {
  if (ListMode(ini) && ini.list.split && ini.list.current < ini.list.items.size()) ++ini.list.current;
}

}  // namespace tvr::config

using namespace tvr::config;

int ini_listDelims(ini_fd_t fd, const char* delims) {
  if (fd == nullptr) return -1;
  return Guarded(-1, [&] {
    fd->list.delims = delims != nullptr ? delims : "";
    DropList(*fd);
    return 0;
  });
}

int ini_listLength(ini_fd_t fd) {
  if (fd == nullptr) return -1;
  return Guarded(-1, [&] {
    const ListState* list = ReadyList(*fd);
    if (list == nullptr) return -1;
    return list->items.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(list->items.size());
  });
}

int ini_listIndex(ini_fd_t fd, unsigned long index) {
  if (fd == nullptr) return -1;
  return Guarded(-1, [&] {
    ListState* list = ReadyList(*fd);
    if (list == nullptr || index >= list->items.size()) return -1;
    list->current = index;
    return 0;
  });
}
