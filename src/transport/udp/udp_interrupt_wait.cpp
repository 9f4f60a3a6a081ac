// CUdpLink2Ram: the interrupt wait of the interrupt connection. The unit is armed with a write of 1 to
// the module's event register; when the event fires, the unit sends one notification datagram to the
// host that armed it: a header (interrupt bit, the event offset, one element) and the data byte 1.
#include <cstring>

#include "IniOptions.h"
#include "UdpLink2Ram.h"

namespace {
bool MeasureIntTiming() { return iniOptions.option_Debug_MeasureIntTiming == 1; }
}  // namespace

void CUdpLink2Ram::mWait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                              unsigned int timeOutInMilliSeconds, int* pErrReturn) {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  if (pErrReturn != nullptr) *pErrReturn = 0;

  if (MeasureIntTiming()) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts)");
  WriteByteToDpr(moduleNum, static_cast<WORD>(interruptEventReqOffset), 1);
  if (MeasureIntTiming()) {
    TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts) - completed");
    TimeStampFPrint("mWait_For_Module_Interrupt::mCanIRead(timeOutInMilliSeconds = %u (0x%08X))",
                    timeOutInMilliSeconds, timeOutInMilliSeconds);
  }
  // An interrupt that was never armed will never be notified: waiting would only run out the time.
  if (mLastError == 0) {
    if (!mCanIRead(static_cast<int>(timeOutInMilliSeconds))) {
      if (MeasureIntTiming())
        TimeStampFPrint("mWait_For_Module_Interrupt::mCanIRead Error: Timeout expired before interrupt occurred");
      mLastError = ekerneltimeout;
      LogError("[CUdpLink2Ram::mWait_For_Module_Interrupt] Error: Timeout expired before interrupt occurred [ekerneltimeout]",
               ekerneltimeout);
    } else {
      if (MeasureIntTiming())
        TimeStampFPrint("mWait_For_Module_Interrupt::mCanIRead succeeded; now calling mReadMessageFromDpr");
      const int headerSize = mWriteMsgHeader.GetMsgHeaderSize();
      mReadMessageFromDpr(static_cast<unsigned int>(headerSize) + 1);
      if (mLastError == 0) {
        CDprMsgHeader expected;
        expected.SetMsgHeaderVer(mReadMsgHeader.GetMsgHeaderVer());
        expected.SetCmdWord(static_cast<WORD>((moduleNum & MSGCMD_MODULE_MASK) + MSGCMD_INTERRUPT));
        expected.SetOffsetAddress(interruptEventReqOffset);
        expected.SetNumDataElements(1);
        BYTE expectedBytes[MESSAGE_HEADER_V1_SIZE] = {};
        expected.ExportToMsgHeader(expectedBytes);
        const int expectedSize = expected.GetMsgHeaderSize();
        if (expectedSize != headerSize || std::memcmp(mReadMessage, expectedBytes, static_cast<std::size_t>(expectedSize)) != 0) {
          if (MeasureIntTiming())
            TimeStampFPrint("mWait_For_Module_Interrupt::mReadMessageFromDpr Error: Header/Data mismatch in interrupt reply");
          mLastError = eIntReplyMismatch;
          LogError("[CUdpLink2Ram::mWait_For_Module_Interrupt] Error:  Header/Data mismatch in interrupt reply [eIntReplyMismatch]",
                   eIntReplyMismatch);
        } else if (MeasureIntTiming()) {
          TimeStampFPrint("mWait_For_Module_Interrupt::mReadMessageFromDpr - completed successfully");
        }
      }
    }
  }
  if (pErrReturn != nullptr) *pErrReturn = mLastError;
}
