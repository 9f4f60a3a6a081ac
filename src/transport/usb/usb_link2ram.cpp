// CUsbLink2Ram, the USB transport: 512-byte blocks through the USB device layer (UsbVk table) on
// interface A, interrupt replies on interface B. Construction, open and close of the interface; message
// and buffer transfers; the interrupt waits.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <thread>

#include "IniOptions.h"
#include "UsbLink2Ram.h"
#include "common/bounded_text.h"
#include "config/ini_options.h"
#include "protocol/interrupt_wait_stop.h"
#include "transport/header_version_log.h"
#include "transport/usb/usb_device_table.h"

// CUsbLink2Ram: construction, open and close of the interface.

namespace tvr::transport::usb {
namespace {
constexpr unsigned int kHardwareBufferSize = USBVK_BLOCK_SIZE;
constexpr unsigned int kAttachedListLength = 513;
constexpr char kNotFoundText[] =
    "[CUsbLink2Ram::mOpen] Error calling Init_UsbVk: Device with requested serial number was not found.";
}  // namespace
}  // namespace tvr::transport::usb

using namespace tvr::transport::usb;

CUsbLink2Ram::CUsbLink2Ram(WORD vendorID, WORD productID, const char* pDeviceTypeString, BYTE dataOrIntFlag)
    : mVendorID(vendorID), mProductID(productID), mDataOrIntFlag(dataOrIntFlag) {
  mInitMemberVars();
  tvr::common::CopyText(mSerialNum, "*");
  tvr::common::CopyText(mDeviceTypeString, pDeviceTypeString);
  mConstructPart2();
}

CUsbLink2Ram::CUsbLink2Ram(WORD vendorID, WORD productID, const char* pSerialNum, const char* pDeviceTypeString,
                           BYTE dataOrIntFlag)
    : mVendorID(vendorID), mProductID(productID), mDataOrIntFlag(dataOrIntFlag) {
  mInitMemberVars();
  tvr::common::CopyText(mSerialNum, pSerialNum);
  tvr::common::CopyText(mDeviceTypeString, pDeviceTypeString);
  mConstructPart2();
}

CUsbLink2Ram::~CUsbLink2Ram() { mCloseDerived(); }

void CUsbLink2Ram::mInitMemberVars() {
  mSerialNum[0] = '\0';
  mDeviceTypeString[0] = '\0';
  mEUHandle = -1;
  for (int m = 0; m < USB_MAILBOX_CLEARED_ENTRIES; ++m) {
    mReadIntMessagePresentFlag[m] = false;
    std::memset(mReadIntMessage[m], 0, USB_MAILBOX_ENTRY_SIZE);
  }
  // Entries above 15 are never filled; their flags are cleared too, so none reads as present.
  for (int m = USB_MAILBOX_CLEARED_ENTRIES; m < USB_MAILBOX_ENTRIES; ++m) mReadIntMessagePresentFlag[m] = false;
  mHardwareBufferSize = kHardwareBufferSize;
  mMaxMessageSizeSupported = std::min<unsigned int>(mHardwareBufferSize, LINK2RAM_MESSAGE_BUFFER_SIZE);
  mDataOrIntFlag = (mDataOrIntFlag == 'B' || mDataOrIntFlag == 'b') ? 'B' : 'A';
}

void CUsbLink2Ram::mConstructPart2() {
  mOpen();
  if (mLastError != 0) return;
  mMLoopThreadParams.deviceIsConnected = true;
  if (mDataOrIntFlag != 'A') return;  // the interrupt channel takes its header version from its creator
  tvr::transport::LogHeaderVersionChoice(*this, "CUsbLink2Ram", mSetMessageHeaderVersionFromDataDevice());
}

void CUsbLink2Ram::mClearError() {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
}

void CUsbLink2Ram::mOpen() {
  mClearError();
  if (IsMoreThanOneUsbKivoDevicePresent() && std::strcmp(mSerialNum, "*") == 0) {
    mLastError = eUsbKivoMultipleDevsAsStar;
    GetDevSerNums(LINK2RAM_DBG_INFO_LENGTH - 1, mLastErrorAdditionalDbgInfo);
    return;
  }
  char attached[kAttachedListLength] = {};
  mLastError = Init_UsbVk(mDeviceTypeString, mSerialNum, static_cast<char>(mDataOrIntFlag), MLOOP_DEVICE_ID_LENGTH,
                          mMLoopThreadParams.deviceIdString, &mEUHandle, kAttachedListLength - 1, attached);
  if (mLastError == 0) {
    mDeviceIsOpen = true;
    return;
  }
  if (mLastError == eFT_DEVICE_NOT_FOUND) {
    LogError(kNotFoundText, mLastError);
    const std::size_t used = tvr::common::CopyText(std::span<char>(mLastErrorAdditionalDbgInfo, LINK2RAM_DBG_INFO_LENGTH), kNotFoundText);
    char found[512];
    tvr::common::FormatText(found, "[CUsbLink2Ram::mOpen] (These serial-numbered devices were found: %s)", attached);
    AddToLog("%s", found);
    tvr::common::CopyText(std::span<char>(mLastErrorAdditionalDbgInfo + used, LINK2RAM_DBG_INFO_LENGTH - used), found);
    return;
  }
  LogError("[CUsbLink2Ram::mOpen] Error calling Init_UsbVk", mLastError);
}

void CUsbLink2Ram::mCloseDerived() {
  mClearError();
  const int status = Release_UsbVk(mEUHandle);
  // The table entry may be handed to another interface from now on: never release it twice.
  mEUHandle = -1;
  if (status == 0) {
    mDeviceIsOpen = false;
  } else {
    mLastError = status;
    LogError("[CUsbLink2Ram::mClose] Error calling Release_UsbVk", status);
  }
  mMLoopThreadParams.deviceIsConnected = false;
}

// CUsbLink2Ram: message and buffer transfers through the USB device layer.

void CUsbLink2Ram::mWriteMessageToDpr(unsigned int numCharsToWrite) {
  mClearError();
  numCharsToWrite = std::min<unsigned int>(numCharsToWrite, sizeof mWriteMessage);
  unsigned int written = 0;
  const int status = Write_BUF_SIZE_UsbVk(mEUHandle, mWriteMessage, numCharsToWrite, &written);
  if (status != 0) {
    mLastError = status;
    LogError("[CUsbLink2Ram::mWriteMessageToDpr] Error calling Write_BUF_SIZE_UsbVk", status);
    // The buffer's whole address, also on 64-bit.
    char text[255];
    tvr::common::FormatText(text,
                    "Write_BUF_SIZE_UsbVk input parameters were: mEUHandle = %d, mWriteMessage buffer at 0x%08" PRIXPTR
                    ", and numCharsToWrite = %d",
                    mEUHandle, reinterpret_cast<std::uintptr_t>(mWriteMessage), static_cast<int>(numCharsToWrite));
    AddToLog("%s", text);
    return;
  }
  if (written < numCharsToWrite) {
    mLastError = eWriteTimeout;
    LogError("[CUsbLink2Ram::mWriteMessageToDpr] Error calling Write_BUF_SIZE_UsbVk", eWriteTimeout);
  }
}

void CUsbLink2Ram::mReadMessageFromDpr(unsigned int numCharsToRead) { mReadMessageFromDpr_Debug(numCharsToRead, nullptr); }

void CUsbLink2Ram::mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) {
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

void CUsbLink2Ram::mWriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                                        unsigned int* pNumCharsWritten) {
  mClearError();
  unsigned int written = 0;
  const int status = Write_BUF_SIZE_UsbVk(mEUHandle, pBuffer, pBuffer == nullptr ? 0 : numCharsToWrite, &written);
  if (pNumCharsWritten != nullptr) *pNumCharsWritten = written;
  if (status != 0) {
    mLastError = status;
    LogError("[CUsbLink2Ram::mWriteBufferToDevice] Error calling Write_BUF_SIZE_UsbVk", status);
  } else if (written < numCharsToWrite) {
    mLastError = eWriteTimeout;
    LogError("[CUsbLink2Ram::mWriteBufferToDevice] Error calling Write_BUF_SIZE_UsbVk", eWriteTimeout);
  }
}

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

void CUsbLink2Ram::mSetRWTimeouts() {
  mClearError();
  const int status = SetRWTimeouts_UsbVk(mEUHandle, mRWTimeoutsMillisec);
  if (status != 0) {
    mLastError = status;
    LogError("[CUsbLink2Ram::mSetRWTimeouts] Error calling SetRWTimeouts_UsbVk", status);
  }
}

bool CUsbLink2Ram::mTakeWaitingMessage(unsigned int waitMillisec, unsigned int* pNumCharsRead) {
  unsigned int read = 0;
  if (mDataOrIntFlag == 'A' &&
      tvr::transport::usb::ReadWaiting_UsbVk(mEUHandle, mReadMessage, USBVK_BLOCK_SIZE, waitMillisec, &read) != 0)
    read = 0;
  if (pNumCharsRead != nullptr) *pNumCharsRead = read;
  return read > 0;
}

// CUsbLink2Ram: interrupt waits on the interrupt channel. The host arms a module's interrupt event with
// a write of 1; when it fires, the unit sends one reply on interface B: a header (module | 0x20, the
// event offset, one element) and the data byte 1. Replies are filed per module, so one read for another
// module's wait is kept for that wait.

CCriticalSectionSynchronization CUsbLink2Ram::mExclusiveInterruptRead;
std::atomic<unsigned int> CUsbLink2Ram::visitNum{0};

namespace tvr::transport::usb {
namespace {

constexpr unsigned int kReplyBufferSize = 10;
constexpr unsigned int kLongestReply = MESSAGE_HEADER_V1_SIZE + 1;
constexpr unsigned int kComparedBytes = MESSAGE_HEADER_V0_SIZE;
// The process-wide read lock is never held for longer than this at a time: a long or unlimited wait
// reads in slices and lets the other waiters in between.
constexpr unsigned int kReadSliceMs = 100;
// A thread that may be told to stop reads in short slices: a USB read cannot be woken, so the stop is
// seen between them, and the read lock passes among such threads at this pace.
constexpr unsigned int kStoppableSliceMs = 10;

// Threads queued for the read lock: a long wait steps aside for them between its slices.
std::atomic<int> gQueuedForRead{0};

bool MeasureIntTiming() { return iniOptions.option_Debug_MeasureIntTiming == 1; }
bool LogIntTimeouts() { return iniOptions.option_Debug_LogUsbIntTimeouts == 1; }

class HeldLock {
 public:
  explicit HeldLock(const CCriticalSectionSynchronization& lock) : lock_(lock) {
    ++gQueuedForRead;
    lock_.Lock();
    --gQueuedForRead;
  }
  ~HeldLock() { lock_.Unlock(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  const CCriticalSectionSynchronization& lock_;
};

}  // namespace
}  // namespace tvr::transport::usb

void CUsbLink2Ram::mReadInterruptMessageFromDpr(unsigned int numCharsToRead, int* pErrReturn) {
  int ignored = 0;
  if (pErrReturn == nullptr) pErrReturn = &ignored;
  *pErrReturn = 0;
  numCharsToRead = std::min(numCharsToRead, kLongestReply);
  BYTE reply[kReplyBufferSize] = {};
  unsigned int read = 0;
  const int status = Read_BUF_SIZE_UsbVk(mEUHandle, reply, numCharsToRead, &read);
  if (status != 0) {
    *pErrReturn = status;
    if (status != eReadTimeout)
      LogError("[CUsbLink2Ram::mReadInterruptMessageFromDpr] Error calling Read_BUF_SIZE_UsbVk", status);
    return;
  }
  if (read < numCharsToRead || read == 0) {
    *pErrReturn = eReadTimeout;
    if (read > 0)
      LogError("[CUsbLink2Ram::mReadInterruptMessageFromDpr] Error calling Read_BUF_SIZE_UsbVk (result was a partial read)",
               eReadTimeout);
    return;
  }
  // The module is in the low bits of the command word, the first (little-endian) word of either header.
  const unsigned int module = reply[0] & MSGCMD_MODULE_MASK;
  std::memcpy(mReadIntMessage[module], reply, read);
  mReadIntMessagePresentFlag[module] = true;
}

int CUsbLink2Ram::mAwaitInterruptReply(WORD moduleNum, unsigned int timeOutInMilliSeconds) {
  using Clock = std::chrono::steady_clock;
  if (mReadIntMessagePresentFlag[moduleNum]) return 0;
  const tvr::protocol::StopsInScope stops = tvr::protocol::CurrentInterruptWaitStops();
  if (stops.AnyStopped()) return eReadTimeout;
  const unsigned int longestSlice = stops.Empty() ? kReadSliceMs : kStoppableSliceMs;
  const bool unlimited = timeOutInMilliSeconds == USBVK_WAIT_WITHOUT_LIMIT;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeOutInMilliSeconds);
  const int headerSize = mReadMsgHeader.GetMsgHeaderSize();
  const unsigned int replySize = (headerSize > 0 ? static_cast<unsigned int>(headerSize) : MESSAGE_HEADER_V0_SIZE) + 1;
  if (MeasureIntTiming())
    TimeStampFPrint("mWait_For_Module_Interrupt::mReadInterruptMessageFromDpr(timeOutInMilliSeconds = %u (0x%08X))",
                    timeOutInMilliSeconds, timeOutInMilliSeconds);
  int error = 0;
  bool sliced = false;
  for (;;) {
    unsigned int remaining = longestSlice;
    if (!unlimited) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      remaining = static_cast<unsigned int>(std::max<long long>(left, 0));
    }
    const unsigned int slice = std::min(remaining, longestSlice);
    sliced = sliced || slice != timeOutInMilliSeconds;
    static_cast<void>(SetRWTimeouts_UsbVk(mEUHandle, slice));
    mReadInterruptMessageFromDpr(replySize, &error);
    if (error != eReadTimeout || (!unlimited && remaining <= slice)) break;
    if (stops.AnyStopped()) break;
    // Nothing yet and time is left: another waiter may read meanwhile, and may file our reply.
    mExclusiveInterruptRead.Unlock();
    // A mutex is not fair: without a pause the lock would go straight back to this thread.
    if (gQueuedForRead > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++gQueuedForRead;
    mExclusiveInterruptRead.Lock();
    --gQueuedForRead;
    if (mReadIntMessagePresentFlag[moduleNum]) {
      error = 0;
      break;
    }
  }
  // The caller's time-out stays in force on this channel, as after a single read.
  if (sliced) static_cast<void>(SetRWTimeouts_UsbVk(mEUHandle, timeOutInMilliSeconds));
  if (MeasureIntTiming())
    TimeStampFPrint("mWait_For_Module_Interrupt::mReadInterruptMessageFromDpr(timeOutInMilliSeconds = %u (0x%08X)) - completed",
                    timeOutInMilliSeconds, timeOutInMilliSeconds);
  return error;
}

int CUsbLink2Ram::mConsumeInterruptReply(WORD moduleNum, unsigned int interruptEventReqOffset, unsigned int visit) {
  CDprMsgHeader expected;
  expected.SetMsgHeaderVer(mReadMsgHeader.GetMsgHeaderVer());
  expected.SetCmdWord(static_cast<WORD>(moduleNum | MSGCMD_INTERRUPT));
  expected.SetOffsetAddress(interruptEventReqOffset);
  expected.SetNumDataElements(1);
  BYTE expectedBytes[kLongestReply] = {};
  expected.ExportToMsgHeader(expectedBytes);
  const int headerSize = expected.GetMsgHeaderSize();
  if (headerSize > 0) expectedBytes[headerSize] = 1;

  BYTE* received = mReadIntMessage[moduleNum];
  int outcome = 0;
  // Version 0: the whole header; version 1: command word, count and the low 16 offset bits.
  if (std::memcmp(received, expectedBytes, kComparedBytes) != 0) {
    outcome = eIntReplyMismatch;
    WORD expectedWords[kComparedBytes / 2];
    WORD receivedWords[kComparedBytes / 2];
    std::memcpy(expectedWords, expectedBytes, kComparedBytes);
    std::memcpy(receivedWords, received, kComparedBytes);
    char expectedText[32];
    char receivedText[32];
    HexWordString(expectedWords, kComparedBytes / 2, expectedText, sizeof expectedText);
    HexWordString(receivedWords, kComparedBytes / 2, receivedText, sizeof receivedText);
    char text[256];
    tvr::common::FormatText(text,
                    "[CUsbLink2Ram::mWait_For_Module_Interrupt (%u)] Error:  Header/Data mismatch in interrupt reply "
                    "[eIntReplyMismatch] - Expected [%s], Received [%s]",
                    visit, expectedText, receivedText);
    LogError(text, eIntReplyMismatch);
  }
  mReadIntMessagePresentFlag[moduleNum] = false;
  std::memset(received, 0, USB_MAILBOX_ENTRY_SIZE);
  return outcome;
}

void CUsbLink2Ram::mWait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                              unsigned int timeOutInMilliSeconds, int* pErrReturn) {
  int ignored = 0;
  if (pErrReturn == nullptr) pErrReturn = &ignored;
  const unsigned int visit = ++visitNum;
  *pErrReturn = 0;
  if (moduleNum > USB_HIGHEST_INTERRUPT_MODULE) {
    // No reply can carry such a module: nothing is armed and no mailbox entry is touched.
    char text[160];
    tvr::common::FormatText(text, "[CUsbLink2Ram::mWait_For_Module_Interrupt (%u)] Error: module %u has no interrupt replies (modules 0..7)",
                    visit, static_cast<unsigned int>(moduleNum));
    LogError(text, ekappluey);
    *pErrReturn = ekappluey;
    return;
  }
  // A thread told to stop arms nothing more: it ends as a slice that ran out.
  if (tvr::protocol::CurrentInterruptWaitStops().AnyStopped()) {
    *pErrReturn = ekerneltimeout;
    return;
  }
  if (MeasureIntTiming()) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts)");
  WriteByteToDpr(moduleNum, static_cast<WORD>(interruptEventReqOffset), 1);
  if (MeasureIntTiming()) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts) - completed");

  HeldLock held(mExclusiveInterruptRead);
  const int readError = mAwaitInterruptReply(moduleNum, timeOutInMilliSeconds);
  char text[256];
  if (readError == eReadTimeout) {
    *pErrReturn = ekerneltimeout;
    if (LogIntTimeouts()) {
      tvr::common::FormatText(text, "[CUsbLink2Ram::mWait_For_Module_Interrupt (%u)] Error: Timeout expired before interrupt occurred [ekerneltimeout]",
                      visit);
      LogError(text, ekerneltimeout);
    }
  } else if (!mReadIntMessagePresentFlag[moduleNum]) {
    *pErrReturn = ekerneltimeout;
    if (LogIntTimeouts()) {
      tvr::common::FormatText(text,
                      "[CUsbLink2Ram::mWait_For_Module_Interrupt (%u)] Error: mReadInterruptMessageFromDpr retrieved an "
                      "interrupt reply for a different module, so return a Timeout error [ekerneltimeout]",
                      visit);
      LogError(text, ekerneltimeout);
    }
  } else {
    *pErrReturn = mConsumeInterruptReply(moduleNum, interruptEventReqOffset, visit);
  }
}
