// The process-wide options record.
#include <cstring>

#include "IniOptions.h"

t_IniOptions iniOptions{};

int InitOptions(void) {
  std::memset(&iniOptions, 0, sizeof iniOptions);
  return 0;
}
