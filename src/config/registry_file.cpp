// The registry file: where it is, opening and closing it, and reading one value of one device.
#include <cstdint>
#include <cstdlib>

#include "Link2Ram_Error.h"
#include "RegTools.h"
#include "common/bounded_text.h"
#include "config/registry.h"
#include "libini.h"

namespace tvr::config {
namespace {

// The open registry, between OpenIniFile and the end of the query that uses it.
ini_fd_t inifd = nullptr;

}  // namespace

const char* RegistryPath() noexcept {
  const char* chosen = std::getenv("TAVRIN_DEVICES_INI");
  return chosen != nullptr && chosen[0] != '\0' ? chosen : "/etc/TavrinDevices.ini";
}

RegistryQuery::RegistryQuery() noexcept : opened_(inifd != nullptr || OpenIniFile(RegistryPath())) {}

RegistryQuery::~RegistryQuery() { CloseIniFile(); }

int RegistryQuery::Locate(WORD device, LPCSTR key) noexcept {
  if (!opened_) return eTvrRegKeyNotOpened;
  char heading[16];
  FormatText(heading, "DEV%d", static_cast<int>(device));
  if (ini_locateHeading(inifd, heading) != 0 || ini_locateKey(inifd, key) != 0) return eTvrRegKeyNotFound;
  return eSuccessfulCompletion;
}

int RegistryQuery::ReadText(WORD device, LPCSTR key, int size, char* value) noexcept {
  const int status = Locate(device, key);
  if (status != eSuccessfulCompletion) return status;
  if (value == nullptr || size <= 0) return eTvrRegValNotRead;
  return ini_readString(inifd, value, static_cast<size_t>(size)) < 0 ? eTvrRegValNotRead : eSuccessfulCompletion;
}

int RegistryQuery::ReadNumber(WORD device, LPCSTR key, DWORD& value) noexcept {
  const int status = Locate(device, key);
  if (status != eSuccessfulCompletion) return status;
  // A DWORD may be written as a signed int (-1 for all bits) or as the unsigned value itself.
  long number = 0;
  if (ini_readLong(inifd, &number) != 0 || number < INT32_MIN || number > static_cast<long>(UINT32_MAX)) {
    return eTvrRegValNotRead;
  }
  value = static_cast<DWORD>(number);
  return eSuccessfulCompletion;
}

}  // namespace tvr::config

BOOL OpenIniFile(LPCSTR name) {
  CloseIniFile();  // a second open replaces the first rather than losing its handle
  tvr::config::inifd = ini_open(name, "r", "");
  return tvr::config::inifd != nullptr ? TRUE : FALSE;
}

void CloseIniFile(void) {
  if (tvr::config::inifd != nullptr) ini_close(tvr::config::inifd);
  tvr::config::inifd = nullptr;
}
