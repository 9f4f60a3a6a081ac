#pragma once
// Transactions on a handle's data channel: the entry's module number and the low 16 bits of the offset
// within the module go to the unit. An entry without a data channel (a network connect that failed
// leaves remoteAccess set) transfers nothing: reads answer 0 and buffers stay as they were.
#include <cstdint>

#include "TvrKivoMs.h"

namespace tvr::bridge {

BYTE ChannelReadByte(const t_RemoteDeviceInfo& entry, uintptr_t offset);
WORD ChannelReadWord(const t_RemoteDeviceInfo& entry, uintptr_t offset);
void ChannelWriteByte(const t_RemoteDeviceInfo& entry, uintptr_t offset, BYTE value);
void ChannelWriteWord(const t_RemoteDeviceInfo& entry, uintptr_t offset, WORD value);
// cmdFlags: 0, or 0x40 to have the unit clear the module's end-of-message status with the read.
void ChannelReadWords(const t_RemoteDeviceInfo& entry, uintptr_t offset, WORD* words, unsigned int count,
                      WORD cmdFlags);
void ChannelWriteWords(const t_RemoteDeviceInfo& entry, uintptr_t offset, const WORD* words, unsigned int count);
void ChannelReadBytes(const t_RemoteDeviceInfo& entry, uintptr_t offset, BYTE* bytes, unsigned int count);
void ChannelWriteBytes(const t_RemoteDeviceInfo& entry, uintptr_t offset, const BYTE* bytes, unsigned int count);

}  // namespace tvr::bridge
