// The registry file: where it is, opening and closing it, and reading one value of one device.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "Link2Ram_Error.h"
#include "RegTools.h"
#include "common/bounded_text.h"
#include "config/registry.h"

namespace tvr::config {
namespace {

// A file a caller opened with OpenIniFile, waiting for the next query to take it. Swapped atomically,
// so that exactly one query takes it and a handle is never closed twice, whatever the threads do.
std::atomic<ini_fd_t> openedByCaller{nullptr};

ini_fd_t OpenRegistry() {
  ini_fd_t waiting = openedByCaller.exchange(nullptr);
  return waiting != nullptr ? waiting : ini_open(RegistryPath(), "r", "");
}

}  // namespace

const char* RegistryPath() noexcept {
  const char* chosen = std::getenv("TAVRIN_DEVICES_INI");
  return chosen != nullptr && chosen[0] != '\0' ? chosen : "/etc/TavrinDevices.ini";
}

RegistryQuery::RegistryQuery() noexcept : fd_(OpenRegistry()) {}

RegistryQuery::~RegistryQuery() {
  if (fd_ != nullptr) ini_close(fd_);
}

int RegistryQuery::Locate(WORD device, LPCSTR key) noexcept {
  if (fd_ == nullptr) return eTvrRegKeyNotOpened;
  char heading[16];
  common::FormatText(heading, "DEV%d", static_cast<int>(device));
  if (ini_locateHeading(fd_, heading) != 0 || ini_locateKey(fd_, key) != 0) return eTvrRegKeyNotFound;
  return eSuccessfulCompletion;
}

int RegistryQuery::ReadText(WORD device, LPCSTR key, int size, char* value) noexcept {
  const int status = Locate(device, key);
  if (status != eSuccessfulCompletion) return status;
  if (value == nullptr || size <= 0) return eTvrRegValNotRead;
  return ini_readString(fd_, value, static_cast<size_t>(size)) < 0 ? eTvrRegValNotRead : eSuccessfulCompletion;
}

int RegistryQuery::ReadNumber(WORD device, LPCSTR key, DWORD& value) noexcept {
  const int status = Locate(device, key);
  if (status != eSuccessfulCompletion) return status;
  // A DWORD may be written as a signed int (-1 for all bits) or as the unsigned value itself.
  long number = 0;
  if (ini_readLong(fd_, &number) != 0 || number < INT32_MIN || number > static_cast<long>(UINT32_MAX)) {
    return eTvrRegValNotRead;
  }
  value = static_cast<DWORD>(number);
  return eSuccessfulCompletion;
}

}  // namespace tvr::config

BOOL OpenIniFile(LPCSTR name) {
  ini_fd_t opened = name != nullptr ? ini_open(name, "r", "") : nullptr;
  // A second open replaces the first rather than losing its handle.
  if (ini_fd_t replaced = tvr::config::openedByCaller.exchange(opened); replaced != nullptr) ini_close(replaced);
  return opened != nullptr ? TRUE : FALSE;
}

void CloseIniFile(void) {
  if (ini_fd_t waiting = tvr::config::openedByCaller.exchange(nullptr); waiting != nullptr) ini_close(waiting);
}
