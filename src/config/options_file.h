#pragma once
// Which options file the library read, so that only that file is ever replaced when the options are
// saved: a file put under the name since (a link, a FIFO, another file) is left alone.
#include <sys/types.h>

namespace tvr::config {

struct OptionsFileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// Set by LoadIniOptions and by a save that replaced the file; forgotten by InitOptions.
extern OptionsFileIdentity optionsFileRead;

}  // namespace tvr::config
