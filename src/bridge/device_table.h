#pragma once
// The bridge's process-wide objects around the module-handle table remoteDevices.
#include "CriticalSection.h"
#include "IniOptions.h"
#include "TvrKivoMs.h"

// Constructed when the library loads, destroyed when it unloads: resets the table, loads the options
// file and opens an always-on communication log; at the end closes the log and saves the options.
class CInitRemoteDevicesInstance {
 public:
  CInitRemoteDevicesInstance();
  ~CInitRemoteDevicesInstance();
  CInitRemoteDevicesInstance(const CInitRemoteDevicesInstance&) = delete;
  CInitRemoteDevicesInstance& operator=(const CInitRemoteDevicesInstance&) = delete;

  // Every field to its default except hThread and intThreadParams.cv; an index outside the table is
  // ignored.
  void InitRDevInstanceEntry(int index);
};

extern CInitRemoteDevicesInstance remoteDevicesInit;

namespace tvr::bridge {

inline constexpr char kOptionsFileName[] = "TvrKivoMs.ini";

extern CCriticalSectionSynchronization exclusiveIntCount;
extern CCriticalSectionSynchronization exclusiveRelease;
extern CCriticalSectionSynchronization exclusiveIntNotifySubscribe;

// The entry of a handle, or null for a handle outside the table.
inline t_RemoteDeviceInfo* Entry(int handle) noexcept {
  return static_cast<unsigned>(handle) < REMOTE_DEVICE_HANDLE_COUNT ? &remoteDevices[handle] : nullptr;
}

inline bool HandleInfoRequested() noexcept { return iniOptions.option_Debug_LogHandleInfo == 1; }

}  // namespace tvr::bridge
