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

// Held across a read of a module's interrupt counter on its data connection, so that the connection's
// last error is taken before another thread's read can change it.
extern CCriticalSectionSynchronization exclusiveIntCount;
// Held while a channel is deleted, and while an entry's device and module numbers, remote and USB flags
// and channels change: a release and a USB bind look at every entry to find who holds a unit's channels,
// whichever thread binds the other handles.
extern CCriticalSectionSynchronization exclusiveRelease;
extern CCriticalSectionSynchronization exclusiveIntNotifySubscribe;

// Holds one of the sections above for a scope.
class SectionLock {
 public:
  explicit SectionLock(CCriticalSectionSynchronization& section) : section_(section) { section_.Lock(); }
  ~SectionLock() { section_.Unlock(); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

 private:
  CCriticalSectionSynchronization& section_;
};

// A one-call word access binds, uses and releases an entry of its own that stands in for its handle on
// the calling thread, so that it never disturbs what the table holds under that number: the handle ranges
// of the board API meet (a one-shot query of device 21..36 names a board handle's entry), and an
// application may have bound the handle itself. The handle number still names it in the logs.
struct StandIn {
  int handle;
  t_RemoteDeviceInfo* entry;
};
extern constinit thread_local StandIn standIn [[gnu::tls_model("initial-exec")]];
inline constexpr int kNoStandIn = -0x10000;

// The entry of a handle (the calling thread's stand-in for it, if any), or null for a handle outside the
// table.
inline t_RemoteDeviceInfo* Entry(int handle) noexcept {
  if (handle == standIn.handle) [[unlikely]] return standIn.entry;
  return static_cast<unsigned>(handle) < REMOTE_DEVICE_HANDLE_COUNT ? &remoteDevices[handle] : nullptr;
}

inline bool HandleInfoRequested() noexcept { return iniOptions.option_Debug_LogHandleInfo == 1; }

}  // namespace tvr::bridge
