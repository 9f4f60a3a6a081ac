// The process-wide options record.
#include <cstring>

#include "IniOptions.h"
#include "config/options_file.h"

t_IniOptions iniOptions{};

namespace tvr::config {
OptionsFileIdentity optionsFileRead{};
}  // namespace tvr::config

// Clears all options and the read file's identity, so until a load, saving may only create a file.
int InitOptions(void) {
  std::memset(&iniOptions, 0, sizeof iniOptions);
  tvr::config::optionsFileRead = {};
  return 0;
}
