/*
 * Builds a temporary copy of the registry in force with one extra unit heading, and points
 * TAVRIN_DEVICES_INI at that copy for the object's lifetime. The constructor makes a folder and
 * registers it for removal on a signal. It then copies the registry through the INI engine, picks
 * the highest free DEV number, writes the keys and closes the file. Any failure removes the folder
 * again, and the destructor restores the variable and removes the folder.
 */
#include "private_registry.h"

#include <cstdlib>
#include <string>

#include "libini.h"
#include "signal_cleanup.h"
#include "status_text.h"

namespace kivoctl {
namespace {

constexpr const char* kRegistryVariable = "TAVRIN_DEVICES_INI";

// Closes an INI handle that the code below did not close itself (on a failure path).
struct IniHandle {
  ini_fd_t fd = nullptr;
  ~IniHandle() {
    if (fd != nullptr) ini_close(fd);
  }
};

// Device 7 gives the heading "DEV7".
std::string Heading(unsigned device) { return "DEV" + std::to_string(device); }

}  // namespace

std::string RegistryPathInForce() {
  const char* chosen = std::getenv(kRegistryVariable);
  // An empty variable counts as unset, so the system file is used.
  return chosen != nullptr && chosen[0] != '\0' ? chosen : "/etc/TavrinDevices.ini";
}

PrivateRegistry::PrivateRegistry(const std::vector<std::pair<std::string, std::string>>& keys) {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer;
  // afterwards it holds the folder's name.
  std::string pattern = (std::filesystem::temp_directory_path() / "kivoctl.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw PlainFailure("cannot make a temporary folder for the registry");
  folder_ = pattern;
  // The folder is registered before anything is written into it, so an interruption from here on
  // still removes it. Every exit path below calls ForgetFolderOnSignal again.
  RemoveOnSignal(folder_.string());
  file_ = folder_ / "TavrinDevices.ini";
  try {
    IniHandle copy{ini_open(file_.c_str(), "w", "")};
    if (copy.fd == nullptr) throw PlainFailure("cannot write " + file_.string());
    // A missing or unreadable registry lists nothing: the copy then holds the one unit alone.
    IniHandle original{ini_open(RegistryPathInForce().c_str(), "r", "")};
    if (original.fd != nullptr && ini_append(copy.fd, original.fd) != 0) {
      throw PlainFailure("cannot copy the registry " + RegistryPathInForce());
    }
    // Highest free number first: the low ones are the ones people give their units.
    int free = -1;
    // The scan stops at the first number whose heading is absent (nonzero from ini_locateHeading).
    // For example, a registry holding DEV255 and DEV254 gives 253.
    for (int device = 255; device >= 0 && free < 0; --device) {
      if (ini_locateHeading(copy.fd, Heading(static_cast<unsigned>(device)).c_str()) != 0) free = device;
    }
    if (free < 0) throw PlainFailure("the registry lists every device number from 0 to 255");
    device_ = static_cast<std::uint16_t>(free);
    // This selects the chosen heading again after the scan; the keys below are written under it.
    // The return is not checked.
    ini_locateHeading(copy.fd, Heading(device_).c_str());
    for (const auto& [key, value] : keys) {
      ini_locateKey(copy.fd, key.c_str());
      if (ini_writeString(copy.fd, value.c_str()) != 0) throw PlainFailure("cannot list the unit: " + key + "=" + value);
    }
    // The close is checked on its own because a write failure may only show here. fd is cleared so
    // the guard's destructor does not close the handle a second time.
    const int closed = ini_close(copy.fd);
    copy.fd = nullptr;
    if (closed != 0) throw PlainFailure("cannot write " + file_.string());
  } catch (...) {
    ForgetFolderOnSignal();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
  // The old value is saved only after the copy succeeded. The destructor then restores it, or
  // unsets the variable when there was none.
  if (const char* old = std::getenv(kRegistryVariable)) previous_ = old;
  setenv(kRegistryVariable, file_.c_str(), 1);
}

PrivateRegistry::~PrivateRegistry() {
  if (previous_) {
    setenv(kRegistryVariable, previous_->c_str(), 1);
  } else {
    unsetenv(kRegistryVariable);
  }
  ForgetFolderOnSignal();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace kivoctl
