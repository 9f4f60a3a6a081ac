#ifndef TVR_LINK2RAM_H
#define TVR_LINK2RAM_H

/** @file Link2Ram.h
 * The remote message protocol: the request/reply header of a Kivo unit (CDprMsgHeader and its two wire
 * layouts) and the transaction engine CLink2Ram, the base of every connection to a unit. The engine turns
 * each read or write of a module's dual-port memory into request messages, checks every reply against
 * its request, retries, splits large transfers to fit the transport, throttles long runs of writes and
 * serialises the transactions of one connection. Transports (UDP, USB) derive from it and supply the nine
 * transport operations.
 */
#include <atomic>
#include <cstdarg>
#include <memory>

#include "KivoTiming.h"
#include "Link2Ram_Error.h"
#include "Logger.h"
#include "CriticalSection.h"
#include "Sundries.h"
#include "TvrExport.h"
#include "WinTypes.h"

// Header versions and sizes. A connection speaks one version; the unit answers in kind.
#define MESSAGE_HEADER_V0_VERSION 0  ///< Header version 0: 6 bytes, 16-bit offsets.
#define MESSAGE_HEADER_V1_VERSION 1  ///< Header version 1: 8 bytes, 24-bit offsets and a debug byte.
#define MESSAGE_HEADER_V0_SIZE 6     ///< Size of a version 0 header in bytes.
#define MESSAGE_HEADER_V1_SIZE 8     ///< Size of a version 1 header in bytes.

// Command word bits (both versions).
#define MSGCMD_VERSION_MASK 0xE000  ///< Command word: the header version, bits 15..13.
#define MSGCMD_VERSION_SHIFT 13     ///< Command word: shift of the header version.
#define MSGCMD_COMMAND_MASK 0x1FFF  ///< Command word: the command bits below the version.
#define MSGCMD_CLEAR_EOM 0x0040     ///< Word-buffer reads: the unit clears the module's end-of-message status.
#define MSGCMD_INTERRUPT 0x0020     ///< Interrupt channel traffic and interrupt notifications.
#define MSGCMD_WORD_ACCESS 0x0010   ///< 2-byte elements; clear for bytes.
#define MSGCMD_WRITE 0x0008         ///< A write; clear for a read.
#define MSGCMD_MODULE_MASK 0x0007   ///< Module 0..7; 4 is the unit's global register bank.

// Message buffers of a connection (header plus body); no transport carries more.
#define LINK2RAM_MESSAGE_BUFFER_SIZE 2048  ///< Room of each message buffer (header plus body) in bytes.
#define LINK2RAM_CHANNEL_NAME_LENGTH 80    ///< Room of a connection's name.
#define LINK2RAM_DBG_INFO_LENGTH 513       ///< Room of the extra text of the last error, terminator included.
#define LINK2RAM_LOG_FILE_NAME_LENGTH 260  ///< Room of the error log's file name, terminator included.
#define MLOOP_DEVICE_ID_LENGTH 200         ///< Room of a connection's identification text.

// Retry scheme of one message: up to 5 requests, up to 10 timed reads after each.
#define LINK2RAM_WRITE_ATTEMPTS 5  ///< Requests sent for one message at most.
#define LINK2RAM_READ_ATTEMPTS 10  ///< Timed reads after each request at most.
/** Replies that do not belong to the outstanding request restart the read count, but only this many per
 * message: the replies that earlier transactions may legitimately leave queued (at most 4 late answers
 * to resent requests of the previous message, doubled for a duplicating network) stay far below it,
 * while a flood of stray datagrams then has to use up the ordinary read attempts and cannot hold the
 * transaction (and the connection's lock) for ever.
 */
#define LINK2RAM_MAX_DISCARDED_REPLIES 50
/** On a normal connection a write that finds this many writes before it since the last read is preceded
 * by a read; that write does not count toward the next run, so the reads go before writes 11, 22, 33, ...
 */
#define LINK2RAM_WRITE_THROTTLE_LIMIT 10
#define LINK2RAM_DEFAULT_RW_TIMEOUT_MILLISEC 5  ///< A new connection's read time-out in milliseconds.

// The unit's communication-options register: bits 2..0 give the header version it speaks.
#define KIVO_GLOBAL_REGISTER_MODULE 4         ///< The unit's global register bank.
#define KIVO_COMM_OPTIONS_REG_OFFSET 0x104    ///< Communication-options register; bits 2..0: header version.

/** Wire layout of a version 0 header, little-endian, built and parsed field by field (never by copying
 * this record).
 */
typedef struct {
  WORD cmdWord;          ///< Command word; bits 15..13: 000.
  WORD offsetAddressLo;  ///< Byte offset in the module's memory, 16 bits.
  WORD numDataElements;  ///< Elements in the body, or requested.
} t_DprMsgHeader_V0;

/** Wire layout of a version 1 header, little-endian, built and parsed field by field. Note that the count
 * and the offset stand in the opposite order to version 0.
 */
typedef struct {
  WORD cmdWord;                 ///< Command word; bits 15..13: 001.
  WORD numDataElements;         ///< Elements in the body, or requested.
  DWORD dbg_and_OffsetAddress;  ///< Bits 23..0: byte offset; bits 31..24: debug byte.
} t_DprMsgHeader_V1;

static_assert(sizeof(t_DprMsgHeader_V0) == MESSAGE_HEADER_V0_SIZE, "version 0 header is 6 bytes");
static_assert(sizeof(t_DprMsgHeader_V1) == MESSAGE_HEADER_V1_SIZE, "version 1 header is 8 bytes");

/** A message header in memory; a value type, copied freely. A new header is all zero: version 0,
 * command 0, no elements, offset 0, debug byte 0.
 *
 * @par Threads
 * An object belongs to one thread at a time; the methods touch only the object.
 */
class TVR_API CDprMsgHeader {
 public:
  /** An all-zero header of version 0.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  CDprMsgHeader();

  /** Sets the header version in bits 15..13 of the command word; the command bits stay.
   * @param[in] version 0 or 1; 2..7 are taken as 1.
   * @return The version set, 0 or 1.
   * @retval ekappluey A version above 7.
   * @par On failure
   * The header is unchanged.
   * @par Threads
   * The thread that holds the object.
   */
  int SetMsgHeaderVer(unsigned int version);
  /** Replaces bits 12..0 of the command word; the version bits stay.
   * @param[in] cmdWord The command; its bits 15..13 are ignored.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that holds the object.
   */
  void SetCmdWord(WORD cmdWord);
  /** Stores the byte offset as given; 16 bits travel in version 0, 24 in version 1.
   * @param[in] offsetAddress The byte offset.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that holds the object.
   */
  void SetOffsetAddress(DWORD offsetAddress);
  /** Stores the element count.
   * @param[in] numDataElements The count.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that holds the object.
   */
  void SetNumDataElements(WORD numDataElements);
  /** Stores the debug byte (it travels in version 1 only).
   * @param[in] debugByte The byte.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that holds the object.
   */
  void SetMsgHeaderDebug(BYTE debugByte);

  /** The header version: bits 15..13 of the command word.
   * @return 0 or 1.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that holds the object.
   */
  unsigned int GetMsgHeaderVer() const;
  /** The size of the header on the wire.
   * @return 6 for version 0, 8 for version 1.
   * @retval ekappluey Any other version.
   * @par On failure
   * Nothing changes.
   * @par Threads
   * The thread that holds the object.
   */
  int GetMsgHeaderSize() const;
  /** The whole command word, version bits included.
   * @return The command word.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that holds the object.
   */
  WORD GetCmdWord() const;
  /** The byte offset.
   * @return The offset as stored.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that holds the object.
   */
  DWORD GetOffsetAddress() const;
  /** The element count.
   * @return The count.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that holds the object.
   */
  WORD GetNumDataElements() const;
  /** The debug byte.
   * @return The byte; 0 after importing a version 0 header.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that holds the object.
   */
  BYTE GetMsgHeaderDebug() const;

  /** Parses a wire header (little-endian) into the object.
   * @param[in] pWireHeader The wire header: 6 or 8 bytes by the version in its first word.
   * @retval 0 Parsed.
   * @retval ekappluey A version other than 0 or 1, or a null pointer.
   * @par On failure
   * The object is left as it was.
   * @par Threads
   * The thread that holds the object.
   */
  int ImportFromMsgHeader(const void* pWireHeader);
  /** Writes the object as a wire header of its own version (6 or 8 bytes, little-endian); offset bits that
   * the version cannot carry are dropped.
   * @param[out] pWireHeader Receives the header; null writes nothing.
   * @par On failure
   * A version other than 0 or 1 writes nothing.
   * @par Threads
   * The thread that holds the object.
   */
  void ExportToMsgHeader(void* pWireHeader) const;
  /** The header as hexadecimal words in wire order, "%04X " each: 3 words for version 0, 4 for version 1.
   * @param[out] pOutText Receives the text; holds at least 21 bytes. Null writes nothing.
   * @par On failure
   * A version other than 0 or 1 leaves pOutText as it was.
   * @par Threads
   * The thread that holds the object.
   */
  void GetMsgHeaderString(char* pOutText) const;

 private:
  WORD mCmdWord;
  WORD mNumDataElements;
  BYTE mDebugByte;
  DWORD mOffsetAddress;
};

class CLink2Ram;

namespace tvr::protocol {
class ReplyAccount;  // replies still owed to earlier requests, and the reply tags (internal)
class Engine;        // the transaction engine's steps (internal)
}

/** State of a message-monitor loop; no part of the library runs one. */
enum MLoopState {
  MLoopState_PreLaunch = 0,  ///< Not started.
  MLoopState_Setup = 1,      ///< Setting up.
  MLoopState_Looping = 2,    ///< Running.
  MLoopState_Exiting = 3,    ///< Ending.
  MLoopState_Error = 4,      ///< Ended on an error.
};

/** Connect notification: the connection and whether the unit is now connected. Called on the thread
 * that calls CLink2Ram::CallConnectCallback (or the transport's connect and disconnect steps).
 */
typedef void (*t_ConnectCallback)(CLink2Ram* pSourceDev, bool deviceIsConnected);
/** Receives every error text that CLink2Ram::LogError reports, on the thread that reports it. */
typedef void (*t_ErrorCallback)(const char* pErrorText);

/** Connection state shared with a message-monitor loop; of it, only deviceIsConnected is used. */
struct t_MLoopThreadParams {
  CLink2Ram* pSourceDev;                ///< The owning connection.
  MLoopState msgLoopState;              ///< State of the loop; MLoopState_PreLaunch.
  std::atomic<int> lastError;           ///< Last error of the loop; 0.
  std::atomic<bool> deviceIsConnected;  ///< The unit has answered; set by the transport.
  t_ConnectCallback pConnectCallback;   ///< Connect notification, or null.
  char deviceIdString[MLOOP_DEVICE_ID_LENGTH];  ///< Identification text (USB: "Vid_...&Pid_...#serial").
  std::atomic<bool> exitMLoopThread;    ///< Request to end the loop; not used.
};

/** The transaction engine: the abstract base of every connection to a remote unit.
 *
 * Memory-access operations return no status: each clears the connection's last error at its start and
 * leaves 0 or a status code there (Link2Ram_Error.h), read with GetLastError right after the call. Reads
 * answer 0 on failure. A read sends a request and waits for the reply whose header equals the request's:
 * up to LINK2RAM_WRITE_ATTEMPTS requests with up to LINK2RAM_READ_ATTEMPTS timed reads after each; replies
 * to other requests are thrown away. Transfers larger than the transport carries are split into chunks;
 * a failed chunk ends the operation and what went before stays transferred. Failures are also reported
 * through LogError (to the communication log when the error log is enabled, and to the error callback).
 *
 * A transport (CUdpLink2Ram, CUsbLink2Ram) derives from it and supplies the nine protected transport
 * operations; its constructor opens the transport and leaves the object ready (IsReady) or not ready
 * with the reason in GetLastError. Objects are created with new and deleted through the virtual
 * destructor, which closes the transport.
 *
 * @par Threads
 * The memory-access operations may be called from any thread: each holds the connection's transaction
 * lock (mExclusiveReadWrite) from its first request to its last reply, across all chunks and retries, so
 * transactions on one connection never interleave; different connections run in parallel. The last error
 * belongs to the connection, not to the thread: threads that share a connection must serialise each call
 * together with its GetLastError. Setting up a connection (names, interrupt state, error log, callbacks,
 * header version) is done by one thread before the connection is shared.
 */
class TVR_API CLink2Ram {
 public:
  /** A connection in its initial state: header version 0, read time-out 5 ms, not open, not connected,
   * error log off.
   * @par On failure
   * Cannot fail (other than by running out of memory).
   * @par Threads
   * Any thread.
   */
  CLink2Ram();
  /** Destroys the lock, the error log (closing its file) and the headers. Closing the transport is the
   * transport's destructor's task.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread, once no other thread uses the connection.
   */
  virtual ~CLink2Ram();
  CLink2Ram(const CLink2Ram&) = delete;
  CLink2Ram& operator=(const CLink2Ram&) = delete;

 protected:
  /** Transport: opens the transport; sets mDeviceIsOpen on success. Leaves 0 or a status code in
   * mLastError.
   * @par On failure
   * mLastError holds the transport's status; mDeviceIsOpen stays false.
   * @par Threads
   * The constructing thread.
   */
  virtual void mOpen() = 0;
  /** Transport: closes the transport; clears mDeviceIsOpen and deviceIsConnected. Leaves 0 or a status
   * code in mLastError.
   * @par On failure
   * mLastError holds the transport's status; the connection counts as closed anyway.
   * @par Threads
   * The destroying thread.
   */
  virtual void mCloseDerived() = 0;
  /** Transport: sends the first numCharsToWrite bytes of mWriteMessage as one message. Leaves 0 or a
   * status code in mLastError.
   * @param[in] numCharsToWrite Bytes to send, header included.
   * @par On failure
   * mLastError holds the transport's status.
   * @par Threads
   * Called by the engine under the transaction lock.
   */
  virtual void mWriteMessageToDpr(unsigned int numCharsToWrite) = 0;
  /** Transport: receives one message of numCharsToRead bytes into mReadMessage within the read time-out.
   * Must start by clearing mLastError, so that an earlier failure does not outlive a good reply.
   * @param[in] numCharsToRead Bytes expected, header included.
   * @par On failure
   * mLastError holds the transport's status (a time-out, a short message, a socket or USB failure).
   * @par Threads
   * Called by the engine under the transaction lock (or by an interrupt wait).
   */
  virtual void mReadMessageFromDpr(unsigned int numCharsToRead) = 0;
  /** Transport: as mReadMessageFromDpr, recording its steps in a step timer.
   * @param[in] numCharsToRead Bytes expected, header included.
   * @param[in,out] pDebugTimer The step timer; null records nothing.
   * @par On failure
   * As mReadMessageFromDpr.
   * @par Threads
   * Called by the engine under the transaction lock.
   */
  virtual void mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) = 0;
  /** Transport: sends a caller's buffer as one message. Leaves 0 or a status code in mLastError.
   * @param[in] pBuffer The bytes.
   * @param[in] numCharsToWrite Their number.
   * @param[out] pNumCharsWritten Receives the bytes sent.
   * @par On failure
   * mLastError holds the transport's status.
   * @par Threads
   * Called under the transaction lock.
   */
  virtual void mWriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                                    unsigned int* pNumCharsWritten) = 0;
  /** Transport: receives one message into a caller's buffer. Leaves 0 or a status code in mLastError.
   * @param[out] pBuffer Receives the bytes.
   * @param[in] maxCharsToRead Room of pBuffer.
   * @param[out] pNumCharsRead Receives the bytes received.
   * @return true when something was received.
   * @par On failure
   * Answers false; mLastError holds the transport's status.
   * @par Threads
   * Called under the transaction lock.
   */
  virtual bool mReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead,
                                     unsigned int* pNumCharsRead) = 0;
  /** Transport: applies mRWTimeoutsMillisec to the transport. Leaves 0 or a status code in mLastError.
   * @par On failure
   * mLastError holds the transport's status.
   * @par Threads
   * Called under the transaction lock.
   */
  virtual void mSetRWTimeouts() = 0;
  /** Transport: arms the module's interrupt event and waits for the unit's notification.
   * @param[in] moduleNum Module 0..7.
   * @param[in] interruptEventReqOffset Offset of the module's interrupt event register (cut to 16 bits).
   * @param[in] timeOutInMilliSeconds How long to wait.
   * @param[out] pErrReturn Receives the outcome: 0, ekerneltimeout, eIntReplyMismatch or the status of
   *             the arming or the read.
   * @par On failure
   * *pErrReturn holds the failure.
   * @par Threads
   * The thread that waits on this (interrupt) connection; the wait itself holds no transaction lock.
   */
  virtual void mWait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                          unsigned int timeOutInMilliSeconds, int* pErrReturn) = 0;
  /** Takes one message that is already waiting, or that arrives within waitMillisec, into mReadMessage,
   * with nothing logged and mLastError left as it is. The engine uses it between transactions to clear
   * away late and duplicated replies, which may carry the very header of the next request (two reads of
   * one register). Transports without a receive queue keep this default, which finds nothing.
   * @param[in] waitMillisec How long to wait; 0 takes only what is already waiting.
   * @param[out] pNumCharsRead Receives the size of the message taken, or 0.
   * @return true with a message taken.
   * @par On failure
   * Answers false with *pNumCharsRead 0.
   * @par Threads
   * Called by the engine under the transaction lock.
   */
  virtual bool mTakeWaitingMessage(unsigned int waitMillisec, unsigned int* pNumCharsRead);

 public:
  /** Writes one byte of a module's memory. There is no reply and no retry.
   * @param[in] moduleNum Module 0..7.
   * @param[in] offset Byte offset in the module's memory.
   * @param[in] value The byte.
   * @par Statuses (GetLastError)
   * 0; eDevNotReady (not ready, nothing sent); ekappluey (module above 7, nothing sent); or the
   * transport's send status (UDP: eWriteSocketError, ePartialWrite; USB: eWriteTimeout, eBadHandle,
   * eFT_INVALID_HANDLE .. eFT_UNKNOWN_STATUS).
   * @par On failure
   * The status is also reported through LogError.
   * @par Threads
   * Any thread; under the connection's lock.
   */
  void WriteByteToDpr(WORD moduleNum, WORD offset, BYTE value);
  /** Writes bytes to a module's memory, in as many messages as the transport needs.
   * @param[in] moduleNum Module 0..7.
   * @param[in] startOffset Byte offset of the first byte; later chunks wrap at 65,536.
   * @param[in] pBytes The bytes.
   * @param[in] numBytes Their number; 0 sends nothing and succeeds.
   * @par Statuses (GetLastError)
   * As WriteByteToDpr; ekappluey also for a null pBytes with bytes to write.
   * @par On failure
   * The chunks sent before the failing one stay written; the rest is not sent.
   * @par Threads
   * Any thread; under the connection's lock for all chunks.
   */
  void WriteByteBufferToDpr(WORD moduleNum, WORD startOffset, const BYTE* pBytes, unsigned int numBytes);
  /** Writes one 16-bit word (little-endian) to a module's memory. There is no reply and no retry.
   * @param[in] moduleNum Module 0..7.
   * @param[in] offset Byte offset in the module's memory.
   * @param[in] value The word.
   * @par Statuses (GetLastError)
   * As WriteByteToDpr.
   * @par On failure
   * The status is also reported through LogError.
   * @par Threads
   * Any thread; under the connection's lock.
   */
  void WriteWordToDpr(WORD moduleNum, WORD offset, WORD value);
  /** Writes 16-bit words to a module's memory, in as many messages as the transport needs.
   * @param[in] moduleNum Module 0..7.
   * @param[in] startOffset Byte offset of the first word; later chunks wrap at 65,536.
   * @param[in] pWords The words.
   * @param[in] numWords Their number; 0 sends nothing and succeeds.
   * @par Statuses (GetLastError)
   * As WriteByteBufferToDpr.
   * @par On failure
   * The chunks sent before the failing one stay written; the rest is not sent.
   * @par Threads
   * Any thread; under the connection's lock for all chunks.
   */
  void WriteWordBufferToDpr(WORD moduleNum, WORD startOffset, const WORD* pWords, unsigned int numWords);
  /** Reads one byte of a module's memory.
   * @param[in] moduleNum Module 0..7.
   * @param[in] offset Byte offset in the module's memory.
   * @return The byte; 0 on failure.
   * @par Statuses (GetLastError)
   * 0; eDevNotReady (not ready, nothing sent); ekappluey (module above 7, nothing sent);
   * eReadHeaderMismatch (the last reply belonged to another request); or the transport's status of the
   * last request or read (UDP: eReadPacketTimeout, eSocketReadError, eReadSocketError,
   * eZeroBytePayloadPkt, eReceivedFewerBytePkt, eWriteSocketError, ePartialWrite; USB: eReadTimeout,
   * eWriteTimeout, eBadHandle, eFT_INVALID_HANDLE .. eFT_UNKNOWN_STATUS).
   * @par On failure
   * Answers 0: look at GetLastError to tell a 0 value from a failure.
   * @par Threads
   * Any thread; under the connection's lock.
   */
  BYTE ReadByteFromDpr(WORD moduleNum, WORD offset);
  /** Reads bytes of a module's memory, in as many messages as the transport needs.
   * @param[in] moduleNum Module 0..7.
   * @param[in] startOffset Byte offset of the first byte; later chunks wrap at 65,536.
   * @param[out] pBytes Receives the bytes.
   * @param[in] numBytes Their number; 0 sends nothing and succeeds.
   * @par Statuses (GetLastError)
   * As ReadByteFromDpr; ekappluey also for a null pBytes with bytes to read.
   * @par On failure
   * The chunks read before the failing one are in pBytes; the rest of it is untouched.
   * @par Threads
   * Any thread; under the connection's lock for all chunks.
   */
  void ReadByteBufferFromDpr(WORD moduleNum, WORD startOffset, BYTE* pBytes, unsigned int numBytes);
  /** Reads one 16-bit word (little-endian) of a module's memory.
   * @param[in] moduleNum Module 0..7.
   * @param[in] offset Byte offset in the module's memory.
   * @return The word; 0 on failure.
   * @par Statuses (GetLastError)
   * As ReadByteFromDpr.
   * @par On failure
   * Answers 0: look at GetLastError to tell a 0 value from a failure.
   * @par Threads
   * Any thread; under the connection's lock.
   */
  WORD ReadWordFromDpr(WORD moduleNum, WORD offset);
  /** Reads 16-bit words of a module's memory, in as many messages as the transport needs.
   * @param[in] moduleNum Module 0..7.
   * @param[in] startOffset Byte offset of the first word; later chunks wrap at 65,536.
   * @param[out] pWords Receives the words.
   * @param[in] numWords Their number; 0 sends nothing and succeeds.
   * @param[in] cmdFlags 0, or MSGCMD_CLEAR_EOM to have the unit clear the module's end-of-message status.
   * @par Statuses (GetLastError)
   * As ReadByteBufferFromDpr; ekappluey also for any other bit in cmdFlags.
   * @par On failure
   * The chunks read before the failing one are in pWords; the rest of it is untouched.
   * @par Threads
   * Any thread; under the connection's lock for all chunks.
   */
  void ReadWordBufferFromDpr(WORD moduleNum, WORD startOffset, WORD* pWords, unsigned int numWords,
                             WORD cmdFlags = 0);
  /** Reads the module's 32-bit interrupt counter: four bytes, least significant first.
   * @param[in] moduleNum Module 0..7.
   * @param[in] counterOffset Byte offset of the counter (cut to 16 bits).
   * @param[out] pInterruptCount Receives the count.
   * @par Statuses (GetLastError)
   * As ReadByteBufferFromDpr; ekappluey also for a null pInterruptCount.
   * @par On failure
   * *pInterruptCount is left untouched.
   * @par Threads
   * Any thread; under the connection's lock.
   */
  void Get_Module_Interrupt_Count(WORD moduleNum, unsigned int counterOffset, DWORD* pInterruptCount);
  /** Arms the module's interrupt event and waits for the unit's notification (the transport's
   * mWait_For_Module_Interrupt). Used on a unit's interrupt connection.
   * @param[in] moduleNum Module 0..7.
   * @param[in] interruptEventReqOffset Offset of the module's interrupt event register (cut to 16 bits).
   * @param[in] timeOutInMilliSeconds How long to wait.
   * @param[out] pErrReturn Receives the outcome, as GetLastError does.
   * @par Statuses (*pErrReturn and GetLastError)
   * 0 (the interrupt came); ekerneltimeout (none within the time); eIntReplyMismatch (a notification
   * that does not match); ekappluey (module above 7 or a null pErrReturn, nothing armed); or the status of
   * the arming write or the read (see the transports).
   * @par On failure
   * The status is also reported through LogError (USB time-outs only with
   * option_Debug_LogUsbIntTimeouts).
   * @par Threads
   * One waiting thread per connection; the arming write takes the connection's lock, the wait does not.
   */
  void Wait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                 unsigned int timeOutInMilliSeconds, int* pErrReturn);

  /** Whether the connection can carry transactions: the transport is open and the unit has answered.
   * @return true when ready.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  bool IsReady() const;  // open and connected
  /** Not ready: the negation of IsReady, for testing a new connection.
   * @return true when not ready.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  bool operator!() const;
  /** The status of the connection's last operation.
   * @return 0 or a status code of Link2Ram_Error.h.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that made the operation, before any other thread uses the connection.
   */
  int GetLastError() const;
  /** The message of a status code (as Get_Error_String_KIVO).
   * @param[in] code The status code.
   * @param[in] length At most this many characters (and never more than 254) are copied.
   * @param[out] pOutText Receives the message; holds min(length, 254) + 1 bytes.
   * @par On failure
   * An unknown code gives "No such error <code>".
   * @par Threads
   * Any thread.
   */
  void GetErrorString(int code, int length, char* pOutText) const;
  /** Copies the extra text of the last error (filled by some transports, e.g. the list of attached units
   * when a USB unit was not found).
   * @param[in] length At most this many characters are copied.
   * @param[out] pOutText Receives the text; terminated only when the text is shorter than length.
   * @par On failure
   * A null pOutText or a length of 0 or less copies nothing.
   * @par Threads
   * As GetLastError.
   */
  void GetLastErrorAdditionalDbgInfo(int length, char* pOutText) const;
  /** Names the connection: at most 80 characters (unterminated when the name has 80 or more).
   * @param[in] pChannelName The name; null changes nothing.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that sets up the connection.
   */
  void SetChannelName(const char* pChannelName);
  /** Marks the connection as an interrupt connection: every command gets the interrupt bit and the write
   * throttle is off.
   * @param[in] interruptState true for an interrupt connection.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that sets up the connection.
   */
  void SetInterruptState(bool interruptState);
  /** The largest message (header plus body) the transport carries.
   * @return Bytes: 1471 over UDP, 512 over USB.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  unsigned int GetMaxMessageSizeSupported() const;
  /** The header version recorded for the connection.
   * @return 0 or 1 (7 after SetMsgHeaderVersion(7), whose headers use version 1).
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  unsigned int GetMsgHeaderVersion() const;

  /** Sets the header version of both headers; the bridge copies a unit's version to its interrupt
   * connection this way.
   * @param[in] version 0 or 1; 2..6 are recorded as 1, 7 as 7 (headers use 1).
   * @retval 0 Set.
   * @retval ekappluey A version above 7.
   * @par On failure
   * Nothing changes.
   * @par Threads
   * Any thread; under the connection's lock.
   */
  int SetMsgHeaderVersion(unsigned int version);

  /** Starts the connection's error log in a file (created or truncated) and turns on the connection's
   * reports to the communication log. Until it has been called with a non-empty name, AddToLog and
   * HexDumpMem write nothing.
   * @param[in] pLogFileName The file's name (at most 259 characters are kept); null or empty changes
   *            nothing.
   * @par On failure
   * A file that cannot be opened makes the log silent; nothing is reported.
   * @par Threads
   * The thread that sets up the connection.
   */
  void EnableErrorLog(const char* pLogFileName);
  /** Adds one printf-formatted line to the error log, when it is enabled.
   * @param[in] format printf format.
   * @param[in] ... The format's arguments.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  void AddToLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /** Joins text and the status's message as "%s: %s" and reports it to the communication log (when the
   * error log is enabled) and to the error callback; stops the process when AssertOnError is set.
   * mLastError is left as it is.
   * @param[in] pText The text; null counts as empty.
   * @param[in] status The status whose message is added.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread; the texts are built per call.
   */
  void LogError(const char* pText, int status);
  /** Bytes pMemStart[start .. start + count - 1] into the error log, 16 to a line, each line labelled with
   * the position of its first column ("0x%04X:  ...").
   * @param[in] pMemStart The memory.
   * @param[in] start Position of the first byte.
   * @param[in] count Number of bytes.
   * @par On failure
   * A null pMemStart logs "HexDumpMem Error: pMemStart was set to NULL"; nothing without the error log.
   * @par Threads
   * Any thread.
   */
  void HexDumpMem(const BYTE* pMemStart, unsigned int start, unsigned int count);
  /** As the free HexByteString (Sundries.h).
   * @param[in] pBytes The bytes.
   * @param[in] count Number of bytes.
   * @param[out] pOutText Receives the text.
   * @param[in] outLength Room of pOutText; at least 3 * count + 1.
   * @par On failure
   * Too little room gives an empty text.
   * @par Threads
   * Any thread.
   */
  void HexByteString(const BYTE* pBytes, unsigned int count, char* pOutText, unsigned int outLength);
  /** As the free HexWordString (Sundries.h).
   * @param[in] pWords The words.
   * @param[in] count Number of words.
   * @param[out] pOutText Receives the text.
   * @param[in] outLength Room of pOutText; at least 5 * count + 1.
   * @par On failure
   * Too little room gives an empty text.
   * @par Threads
   * Any thread.
   */
  void HexWordString(const WORD* pWords, unsigned int count, char* pOutText, unsigned int outLength);

  // Supporting operations that no part of the library calls.
  /** Sets the read time-out and applies it to the transport.
   * @param[in] millisec Read time-out in milliseconds.
   * @par Statuses (GetLastError)
   * 0, or the transport's status (USB: eBadHandle, eLibFt_SetTimeouts).
   * @par On failure
   * The new value is recorded even when the transport refused it.
   * @par Threads
   * Any thread; under the connection's lock.
   */
  void SetRWTimeouts(unsigned int millisec);
  /** Records a memory block for a memory-space address; no operation uses it.
   * @param[in] pMemBlockBeginAddr Start of the block.
   * @param[in] memBlockSize Its size in bytes.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that sets up the connection.
   */
  void SetMemorySpaceAddress(void* pMemBlockBeginAddr, unsigned int memBlockSize);
  /** Whether the unit has answered (deviceIsConnected).
   * @return true when connected.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  bool IsConnected() const;
  /** Sends a caller's buffer as one message through the transport, under the connection's lock.
   * @param[in] pBuffer The bytes.
   * @param[in] numCharsToWrite Their number.
   * @param[out] pNumCharsWritten Receives the bytes sent (0 when nothing was sent); null is allowed.
   * @par Statuses (GetLastError)
   * 0; eDevNotReady; ekappluey (a null pBuffer with bytes to send); or the transport's send status.
   * @par On failure
   * *pNumCharsWritten holds what was sent.
   * @par Threads
   * Any thread; under the connection's lock.
   */
  void WriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite, unsigned int* pNumCharsWritten);
  /** Receives one message into a caller's buffer through the transport, under the connection's lock.
   * @param[out] pBuffer Receives the bytes.
   * @param[in] maxCharsToRead Room of pBuffer.
   * @param[out] pNumCharsRead Receives the bytes received (0 when none); null is allowed.
   * @return true when something was received.
   * @par Statuses (GetLastError)
   * 0; eDevNotReady; ekappluey (a null pBuffer with room given); or the transport's receive status.
   * @par On failure
   * Answers false with *pNumCharsRead 0.
   * @par Threads
   * Any thread; under the connection's lock.
   */
  bool ReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead);
  /** There is no message-monitor loop.
   * @retval eFunctionNotImplemented Always.
   * @par On failure
   * Nothing changes.
   * @par Threads
   * Any thread.
   */
  int CheckNProcess_MsgRequest();
  /** When set, LogError writes its text to standard error and stops the process (for debugging).
   * @param[in] assertOnError true to stop on the first error.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that sets up the connection.
   */
  void AssertOnError(bool assertOnError);
  /** Registers a function that receives every text LogError reports.
   * @param[in] pErrorCallback The function; null removes it.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that sets up the connection; the function is called on the reporting thread.
   */
  void RegisterErrorCallback(t_ErrorCallback pErrorCallback);
  /** Registers a function told when the connection is marked connected or not.
   * @param[in] pConnectCallback The function; null removes it.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that sets up the connection.
   */
  void RegisterConnectCallback(t_ConnectCallback pConnectCallback);
  /** Calls the connect callback, if any, with this connection and whether it is connected.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread; the callback runs on it.
   */
  void CallConnectCallback();

 protected:
  /** Write throttle, under the transaction lock: on a normal connection every write counts, and the 11th
   * write in a row first reads byte 0 of its module; the count then starts again (reads before writes
   * 11, 22, 33, ... of a run). Nothing happens on an interrupt connection or for a module above 7.
   * @param[in] moduleNum The module about to be written.
   * @par On failure
   * The inserted read's status is not kept: the write then clears mLastError.
   * @par Threads
   * Called by the engine under the transaction lock.
   */
  void mPrep2Write(WORD moduleNum);
  /** Write throttle: every read restarts the count of writes in a row.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Called by the engine under the transaction lock.
   */
  void mPrep2Read();
  /** Reads the unit's communication-options register and switches both headers to its version (or the
   * options file's override); a version 1 unit is then asked whether it echoes the reply tag. Called by
   * the transports once the unit has answered.
   * @return 0 or 1, the version now in use.
   * @retval ekappluey An unusable version (7, or an override above 6); the headers stay as they were.
   * @retval eReadPacketTimeout (or another status of a read) The register read, or the reply-tag probe,
   *         was not answered.
   * @par On failure
   * After a read or probe failure the unit no longer counts as connected (IsReady false).
   * @par Threads
   * The thread that sets up the connection.
   */
  int mSetMessageHeaderVersionFromDataDevice();
  /** Marks the unit connected (when the transport is open) and tells the connect callback.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that sets up the connection.
   */
  void mConnect();
  /** Marks the unit not connected and tells the connect callback.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * The thread that closes the connection.
   */
  void mDisConnect();

  char mChannelName[LINK2RAM_CHANNEL_NAME_LENGTH];  ///< The connection's name, set by SetChannelName.
  CDprMsgHeader mWriteMsgHeader;        ///< Header of the request being built.
  CDprMsgHeader mReadMsgHeader;         ///< Header of the last message received.
  unsigned int mHardwareBufferSize;     ///< The transport's buffer size, set by the transport.
  unsigned int mMaxMessageSizeSupported;  ///< Header plus body; set by the transport, at most 2048.
  int mLastError;                       ///< Status of the last operation: 0 or a status code.
  char mLastErrorAdditionalDbgInfo[LINK2RAM_DBG_INFO_LENGTH];  ///< Extra text of the last error.
  CLogger mErrorLog;                    ///< The connection's error log.
  char mLogFileName[LINK2RAM_LOG_FILE_NAME_LENGTH];  ///< File name given to EnableErrorLog.
  bool mLoggerEnabled;                  ///< EnableErrorLog has turned the error log on.
  bool mDeviceIsOpen;                   ///< The transport is open; set by the transport's mOpen.
  bool mInterruptState;                 ///< An interrupt connection (SetInterruptState).
  t_MLoopThreadParams mMLoopThreadParams;  ///< Connection state; deviceIsConnected says the unit answered.
  unsigned int mRWTimeoutsMillisec;     ///< The transport's read time-out in milliseconds (5).
  alignas(8) BYTE mWriteMessage[LINK2RAM_MESSAGE_BUFFER_SIZE];  ///< The outgoing message: header, then body.
  // Body positions right after the header (6 or 8 bytes). The word positions mark where the body
  // starts; body words travel little-endian and are copied byte-wise, never through these pointers.
  BYTE* mpWriteBytesMessageBody;        ///< Start of the outgoing body.
  WORD* mpWriteWordsMessageBody;        ///< Start of the outgoing body (marks the place only).
  alignas(8) BYTE mReadMessage[LINK2RAM_MESSAGE_BUFFER_SIZE];  ///< The incoming message.
  BYTE* mpReadBytesMessageBody;         ///< Start of the incoming body.
  WORD* mpReadWordsMessageBody;         ///< Start of the incoming body (marks the place only).
  BYTE* mpWriteMessageHeader;           ///< Start of mWriteMessage.
  BYTE* mpReadMessageHeader;            ///< Start of mReadMessage.
  unsigned int mMsgHeaderVersion;       ///< Header version in use.
  void* mpMemBlockBeginAddr;            ///< Memory block of SetMemorySpaceAddress; not used.
  unsigned int mMemBlockSize;           ///< Its size; not used.
  bool mAssertOnError;                  ///< LogError stops the process (AssertOnError).
  t_ErrorCallback mpErrorCallback;      ///< Receives every LogError text, or null.
  HANDLE mhThreadMLoop;                 ///< A message-monitor thread; not used.
  DWORD mthreadIdMLoop;                 ///< Its id; not used.
  CCriticalSectionSynchronization mExclusiveReadWrite;  ///< The connection's transaction lock.
  int mWriteThrottleCounter;  ///< Writes since the last read; under mExclusiveReadWrite.
  // Replies still owed to requests that were sent again or given up on, and whether this connection
  // tags its requests; under mExclusiveReadWrite.
  std::unique_ptr<tvr::protocol::ReplyAccount> mpReplyAccount;  ///< Replies still owed, and reply tags.

 private:
  // The engine's own steps (internal; none leaves the library).
  friend class tvr::protocol::Engine;
};

#endif
