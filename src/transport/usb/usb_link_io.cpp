// CUsbLink2Ram: message and buffer transfers through the USB device layer.
#include <algorithm>
#include <cinttypes>

#include "IniOptions.h"
#include "UsbLink2Ram.h"
#include "common/bounded_text.h"
#include "config/ini_options.h"
#include "transport/usb/usb_device_table.h"

// Sends the first numCharsToWrite bytes of mWriteMessage. The count is first clamped to the
// buffer's size, so asking for more than sizeof mWriteMessage sends exactly the whole buffer. The
// outcome lands in mLastError: 0 on a full send, the driver's status when the call fails, and
// eWriteTimeout when the call succeeds but sends fewer bytes.
void CUsbLink2Ram::mWriteMessageToDpr(unsigned int numCharsToWrite) {
  mClearError();
  numCharsToWrite = std::min<unsigned int>(numCharsToWrite, sizeof mWriteMessage);
  unsigned int written = 0;
  // written receives the count the driver actually sent. The status alone does not reveal a short
  // send.
  const int status = Write_BUF_SIZE_UsbVk(mEUHandle, mWriteMessage, numCharsToWrite, &written);
  if (status != 0) {
    mLastError = status;
    LogError("[CUsbLink2Ram::mWriteMessageToDpr] Error calling Write_BUF_SIZE_UsbVk", status);
    // The buffer's whole address, also on 64-bit.
    char text[255];
    // The inputs are logged after the error line so the failed call can be reproduced. The count
    // shown is the clamped one, not the caller's.
    tvr::common::FormatText(text,
                    "Write_BUF_SIZE_UsbVk input parameters were: mEUHandle = %d, mWriteMessage buffer at 0x%08" PRIXPTR
                    ", and numCharsToWrite = %d",
                    mEUHandle, reinterpret_cast<std::uintptr_t>(mWriteMessage), static_cast<int>(numCharsToWrite));
    AddToLog("%s", text);
    return;
  }
  // Status 0 with, say, 100 of 128 bytes sent still counts as a failure. The shortfall is reported
  // as eWriteTimeout.
  if (written < numCharsToWrite) {
    mLastError = eWriteTimeout;
    LogError("[CUsbLink2Ram::mWriteMessageToDpr] Error calling Write_BUF_SIZE_UsbVk", eWriteTimeout);
  }
}

// The same read with no debug timer passed, so the step snapshots depend only on what StepsOn
// makes of a null timer.
void CUsbLink2Ram::mReadMessageFromDpr(unsigned int numCharsToRead) { mReadMessageFromDpr_Debug(numCharsToRead, nullptr); }

// Reads numCharsToRead bytes into mReadMessage, clamped to its size. Snapshots 1 to 5 mark each
// stage when steps are on. A failed call's status takes precedence: eReadTimeout is set only when
// the call returned 0 but delivered fewer bytes than asked.
void CUsbLink2Ram::mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) {
  // Decided once, so every snapshot of this call is either taken or skipped.
  const bool steps = tvr::config::StepsOn(pDebugTimer);
  if (steps) SnapshotDebugTimer(pDebugTimer, "mReadMessageFromDpr:1:Entered routine");
  mClearError();
  numCharsToRead = std::min<unsigned int>(numCharsToRead, sizeof mReadMessage);
  if (steps)
    SnapshotDebugTimer(pDebugTimer, "mReadMessageFromDpr:2:About to call Read_BUF_SIZE_UsbVk to get any waiting message");
  unsigned int read = 0;
  const int status = Read_BUF_SIZE_UsbVk(mEUHandle, mReadMessage, numCharsToRead, &read);
  if (steps) SnapshotDebugTimer(pDebugTimer, "mReadMessageFromDpr:3:Checking for an error return from Read_BUF_SIZE_UsbVk");
  if (status != 0) {
    mLastError = status;
    LogError("[CUsbLink2Ram::mReadMessageFromDpr] Error calling Read_BUF_SIZE_UsbVk", status);
  } else {
    if (steps) SnapshotDebugTimer(pDebugTimer, "mReadMessageFromDpr:4:Checking for a read-result of low-byte-count");
    if (read < numCharsToRead) {
      mLastError = eReadTimeout;
      LogError("[CUsbLink2Ram::mReadMessageFromDpr] Error calling Read_BUF_SIZE_UsbVk", eReadTimeout);
    }
  }
  if (steps) SnapshotDebugTimer(pDebugTimer, "mReadMessageFromDpr:5:finished all error checking");
}

// Writes a caller's buffer without touching mWriteMessage. A null pBuffer is passed with a count
// of 0. With a nonzero numCharsToWrite, that call then ends as eWriteTimeout, because 0 bytes are
// written.
void CUsbLink2Ram::mWriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                                        unsigned int* pNumCharsWritten) {
  mClearError();
  unsigned int written = 0;
  const int status = Write_BUF_SIZE_UsbVk(mEUHandle, pBuffer, pBuffer == nullptr ? 0 : numCharsToWrite, &written);
  // The count is reported even when the call fails, so the caller sees any partial progress.
  if (pNumCharsWritten != nullptr) *pNumCharsWritten = written;
  if (status != 0) {
    mLastError = status;
    LogError("[CUsbLink2Ram::mWriteBufferToDevice] Error calling Write_BUF_SIZE_UsbVk", status);
  } else if (written < numCharsToWrite) {
    mLastError = eWriteTimeout;
    LogError("[CUsbLink2Ram::mWriteBufferToDevice] Error calling Write_BUF_SIZE_UsbVk", eWriteTimeout);
  }
}

// Returns true only when the call succeeded and at least one byte arrived. A short read is not an
// error here, since maxCharsToRead is only an upper bound. Zero bytes returns false with
// mLastError still 0, which tells "nothing arrived" apart from a failure.
bool CUsbLink2Ram::mReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead) {
  mClearError();
  unsigned int read = 0;
  const int status = Read_BUF_SIZE_UsbVk(mEUHandle, pBuffer, pBuffer == nullptr ? 0 : maxCharsToRead, &read);
  if (pNumCharsRead != nullptr) *pNumCharsRead = read;
  if (status != 0) {
    mLastError = status;
    LogError("[CUsbLink2Ram::mReadBufferFromDevice] Error calling Read_BUF_SIZE_UsbVk", status);
    return false;
  }
  return read != 0;
}

// Applies mRWTimeoutsMillisec to whatever handle mEUHandle currently holds. On failure the
// driver's status stays in mLastError.
void CUsbLink2Ram::mSetRWTimeouts() {
  mClearError();
  const int status = SetRWTimeouts_UsbVk(mEUHandle, mRWTimeoutsMillisec);
  if (status != 0) {
    mLastError = status;
    LogError("[CUsbLink2Ram::mSetRWTimeouts] Error calling SetRWTimeouts_UsbVk", status);
  }
}

// Only the 'A' interface polls; after mInitMemberVars every other flag value has become 'B', and
// 'B' always reports nothing. Any error from ReadWaiting_UsbVk counts as zero bytes. mLastError is
// neither cleared nor set, so a failure just returns false.
bool CUsbLink2Ram::mTakeWaitingMessage(unsigned int waitMillisec, unsigned int* pNumCharsRead) {
  unsigned int read = 0;
  if (mDataOrIntFlag == 'A' &&
      tvr::transport::usb::ReadWaiting_UsbVk(mEUHandle, mReadMessage, USBVK_BLOCK_SIZE, waitMillisec, &read) != 0)
    read = 0;
  if (pNumCharsRead != nullptr) *pNumCharsRead = read;
  return read > 0;
}
