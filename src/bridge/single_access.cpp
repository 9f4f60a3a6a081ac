// Byte, word and double-word access. The local path with logging off is the hot path of local boards:
// a range check, the flag tests and one volatile access; everything else sits behind the flag tests.
#include "bridge/data_channel.h"
#include "bridge/handle_use.h"
#include "bridge/memory_access.h"

namespace tvr::bridge {
namespace {

// The two log texts of one exported entry point; the six constants at the end give one per
// function, so the shared templates log under the caller's own name.
struct SingleAccess {
  const char* operation;  // the name handed to Log_HnI_Info
  const char* width;      // the width in the log lines
};

// Picks the channel call by the width of T at compile time: a byte or a word goes over the channel
// at its offset from the base address, while a double word goes through the word-buffer read,
// which takes the absolute address and the handle instead.
template <class T>
T RemoteRead(const t_RemoteDeviceInfo& entry, int handle, DWORD_PTR address, LPCSTR paramName, uintptr_t offset) {
  if constexpr (sizeof(T) == 1) {
    return ChannelReadByte(entry, offset);
  } else if constexpr (sizeof(T) == 2) {
    return ChannelReadWord(entry, offset);
  } else {
    // A unit moves 16-bit words: a double word is two of them, the lower-addressed one the low half.
    WORD words[2] = {0, 0};
    b2drmReadWordBufferFromDpr(address, words, 2, paramName, handle);
    // Example: words {0x5678, 0x1234} combine to 0x12345678.
    return static_cast<T>(words[0] | (static_cast<DWORD>(words[1]) << 16));
  }
}

template <class T>
void RemoteWrite(const t_RemoteDeviceInfo& entry, int handle, DWORD_PTR address, T value, LPCSTR paramName,
                 uintptr_t offset) {
  if constexpr (sizeof(T) == 1) {
    ChannelWriteByte(entry, offset, value);
  } else if constexpr (sizeof(T) == 2) {
    ChannelWriteWord(entry, offset, value);
  } else {
    // Example: 0x12345678 splits into {0x5678, 0x1234}, so the low half goes to the lower address.
    const WORD words[2] = {static_cast<WORD>(value & 0xFFFF), static_cast<WORD>(value >> 16)};
    b2drmWriteWordBufferToDpr(address, words, 2, paramName, handle);
  }
}

// Taken only when NeedsFullPath holds for the entry; the offset from baseAddress feeds only the
// log lines and the channel calls, and the local branch uses the address unchanged.
template <class T>
[[gnu::noinline, gnu::cold]] T FullRead(t_RemoteDeviceInfo& entry, int handle, DWORD_PTR address, LPCSTR paramName,
                                        const SingleAccess& access) {
  const uintptr_t offset = address - entry.baseAddress;
  if (HandleInfoRequested()) Log_HnI_Info(handle, access.operation);
  if (LoggingActive(entry)) LogReadAnnouncement(access.width, paramName, offset);
  // Starts at 0 so that a remote read the handle could not be entered for answers 0, and the
  // completion log line still shows that 0.
  T value = 0;
  if (!entry.remoteAccess) {
    value = LocalRead<T>(address);
  } else if (const HandleUse use(handle); use.Entered()) {
    value = RemoteRead<T>(entry, handle, address, paramName, offset);
  }
  if (LoggingActive(entry)) LogValueCompletion(value);
  return value;
}

template <class T>
[[gnu::noinline, gnu::cold]] void FullWrite(t_RemoteDeviceInfo& entry, int handle, DWORD_PTR address, T value,
                                            LPCSTR paramName, const SingleAccess& access) {
  const uintptr_t offset = address - entry.baseAddress;
  if (HandleInfoRequested()) Log_HnI_Info(handle, access.operation);
  if (LoggingActive(entry)) LogWriteLine(access.width, paramName, value, offset);
  if (entry.remoteAccess) {
    // A write the handle cannot be entered for is dropped without a further log line; the
    // announcement above was already written.
    if (const HandleUse use(handle); use.Entered()) RemoteWrite<T>(entry, handle, address, value, paramName, offset);
  } else {
    LocalWrite<T>(address, value);
  }
}

// An unknown handle answers 0, the same value a real read of 0 gives.
template <class T>
inline T Read(DWORD_PTR address, LPCSTR paramName, int handle, const SingleAccess& access) {
  t_RemoteDeviceInfo* entry = Entry(handle);
  if (entry == nullptr) [[unlikely]]
    return 0;
  // This single flag test keeps the local path without logging down to one volatile read;
  // everything else is in the cold FullRead.
  if (NeedsFullPath(*entry)) [[unlikely]]
    return FullRead<T>(*entry, handle, address, paramName, access);
  return LocalRead<T>(address);
}

template <class T>
inline void Write(DWORD_PTR address, T value, LPCSTR paramName, int handle, const SingleAccess& access) {
  // An unknown handle makes the write a no-op.
  t_RemoteDeviceInfo* entry = Entry(handle);
  if (entry == nullptr) [[unlikely]]
    return;
  if (NeedsFullPath(*entry)) [[unlikely]]
    return FullWrite<T>(*entry, handle, address, value, paramName, access);
  LocalWrite<T>(address, value);
}

// The first text must match the exported function's name, because it is what Log_HnI_Info records.
constexpr SingleAccess kReadByte{"b2drmReadByteFromDpr", "Byte"};
constexpr SingleAccess kReadWord{"b2drmReadWordFromDpr", "Word"};
constexpr SingleAccess kReadDWord{"b2drmReadDWordFromDpr", "DWord"};
constexpr SingleAccess kWriteByte{"b2drmWriteByteToDpr", "Byte"};
constexpr SingleAccess kWriteWord{"b2drmWriteWordToDpr", "Word"};
constexpr SingleAccess kWriteDWord{"b2drmWriteDWordToDpr", "DWord"};

}  // namespace
}  // namespace tvr::bridge

BYTE b2drmReadByteFromDpr(DWORD_PTR offsetAddress, LPCSTR paramName, int remoteModuleHandle) {
  return tvr::bridge::Read<BYTE>(offsetAddress, paramName, remoteModuleHandle, tvr::bridge::kReadByte);
}

WORD b2drmReadWordFromDpr(DWORD_PTR offsetAddress, LPCSTR paramName, int remoteModuleHandle) {
  return tvr::bridge::Read<WORD>(offsetAddress, paramName, remoteModuleHandle, tvr::bridge::kReadWord);
}

DWORD b2drmReadDWordFromDpr(DWORD_PTR offsetAddress, LPCSTR paramName, int remoteModuleHandle) {
  return tvr::bridge::Read<DWORD>(offsetAddress, paramName, remoteModuleHandle, tvr::bridge::kReadDWord);
}

void b2drmWriteByteToDpr(DWORD_PTR offsetAddress, BYTE dataByte, LPCSTR paramName, int remoteModuleHandle) {
  tvr::bridge::Write<BYTE>(offsetAddress, dataByte, paramName, remoteModuleHandle, tvr::bridge::kWriteByte);
}

void b2drmWriteWordToDpr(DWORD_PTR offsetAddress, WORD dataWord, LPCSTR paramName, int remoteModuleHandle) {
  tvr::bridge::Write<WORD>(offsetAddress, dataWord, paramName, remoteModuleHandle, tvr::bridge::kWriteWord);
}

void b2drmWriteDWordToDpr(DWORD_PTR offsetAddress, DWORD dataDWord, LPCSTR paramName, int remoteModuleHandle) {
  tvr::bridge::Write<DWORD>(offsetAddress, dataDWord, paramName, remoteModuleHandle, tvr::bridge::kWriteDWord);
}

// Only the full path reads baseAddress, so a changed base shifts remote offsets and logged offsets
// but not local accesses.
void b2drmSetBaseAddress(DWORD_PTR address, int remoteModuleHandle) {
  t_RemoteDeviceInfo* entry = tvr::bridge::Entry(remoteModuleHandle);
  if (entry == nullptr) return;
  if (tvr::bridge::HandleInfoRequested()) Log_HnI_Info(remoteModuleHandle, "b2drmSetBaseAddress");
  entry->baseAddress = address;
}

// Answers its argument unchanged.
volatile WORD* shortptr2ptr(volatile WORD* pointer) { return pointer; }

volatile BYTE* charptr2ptr(volatile BYTE* pointer) { return pointer; }
