#pragma once
// One registry query: the registry is parsed into a handle of the query's own (or the query takes the
// file a caller opened with OpenIniFile), every value the query needs is read from that one parse, and
// the handle is closed when the query object goes, however the query ends. Queries share nothing, so
// any number of threads may make them at once.
#include "WinTypes.h"
#include "libini.h"

namespace tvr::config {

// "/etc/TavrinDevices.ini", or the file TAVRIN_DEVICES_INI names when it is set and not empty.
const char* RegistryPath() noexcept;

class RegistryQuery {
 public:
  RegistryQuery() noexcept;
  ~RegistryQuery();
  RegistryQuery(const RegistryQuery&) = delete;
  RegistryQuery& operator=(const RegistryQuery&) = delete;

  // Key under the heading "DEV<device>": 0 or a registry status code.
  int ReadText(WORD device, LPCSTR key, int size, char* value) noexcept;
  int ReadNumber(WORD device, LPCSTR key, DWORD& value) noexcept;

 private:
  int Locate(WORD device, LPCSTR key) noexcept;
  ini_fd_t fd_;
};

}  // namespace tvr::config
