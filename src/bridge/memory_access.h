#pragma once
// The local path of the memory access entry points: one access of the element's own width through a
// volatile pointer, so the compiler never merges, widens, caches or drops an access to device memory.
#include <cstdint>

#include "TvrKivoMs.h"
#include "bridge/communication_log.h"
#include "bridge/device_table.h"

namespace tvr::bridge {

template <class T>
inline T LocalRead(DWORD_PTR address) noexcept {
  return *reinterpret_cast<const volatile T*>(address);
}

template <class T>
inline void LocalWrite(DWORD_PTR address, T value) noexcept {
  *reinterpret_cast<volatile T*>(address) = value;
}

// Anything but a plain local access with logging off: handle information, logging, or a remote entry.
inline bool NeedsFullPath(const t_RemoteDeviceInfo& entry) noexcept {
  return HandleInfoRequested() || LoggingActive(entry) || entry.remoteAccess;
}

}  // namespace tvr::bridge
