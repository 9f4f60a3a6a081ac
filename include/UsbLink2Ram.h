#ifndef TVR_USB_LINK2RAM_H
#define TVR_USB_LINK2RAM_H

/** @file UsbLink2Ram.h
 * CUsbLink2Ram, the USB transport of the transaction engine. One object serves one interface of a unit's
 * FT2232H: 'A', the data channel, carries request/reply transactions of at most 512 bytes; 'B', the
 * interrupt channel, carries the arming writes of interrupt waits and the unit's interrupt replies, which
 * are filed per module in a mailbox, so a reply read for another module's wait is found by that wait.
 */
#include <atomic>

#include "Bulkwire.h"
#include "CriticalSection.h"
#include "Link2Ram.h"
#include "TvrExport.h"
#include "WinTypes.h"

#define USB_LINK_TEXT_LENGTH 256          ///< Room of the serial and device-type texts, terminator included.
#define USB_MAILBOX_ENTRIES 257           ///< Entries of the interrupt-reply mailbox.
#define USB_MAILBOX_ENTRY_SIZE 2048       ///< Room of one mailbox entry in bytes.
#define USB_MAILBOX_CLEARED_ENTRIES 16    ///< Mailbox entries cleared at construction.
#define USB_HIGHEST_INTERRUPT_MODULE 7    ///< Replies are filed by the module bits of their command word.

/** A connection to one interface of a unit attached by USB, over the USB device layer (Bulkwire.h).
 * Messages are at most 512 bytes. A data channel settles the unit's header version at construction; an
 * interrupt channel takes its version from its creator.
 *
 * @par Threads
 * As CLink2Ram: transactions from any thread, serialised by the connection's lock. The data and the
 * interrupt channel of a unit may be used by different threads at once. Interrupt waits of the whole
 * process read their channels one at a time (mExclusiveInterruptRead).
 */
class TVR_API CUsbLink2Ram : public CLink2Ram {
 public:
  /** Opens interface A or B of whichever single unit of the device type is attached (serial "*"). Check
   * operator! and GetLastError right after construction, and delete an object that is not ready.
   * @param[in] vendorID USB vendor id (recorded; the open goes by description).
   * @param[in] productID USB product id (recorded).
   * @param[in] pDeviceTypeString The unit's device-type string, e.g. USBVK_TYPE_1553.
   * @param[in] dataOrIntFlag 'B' or 'b' gives the interrupt channel, anything else the data channel.
   * @par On failure
   * The object is not ready; GetLastError holds eUsbKivoMultipleDevsAsStar (more than one unit attached;
   * the extra text lists them), eFT_DEVICE_NOT_FOUND (no such unit), another status of Init_UsbVk, or
   * the status of the header version read (the unit then counts as not connected).
   * @par Threads
   * Any thread.
   */
  CUsbLink2Ram(WORD vendorID, WORD productID, const char* pDeviceTypeString, BYTE dataOrIntFlag);
  /** Opens interface A or B of the unit with a serial number. Check operator! and GetLastError right
   * after construction, and delete an object that is not ready.
   * @param[in] vendorID USB vendor id (recorded; the open goes by serial number).
   * @param[in] productID USB product id (recorded).
   * @param[in] pSerialNum The unit's serial number without the interface letter; "*" as the other
   *            constructor.
   * @param[in] pDeviceTypeString The unit's device-type string.
   * @param[in] dataOrIntFlag 'B' or 'b' gives the interrupt channel, anything else the data channel.
   * @par On failure
   * As the other constructor; after eFT_DEVICE_NOT_FOUND the extra text (GetLastErrorAdditionalDbgInfo)
   * names the units that are attached.
   * @par Threads
   * Any thread.
   */
  CUsbLink2Ram(WORD vendorID, WORD productID, const char* pSerialNum, const char* pDeviceTypeString,
               BYTE dataOrIntFlag);
  /** Releases the interface (mCloseDerived).
   * @par On failure
   * A failed release is logged; the object goes anyway.
   * @par Threads
   * Any thread, once no other thread uses the connection.
   */
  ~CUsbLink2Ram() override;

  /** The second construction step: opens the interface, marks the unit connected and, for a data
   * channel, settles the header version. The constructors run it.
   * @par On failure
   * mLastError holds the status, as the constructors say; the object stays not ready.
   * @par Threads
   * The constructing thread.
   */
  void mConstructPart2();
  /** One read of the interrupt channel; a complete reply is filed in the mailbox under its module (the
   * module bits of its command word).
   * @param[in] numCharsToRead Bytes of one reply, at most 9 (7 for header version 0, 9 for version 1).
   * @param[out] pErrReturn Receives 0, eReadTimeout (nothing or too little arrived; a partial reply is
   *             logged) or the status of Read_BUF_SIZE_UsbVk; null is allowed.
   * @par On failure
   * Nothing is filed.
   * @par Threads
   * The waiting thread, holding mExclusiveInterruptRead.
   */
  void mReadInterruptMessageFromDpr(unsigned int numCharsToRead, int* pErrReturn);

 protected:
  /** Opens the interface with Init_UsbVk (the identity text goes to deviceIdString); sets mDeviceIsOpen.
   * A serial of "*" is refused while more than one unit is attached.
   * @par On failure
   * mLastError holds eUsbKivoMultipleDevsAsStar (the extra text lists the attached units),
   * eFT_DEVICE_NOT_FOUND (logged; the extra text names the units that are attached) or another status of
   * Init_UsbVk (logged).
   * @par Threads
   * The constructing thread.
   */
  void mOpen() override;
  /** Releases the interface (Release_UsbVk) and clears mDeviceIsOpen and deviceIsConnected.
   * @par On failure
   * mLastError holds the status of Release_UsbVk (eBadHandle for an object whose open failed); logged.
   * deviceIsConnected is cleared anyway.
   * @par Threads
   * The thread that closes the connection.
   */
  void mCloseDerived() override;
  /** Writes the first numCharsToWrite bytes of mWriteMessage as one block.
   * @param[in] numCharsToWrite Bytes to send, at most 512.
   * @par On failure
   * mLastError holds the status of Write_BUF_SIZE_UsbVk, or eWriteTimeout for a short write; logged.
   * @par Threads
   * Called by the engine under the transaction lock.
   */
  void mWriteMessageToDpr(unsigned int numCharsToWrite) override;
  /** Reads exactly the bytes the engine expects into mReadMessage, within the interface's read time-out;
   * bytes the unit sent beyond them stay for the next read.
   * @param[in] numCharsToRead Bytes expected.
   * @par On failure
   * mLastError holds the status of Read_BUF_SIZE_UsbVk, or eReadTimeout when fewer bytes arrived; logged.
   * @par Threads
   * Called by the engine under the transaction lock.
   */
  void mReadMessageFromDpr(unsigned int numCharsToRead) override;
  /** As mReadMessageFromDpr, recording its steps in a step timer when option_Debug_RWTiming_RWRoutines
   * is 1.
   * @param[in] numCharsToRead Bytes expected.
   * @param[in,out] pDebugTimer The step timer; null records nothing.
   * @par On failure
   * As mReadMessageFromDpr.
   * @par Threads
   * Called by the engine under the transaction lock.
   */
  void mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) override;
  /** Writes a caller's buffer as one block.
   * @param[in] pBuffer The bytes; null writes nothing.
   * @param[in] numCharsToWrite Their number, at most 512.
   * @param[out] pNumCharsWritten Receives the bytes written; null is allowed.
   * @par On failure
   * mLastError holds the status of Write_BUF_SIZE_UsbVk, or eWriteTimeout for a short write; logged.
   * @par Threads
   * Called under the transaction lock.
   */
  void mWriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                            unsigned int* pNumCharsWritten) override;
  /** Reads up to maxCharsToRead bytes into a caller's buffer; a short or empty read is no error here.
   * @param[out] pBuffer Receives the bytes; null reads nothing.
   * @param[in] maxCharsToRead Room of pBuffer, at most 512 used.
   * @param[out] pNumCharsRead Receives the bytes read; null is allowed.
   * @return true when at least one byte was read.
   * @par On failure
   * Answers false; mLastError holds the status of Read_BUF_SIZE_UsbVk (logged), or 0 when nothing
   * arrived.
   * @par Threads
   * Called under the transaction lock.
   */
  bool mReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead) override;
  /** Applies mRWTimeoutsMillisec as the interface's read and write time-out.
   * @par On failure
   * mLastError holds eBadHandle or eLibFt_SetTimeouts; logged.
   * @par Threads
   * Called under the transaction lock.
   */
  void mSetRWTimeouts() override;
  /** Arms the module's interrupt event (a write of 1 at interruptEventReqOffset over this channel) and
   * waits for the unit's interrupt reply: the module's mailbox entry if it holds one, else reads of the
   * interrupt channel until a reply for the module arrives or the time runs out. The reply is compared
   * (its first 6 bytes) with the expected one and consumed.
   * @param[in] moduleNum Module 0..7.
   * @param[in] interruptEventReqOffset Offset of the event register (cut to 16 bits).
   * @param[in] timeOutInMilliSeconds How long to wait; USBVK_WAIT_WITHOUT_LIMIT waits without limit.
   * @param[out] pErrReturn Receives the outcome; null is allowed.
   * @par Statuses (*pErrReturn)
   * 0 (the interrupt came); ekerneltimeout (-1038: none within the time, a reply for another module
   * only, a failed read, or the waiting thread was told to stop; logged only with
   * option_Debug_LogUsbIntTimeouts); eIntReplyMismatch (-3304: a reply that does not match, always
   * logged); ekappluey (a module number no reply can carry, above 7).
   * @par On failure
   * Only *pErrReturn reports; mLastError holds the arming write's status. A reply read for another module
   * stays in the mailbox for that module's next wait.
   * @par Threads
   * The waiting threads of the whole process read their interrupt channels one at a time, under
   * mExclusiveInterruptRead; the arming write runs before it under the connection's lock.
   */
  void mWait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                  unsigned int timeOutInMilliSeconds, int* pErrReturn) override;
  /** On the data channel: bytes already held, or the first to arrive within waitMillisec (late replies,
   * the tail of an over-long one). The interrupt channel never gives its notifications away here.
   * @param[in] waitMillisec How long to wait; 0 takes only what is held.
   * @param[out] pNumCharsRead Receives the bytes taken into mReadMessage, or 0.
   * @return true with bytes taken.
   * @par On failure
   * Answers false; mLastError is left as it was.
   * @par Threads
   * Called by the engine under the transaction lock.
   */
  bool mTakeWaitingMessage(unsigned int waitMillisec, unsigned int* pNumCharsRead) override;

  /** Sets the members before the open: no handle, mailbox entries 0..15 cleared, 512-byte messages, the
   * channel flag made 'A' or 'B'.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The constructing thread.
   */
  void mInitMemberVars();

  WORD mVendorID;                          ///< USB vendor id of the unit (recorded).
  WORD mProductID;                         ///< USB product id of the unit (recorded).
  char mSerialNum[USB_LINK_TEXT_LENGTH];   ///< The unit's serial without the letter; "*" for the only one.
  char mDeviceTypeString[USB_LINK_TEXT_LENGTH];  ///< The unit's device-type string.
  BYTE mDataOrIntFlag;                     ///< 'A' data channel, 'B' interrupt channel.
  TVR_USB_HANDLE mEUHandle;                ///< Handle of the open interface; -1 until an open succeeds.
  BYTE mReadIntMessage[USB_MAILBOX_ENTRIES][USB_MAILBOX_ENTRY_SIZE];  ///< Interrupt replies not yet consumed, by module.
  bool mReadIntMessagePresentFlag[USB_MAILBOX_ENTRIES];  ///< The module's mailbox entry holds a reply.

  /** One interrupt read at a time in the whole process; created when the library is loaded. */
  static CCriticalSectionSynchronization mExclusiveInterruptRead;
  /** Numbers the interrupt waits in their messages. */
  static std::atomic<unsigned int> visitNum;

 private:
  __attribute__((visibility("hidden"))) void mClearError();
  __attribute__((visibility("hidden"))) int mAwaitInterruptReply(WORD moduleNum, unsigned int timeOutInMilliSeconds);
  __attribute__((visibility("hidden"))) int mConsumeInterruptReply(WORD moduleNum, unsigned int interruptEventReqOffset,
                                                                   unsigned int visit);
};

#endif
