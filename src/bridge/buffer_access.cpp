// Buffer transfers and the read with end-of-message clear. Locally each element is one access of its
// own width, in ascending order (device memory may be a FIFO-like window where order and width matter);
// remotely the whole buffer is one data-channel operation, made even for a count of 0.
#include "bridge/data_channel.h"
#include "bridge/handle_use.h"
#include "bridge/memory_access.h"

namespace tvr::bridge {
namespace {

constexpr WORD kClearEomFlag = 0x40;

struct BufferAccess {
  const char* operation;  // handed to Log_HnI_Info; null for the byte buffers, which make no such call
  BufferTransfer transfer;
};

// The frame every buffer operation shares: the announcement before, the hex dump of the caller's buffer
// after. A null buffer with elements to move is refused before anything is touched.
template <class Element, class Transfer>
void BufferFrame(int handle, DWORD_PTR address, Element* buffer, unsigned int count, LPCSTR paramName,
                 const BufferAccess& access, Transfer&& transfer) {
  t_RemoteDeviceInfo* entry = Entry(handle);
  if (entry == nullptr || (buffer == nullptr && count > 0)) return;
  // A handle being released moves nothing (a read leaves the caller's buffer as it was).
  const HandleUse use(handle);
  if (!use.Entered()) return;
  const uintptr_t offset = address - entry->baseAddress;
  if (access.operation != nullptr && HandleInfoRequested()) Log_HnI_Info(handle, access.operation);
  if (LoggingActive(*entry)) LogBufferAnnouncement(access.transfer, count, paramName, offset);
  transfer(*entry, offset);
  if (LoggingActive(*entry)) LogHexDump(buffer, count);
}

template <class Element>
void LocalReadElements(DWORD_PTR address, Element* buffer, unsigned int count) {
  for (unsigned int i = 0; i < count; ++i) buffer[i] = LocalRead<Element>(address + DWORD_PTR{i} * sizeof(Element));
}

template <class Element>
void LocalWriteElements(DWORD_PTR address, const Element* buffer, unsigned int count) {
  for (unsigned int i = 0; i < count; ++i) LocalWrite<Element>(address + DWORD_PTR{i} * sizeof(Element), buffer[i]);
}

constexpr BufferAccess kReadWords{"b2drmReadWordBufferFromDpr", BufferTransfer::kReadWords};
constexpr BufferAccess kReadWordsClearEom{"b2drmReadWordBufferFromDpr_AndClearEOMStatus",
                                          BufferTransfer::kReadWordsClearEom};
constexpr BufferAccess kWriteWords{"b2drmWriteWordBufferToDpr", BufferTransfer::kWriteWords};
constexpr BufferAccess kReadBytes{nullptr, BufferTransfer::kReadBytes};
constexpr BufferAccess kWriteBytes{nullptr, BufferTransfer::kWriteBytes};

}  // namespace
}  // namespace tvr::bridge

using tvr::bridge::BufferFrame;

void b2drmReadWordBufferFromDpr(DWORD_PTR offsetAddress, WORD* wordBufferToFill, unsigned int numWordsToRead,
                                LPCSTR paramName, int remoteModuleHandle) {
  BufferFrame(remoteModuleHandle, offsetAddress, wordBufferToFill, numWordsToRead, paramName, tvr::bridge::kReadWords,
              [&](const t_RemoteDeviceInfo& entry, uintptr_t offset) {
                if (entry.remoteAccess) {
                  tvr::bridge::ChannelReadWords(entry, offset, wordBufferToFill, numWordsToRead, 0);
                } else {
                  tvr::bridge::LocalReadElements(offsetAddress, wordBufferToFill, numWordsToRead);
                }
              });
}

void b2drmReadWordBufferFromDpr_AndClearEOMStatus(DWORD_PTR offsetAddress, WORD* wordBufferToFill,
                                                  unsigned int numWordsToRead, LPCSTR paramName,
                                                  int remoteModuleHandle) {
  BufferFrame(remoteModuleHandle, offsetAddress, wordBufferToFill, numWordsToRead, paramName,
              tvr::bridge::kReadWordsClearEom, [&](const t_RemoteDeviceInfo& entry, uintptr_t offset) {
                if (entry.remoteAccess) {
                  tvr::bridge::ChannelReadWords(entry, offset, wordBufferToFill, numWordsToRead,
                                                tvr::bridge::kClearEomFlag);
                } else if (tvr::bridge::LoggingActive(entry)) {
                  // Local boards have no such read; the buffer is left as it was.
                  tvr::bridge::LogEomClearNotSupported();
                }
              });
}

void b2drmWriteWordBufferToDpr(DWORD_PTR offsetAddress, const WORD* wordBufferToWrite, unsigned int numWordsToWrite,
                               LPCSTR paramName, int remoteModuleHandle) {
  BufferFrame(remoteModuleHandle, offsetAddress, wordBufferToWrite, numWordsToWrite, paramName,
              tvr::bridge::kWriteWords, [&](const t_RemoteDeviceInfo& entry, uintptr_t offset) {
                if (entry.remoteAccess) {
                  tvr::bridge::ChannelWriteWords(entry, offset, wordBufferToWrite, numWordsToWrite);
                } else {
                  tvr::bridge::LocalWriteElements(offsetAddress, wordBufferToWrite, numWordsToWrite);
                }
              });
}

void b2drmReadByteBufferFromDpr(DWORD_PTR offsetAddress, BYTE* byteBufferToFill, unsigned int numBytesToRead,
                                LPCSTR paramName, int remoteModuleHandle) {
  BufferFrame(remoteModuleHandle, offsetAddress, byteBufferToFill, numBytesToRead, paramName, tvr::bridge::kReadBytes,
              [&](const t_RemoteDeviceInfo& entry, uintptr_t offset) {
                if (entry.remoteAccess) {
                  tvr::bridge::ChannelReadBytes(entry, offset, byteBufferToFill, numBytesToRead);
                } else {
                  tvr::bridge::LocalReadElements(offsetAddress, byteBufferToFill, numBytesToRead);
                }
              });
}

void b2drmWriteByteBufferToDpr(DWORD_PTR offsetAddress, const BYTE* byteBufferToWrite, unsigned int numBytesToWrite,
                               LPCSTR paramName, int remoteModuleHandle) {
  BufferFrame(remoteModuleHandle, offsetAddress, byteBufferToWrite, numBytesToWrite, paramName,
              tvr::bridge::kWriteBytes, [&](const t_RemoteDeviceInfo& entry, uintptr_t offset) {
                if (entry.remoteAccess) {
                  tvr::bridge::ChannelWriteBytes(entry, offset, byteBufferToWrite, numBytesToWrite);
                } else {
                  tvr::bridge::LocalWriteElements(offsetAddress, byteBufferToWrite, numBytesToWrite);
                }
              });
}
