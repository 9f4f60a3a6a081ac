// The remote path: each access is one operation of the handle's data channel (the transaction engine),
// which keeps its outcome in the channel's last error.
#include "bridge/data_channel.h"

#include "Link2Ram.h"
#include "Link2Ram_Error.h"
#include "bridge/device_table.h"

namespace tvr::bridge {
namespace {

// The unit takes a 16-bit byte offset within the module.
WORD UnitOffset(uintptr_t offset) { return static_cast<WORD>(offset & 0xFFFF); }

}  // namespace

BYTE ChannelReadByte(const t_RemoteDeviceInfo& entry, uintptr_t offset) {
  CLink2Ram* channel = entry.pHostToDeviceRawMemory;
  return channel != nullptr ? channel->ReadByteFromDpr(entry.currentModuleNum, UnitOffset(offset)) : 0;
}

WORD ChannelReadWord(const t_RemoteDeviceInfo& entry, uintptr_t offset) {
  CLink2Ram* channel = entry.pHostToDeviceRawMemory;
  return channel != nullptr ? channel->ReadWordFromDpr(entry.currentModuleNum, UnitOffset(offset)) : 0;
}

void ChannelWriteByte(const t_RemoteDeviceInfo& entry, uintptr_t offset, BYTE value) {
  if (CLink2Ram* channel = entry.pHostToDeviceRawMemory)
    channel->WriteByteToDpr(entry.currentModuleNum, UnitOffset(offset), value);
}

void ChannelWriteWord(const t_RemoteDeviceInfo& entry, uintptr_t offset, WORD value) {
  if (CLink2Ram* channel = entry.pHostToDeviceRawMemory)
    channel->WriteWordToDpr(entry.currentModuleNum, UnitOffset(offset), value);
}

void ChannelReadWords(const t_RemoteDeviceInfo& entry, uintptr_t offset, WORD* words, unsigned int count,
                      WORD cmdFlags) {
  if (CLink2Ram* channel = entry.pHostToDeviceRawMemory)
    channel->ReadWordBufferFromDpr(entry.currentModuleNum, UnitOffset(offset), words, count, cmdFlags);
}

void ChannelWriteWords(const t_RemoteDeviceInfo& entry, uintptr_t offset, const WORD* words, unsigned int count) {
  if (CLink2Ram* channel = entry.pHostToDeviceRawMemory)
    channel->WriteWordBufferToDpr(entry.currentModuleNum, UnitOffset(offset), words, count);
}

void ChannelReadBytes(const t_RemoteDeviceInfo& entry, uintptr_t offset, BYTE* bytes, unsigned int count) {
  if (CLink2Ram* channel = entry.pHostToDeviceRawMemory)
    channel->ReadByteBufferFromDpr(entry.currentModuleNum, UnitOffset(offset), bytes, count);
}

void ChannelWriteBytes(const t_RemoteDeviceInfo& entry, uintptr_t offset, const BYTE* bytes, unsigned int count) {
  if (CLink2Ram* channel = entry.pHostToDeviceRawMemory)
    channel->WriteByteBufferToDpr(entry.currentModuleNum, UnitOffset(offset), bytes, count);
}

}  // namespace tvr::bridge

// The status a handle's data channel was left with by its last transfer. The buffer entry points answer
// nothing (their shapes are fixed), so a caller that must not take zeros for data asks here after each
// transfer.

int b2drmGetDataChannelStatus(int remoteModuleHandle) {
  const t_RemoteDeviceInfo* entry = tvr::bridge::Entry(remoteModuleHandle);
  if (entry == nullptr) return eBadHandle;
  if (!entry->remoteAccess) return 0;  // local accesses go straight to the mapping and cannot fail
  // A release deletes the channel under this lock; the status is read before it can go.
  tvr::bridge::SectionLock lock(tvr::bridge::exclusiveRelease);
  const CLink2Ram* channel = entry->pHostToDeviceRawMemory;
  return channel != nullptr ? channel->GetLastError() : eDeviceNotConnected;
}
