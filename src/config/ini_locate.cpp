// Selecting a heading and a key, and asking what is selected.
#include "config/ini_file.h"

using namespace tvr::config;

int ini_locateHeading(ini_fd_t fd, const char* heading) {
  if (fd == nullptr || heading == nullptr) return -1;
  return Guarded(-1, [&] {
    // A split list belongs to the previous selection, so it is dropped before anything else
    // changes.
    DropList(*fd);
    const int h = FindHeading(*fd, heading);
    if (h != kNone) {
      fd->selected = h;
      fd->headings[h].selectedKey = kNone;
      return 0;
    }
    // An unknown heading still becomes the selection, as a placeholder holding the asked name, so
    // ini_currentHeading reports it while the call returns -1.
    fd->placeholderHeading = heading;
    fd->placeholderSelectedKey = kNone;
    fd->selected = kPlaceholder;
    return -1;
  });
}

int ini_locateKey(ini_fd_t fd, const char* key) {
  if (fd == nullptr || key == nullptr) return -1;
  return Guarded(-1, [&] {
    DropList(*fd);
    if (fd->selected == kNone) return -1;
    // Under a placeholder heading no key is searched, so the key always becomes a placeholder too.
    const int k = fd->selected >= 0 ? FindKey(*fd, fd->selected, key) : kNone;
    if (k != kNone) {
      SelectKey(*fd, k);
      return 0;
    }
    fd->placeholderKey = key;
    SelectKey(*fd, kPlaceholder);
    return -1;
  });
}

const char* ini_currentHeading(ini_fd_t fd) {
  if (fd == nullptr || fd->selected == kNone) return nullptr;
  return fd->selected == kPlaceholder ? fd->placeholderHeading.c_str() : fd->headings[fd->selected].name.c_str();
}

const char* ini_currentKey(ini_fd_t fd) {
  if (fd == nullptr) return nullptr;
  const int k = SelectedKey(*fd);
  if (k == kNone) return nullptr;
  return k == kPlaceholder ? fd->placeholderKey.c_str() : fd->keys[k].name.c_str();
}

int ini_dataLength(ini_fd_t fd) {
  if (fd == nullptr) return -1;
  return Guarded(-1, [&] {
    std::string_view text;
    // In list mode this is the current item's length, else the whole value's; -1 without a real
    // selected key or past the last item.
    return CurrentText(*fd, text) ? static_cast<int>(text.size()) : -1;
  });
}
