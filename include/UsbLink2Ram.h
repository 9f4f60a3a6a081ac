#ifndef TVR_USB_LINK2RAM_H
#define TVR_USB_LINK2RAM_H

// CUsbLink2Ram: the USB transport. One object serves one interface of a unit's FT2232H: 'A', the data
// channel, carries request/reply transactions of at most 512 bytes; 'B', the interrupt channel, carries
// the arming writes of interrupt waits and the unit's interrupt replies, which are filed per module in
// a mailbox, so a reply read for another module's wait is found by that wait.
#include <atomic>

#include "Bulkwire.h"
#include "CriticalSection.h"
#include "Link2Ram.h"
#include "TvrExport.h"
#include "WinTypes.h"

#define USB_LINK_TEXT_LENGTH 256
#define USB_MAILBOX_ENTRIES 257
#define USB_MAILBOX_ENTRY_SIZE 2048
#define USB_MAILBOX_CLEARED_ENTRIES 16
#define USB_HIGHEST_INTERRUPT_MODULE 7  // replies are filed by the module bits of their command word

class TVR_API CUsbLink2Ram : public CLink2Ram {
 public:
  // Each constructor opens the interface: check operator! and GetLastError right after construction.
  // dataOrIntFlag 'B' or 'b' gives the interrupt channel, anything else the data channel. The first
  // constructor opens whichever single unit of the device type is attached (serial "*").
  CUsbLink2Ram(WORD vendorID, WORD productID, const char* pDeviceTypeString, BYTE dataOrIntFlag);
  CUsbLink2Ram(WORD vendorID, WORD productID, const char* pSerialNum, const char* pDeviceTypeString,
               BYTE dataOrIntFlag);
  ~CUsbLink2Ram() override;

  void mConstructPart2();
  // One read of the interrupt channel (numCharsToRead at most 9); a complete reply is filed in the
  // mailbox under its module. Outcome in *pErrReturn.
  void mReadInterruptMessageFromDpr(unsigned int numCharsToRead, int* pErrReturn);

 protected:
  void mOpen() override;
  void mCloseDerived() override;
  void mWriteMessageToDpr(unsigned int numCharsToWrite) override;
  void mReadMessageFromDpr(unsigned int numCharsToRead) override;
  void mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) override;
  void mWriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                            unsigned int* pNumCharsWritten) override;
  bool mReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead) override;
  void mSetRWTimeouts() override;
  // Outcome: 0, -1038 (no interrupt within the time), -3304 (a reply that does not match), or ekappluey
  // for a module number no reply can carry (above 7).
  void mWait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                  unsigned int timeOutInMilliSeconds, int* pErrReturn) override;
  // On the data channel: bytes already held, or the first to arrive within waitMillisec (late replies,
  // the tail of an over-long one). The interrupt channel never gives its notifications away here.
  bool mTakeWaitingMessage(unsigned int waitMillisec, unsigned int* pNumCharsRead) override;

  void mInitMemberVars();

  WORD mVendorID;
  WORD mProductID;
  char mSerialNum[USB_LINK_TEXT_LENGTH];
  char mDeviceTypeString[USB_LINK_TEXT_LENGTH];
  BYTE mDataOrIntFlag;
  TVR_USB_HANDLE mEUHandle;
  BYTE mReadIntMessage[USB_MAILBOX_ENTRIES][USB_MAILBOX_ENTRY_SIZE];
  bool mReadIntMessagePresentFlag[USB_MAILBOX_ENTRIES];

  // One interrupt read at a time in the whole process; created when the library is loaded.
  static CCriticalSectionSynchronization mExclusiveInterruptRead;
  // Numbers the interrupt waits in their messages.
  static std::atomic<unsigned int> visitNum;

 private:
  __attribute__((visibility("hidden"))) void mClearError();
  __attribute__((visibility("hidden"))) int mAwaitInterruptReply(WORD moduleNum, unsigned int timeOutInMilliSeconds);
  __attribute__((visibility("hidden"))) int mConsumeInterruptReply(WORD moduleNum, unsigned int interruptEventReqOffset,
                                                                   unsigned int visit);
};

#endif
