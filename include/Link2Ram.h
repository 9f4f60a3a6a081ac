#ifndef TVR_LINK2RAM_H
#define TVR_LINK2RAM_H

// The remote message protocol: the request/reply header of a Kivo unit (CDprMsgHeader and its two wire
// layouts) and the transaction engine CLink2Ram, the base of every connection to a unit. The engine turns
// each read or write of a module's dual-port memory into request messages, checks every reply against
// its request, retries, splits large transfers to fit the transport, throttles long runs of writes and
// serialises the transactions of one connection. Transports (UDP, USB) derive from it and supply the nine
// transport operations.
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
#define MESSAGE_HEADER_V0_VERSION 0
#define MESSAGE_HEADER_V1_VERSION 1
#define MESSAGE_HEADER_V0_SIZE 6
#define MESSAGE_HEADER_V1_SIZE 8

// Command word bits (both versions).
#define MSGCMD_VERSION_MASK 0xE000
#define MSGCMD_VERSION_SHIFT 13
#define MSGCMD_COMMAND_MASK 0x1FFF
#define MSGCMD_CLEAR_EOM 0x0040     // word-buffer reads: the unit clears the module's end-of-message status
#define MSGCMD_INTERRUPT 0x0020     // interrupt channel traffic and interrupt notifications
#define MSGCMD_WORD_ACCESS 0x0010   // 2-byte elements; clear for bytes
#define MSGCMD_WRITE 0x0008         // clear for a read
#define MSGCMD_MODULE_MASK 0x0007   // module 0..7; 4 is the unit's global register bank

// Message buffers of a connection (header plus body); no transport carries more.
#define LINK2RAM_MESSAGE_BUFFER_SIZE 2048
#define LINK2RAM_CHANNEL_NAME_LENGTH 80
#define LINK2RAM_DBG_INFO_LENGTH 513
#define LINK2RAM_LOG_FILE_NAME_LENGTH 260
#define MLOOP_DEVICE_ID_LENGTH 200

// Retry scheme of one message: up to 5 requests, up to 10 timed reads after each.
#define LINK2RAM_WRITE_ATTEMPTS 5
#define LINK2RAM_READ_ATTEMPTS 10
// Replies that do not belong to the outstanding request restart the read count, but only this many per
// message: the replies that earlier transactions may legitimately leave queued (at most 4 late answers
// to resent requests of the previous message, doubled for a duplicating network) stay far below it,
// while a flood of stray datagrams then has to use up the ordinary read attempts and cannot hold the
// transaction (and the connection's lock) for ever.
#define LINK2RAM_MAX_DISCARDED_REPLIES 50
// On a normal connection a write that finds this many writes before it since the last read is preceded
// by a read; that write does not count toward the next run, so the reads go before writes 11, 22, 33, ...
#define LINK2RAM_WRITE_THROTTLE_LIMIT 10
#define LINK2RAM_DEFAULT_RW_TIMEOUT_MILLISEC 5

// The unit's communication-options register: bits 2..0 give the header version it speaks.
#define KIVO_GLOBAL_REGISTER_MODULE 4
#define KIVO_COMM_OPTIONS_REG_OFFSET 0x104

// Wire layouts, little-endian, built and parsed field by field (never by copying these records).
typedef struct {
  WORD cmdWord;          // bits 15..13: 000
  WORD offsetAddressLo;  // byte offset, 16 bits
  WORD numDataElements;
} t_DprMsgHeader_V0;

typedef struct {
  WORD cmdWord;                 // bits 15..13: 001
  WORD numDataElements;
  DWORD dbg_and_OffsetAddress;  // bits 23..0 byte offset, bits 31..24 debug byte
} t_DprMsgHeader_V1;

static_assert(sizeof(t_DprMsgHeader_V0) == MESSAGE_HEADER_V0_SIZE, "version 0 header is 6 bytes");
static_assert(sizeof(t_DprMsgHeader_V1) == MESSAGE_HEADER_V1_SIZE, "version 1 header is 8 bytes");

// A message header in memory; a value type. A new header is all zero (version 0).
class TVR_API CDprMsgHeader {
 public:
  CDprMsgHeader();

  // Versions above 7 answer ekappluey and change nothing; 2..7 are taken as 1. Answers the version set.
  int SetMsgHeaderVer(unsigned int version);
  // Replaces bits 12..0; the version bits stay.
  void SetCmdWord(WORD cmdWord);
  void SetOffsetAddress(DWORD offsetAddress);
  void SetNumDataElements(WORD numDataElements);
  void SetMsgHeaderDebug(BYTE debugByte);

  unsigned int GetMsgHeaderVer() const;
  // 6 or 8; ekappluey for any other version.
  int GetMsgHeaderSize() const;
  WORD GetCmdWord() const;
  DWORD GetOffsetAddress() const;
  WORD GetNumDataElements() const;
  BYTE GetMsgHeaderDebug() const;

  // Parses a wire header; a version other than 0 or 1 answers ekappluey and leaves the object as it was.
  int ImportFromMsgHeader(const void* pWireHeader);
  // Writes the object as a wire header of its own version (6 or 8 bytes); offset bits that the version
  // cannot carry are dropped.
  void ExportToMsgHeader(void* pWireHeader) const;
  // The header as hexadecimal words in wire order; pOutText holds at least 21 bytes.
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

enum MLoopState {
  MLoopState_PreLaunch = 0,
  MLoopState_Setup = 1,
  MLoopState_Looping = 2,
  MLoopState_Exiting = 3,
  MLoopState_Error = 4,
};

// Connect notification: the connection and whether the unit is now connected.
typedef void (*t_ConnectCallback)(CLink2Ram* pSourceDev, bool deviceIsConnected);
// Receives every error text that LogError reports.
typedef void (*t_ErrorCallback)(const char* pErrorText);

// Connection state shared with a message-monitor loop; of it, only deviceIsConnected is used.
struct t_MLoopThreadParams {
  CLink2Ram* pSourceDev;
  MLoopState msgLoopState;
  std::atomic<int> lastError;
  std::atomic<bool> deviceIsConnected;  // the unit has answered; set by the transport
  t_ConnectCallback pConnectCallback;
  char deviceIdString[MLOOP_DEVICE_ID_LENGTH];
  std::atomic<bool> exitMLoopThread;
};

class TVR_API CLink2Ram {
 public:
  CLink2Ram();
  virtual ~CLink2Ram();
  CLink2Ram(const CLink2Ram&) = delete;
  CLink2Ram& operator=(const CLink2Ram&) = delete;

 protected:
  // The transport, in the order of the virtual table. Each leaves 0 or a status code in mLastError.
  // Opens the transport; sets mDeviceIsOpen on success.
  virtual void mOpen() = 0;
  // Closes the transport; clears mDeviceIsOpen and deviceIsConnected.
  virtual void mCloseDerived() = 0;
  // Sends the first numCharsToWrite bytes of mWriteMessage as one message.
  virtual void mWriteMessageToDpr(unsigned int numCharsToWrite) = 0;
  // Receives one message of numCharsToRead bytes into mReadMessage within the read time-out. Must start
  // by clearing mLastError, so that an earlier failure does not outlive a good reply.
  virtual void mReadMessageFromDpr(unsigned int numCharsToRead) = 0;
  // As mReadMessageFromDpr, recording steps in pDebugTimer (which may be null).
  virtual void mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) = 0;
  virtual void mWriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                                    unsigned int* pNumCharsWritten) = 0;
  // True when something was received.
  virtual bool mReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead,
                                     unsigned int* pNumCharsRead) = 0;
  // Applies mRWTimeoutsMillisec to the transport.
  virtual void mSetRWTimeouts() = 0;
  // Arms the module's interrupt event and waits for the unit's notification; outcome in *pErrReturn.
  virtual void mWait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                          unsigned int timeOutInMilliSeconds, int* pErrReturn) = 0;
  // Takes one message that is already waiting, or that arrives within waitMillisec, into mReadMessage,
  // with nothing logged and mLastError left as it is; true with its size in *pNumCharsRead. The engine
  // uses it between transactions to clear away late and duplicated replies, which may carry the very
  // header of the next request (two reads of one register). Transports without a receive queue keep
  // this default, which finds nothing.
  virtual bool mTakeWaitingMessage(unsigned int waitMillisec, unsigned int* pNumCharsRead);

 public:
  // Memory access: byte offsets into the module's dual-port memory, modules 0..7. The outcome is in
  // GetLastError (cleared at the start of each); reads answer 0 on failure.
  void WriteByteToDpr(WORD moduleNum, WORD offset, BYTE value);
  void WriteByteBufferToDpr(WORD moduleNum, WORD startOffset, const BYTE* pBytes, unsigned int numBytes);
  void WriteWordToDpr(WORD moduleNum, WORD offset, WORD value);
  void WriteWordBufferToDpr(WORD moduleNum, WORD startOffset, const WORD* pWords, unsigned int numWords);
  BYTE ReadByteFromDpr(WORD moduleNum, WORD offset);
  void ReadByteBufferFromDpr(WORD moduleNum, WORD startOffset, BYTE* pBytes, unsigned int numBytes);
  WORD ReadWordFromDpr(WORD moduleNum, WORD offset);
  // cmdFlags: 0, or MSGCMD_CLEAR_EOM to have the unit clear the module's end-of-message status.
  void ReadWordBufferFromDpr(WORD moduleNum, WORD startOffset, WORD* pWords, unsigned int numWords,
                             WORD cmdFlags = 0);
  // The module's 32-bit interrupt counter at counterOffset (cut to 16 bits), stored little-endian.
  void Get_Module_Interrupt_Count(WORD moduleNum, unsigned int counterOffset, DWORD* pInterruptCount);
  void Wait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                 unsigned int timeOutInMilliSeconds, int* pErrReturn);

  // State.
  bool IsReady() const;  // open and connected
  bool operator!() const;
  int GetLastError() const;
  void GetErrorString(int code, int length, char* pOutText) const;
  // Copies at most length characters; terminated only when the text is shorter than length.
  void GetLastErrorAdditionalDbgInfo(int length, char* pOutText) const;
  // At most 80 characters (unterminated when the name has 80 or more).
  void SetChannelName(const char* pChannelName);
  void SetInterruptState(bool interruptState);
  unsigned int GetMaxMessageSizeSupported() const;
  unsigned int GetMsgHeaderVersion() const;

  // Header version: above 7 answers ekappluey; 2..6 are recorded as 1, 7 as 7 (headers use 1).
  int SetMsgHeaderVersion(unsigned int version);

  // Error log: a file per connection, off until EnableErrorLog with a non-empty name.
  void EnableErrorLog(const char* pLogFileName);
  void AddToLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Joins text and the status's message as "%s: %s" and reports it to the communication log (when the
  // error log is enabled) and to the error callback; stops the process when AssertOnError is set.
  // mLastError is left as it is.
  void LogError(const char* pText, int status);
  // Bytes pMemStart[start .. start + count - 1] into the error log, 16 to a line.
  void HexDumpMem(const BYTE* pMemStart, unsigned int start, unsigned int count);
  void HexByteString(const BYTE* pBytes, unsigned int count, char* pOutText, unsigned int outLength);
  void HexWordString(const WORD* pWords, unsigned int count, char* pOutText, unsigned int outLength);

  // Supporting operations that no part of the library calls.
  void SetRWTimeouts(unsigned int millisec);
  void SetMemorySpaceAddress(void* pMemBlockBeginAddr, unsigned int memBlockSize);
  bool IsConnected() const;
  void WriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite, unsigned int* pNumCharsWritten);
  bool ReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead);
  // There is no message-monitor loop: answers eFunctionNotImplemented.
  int CheckNProcess_MsgRequest();
  void AssertOnError(bool assertOnError);
  void RegisterErrorCallback(t_ErrorCallback pErrorCallback);
  void RegisterConnectCallback(t_ConnectCallback pConnectCallback);
  void CallConnectCallback();

 protected:
  // Write throttle, under the transaction lock: every read restarts the count; the 11th write in a row
  // first reads byte 0 of its module, and the count starts again after it (reads before writes 11, 22,
  // 33, ... of a run).
  void mPrep2Write(WORD moduleNum);
  void mPrep2Read();
  // Reads the unit's communication-options register and switches both headers to its version (or the
  // options file's override). Answers 0 or 1, ekappluey for an unusable version, or the status of the
  // version read or of the reply-tag probe that the unit did not answer (it then no longer counts as
  // connected).
  int mSetMessageHeaderVersionFromDataDevice();
  // Marks the unit connected or not and tells the connect callback.
  void mConnect();
  void mDisConnect();

  char mChannelName[LINK2RAM_CHANNEL_NAME_LENGTH];
  CDprMsgHeader mWriteMsgHeader;
  CDprMsgHeader mReadMsgHeader;
  unsigned int mHardwareBufferSize;
  unsigned int mMaxMessageSizeSupported;  // header plus body; set by the transport, at most 2048
  int mLastError;
  char mLastErrorAdditionalDbgInfo[LINK2RAM_DBG_INFO_LENGTH];
  CLogger mErrorLog;
  char mLogFileName[LINK2RAM_LOG_FILE_NAME_LENGTH];
  bool mLoggerEnabled;
  bool mDeviceIsOpen;
  bool mInterruptState;
  t_MLoopThreadParams mMLoopThreadParams;
  unsigned int mRWTimeoutsMillisec;
  alignas(8) BYTE mWriteMessage[LINK2RAM_MESSAGE_BUFFER_SIZE];
  // Body positions right after the header (6 or 8 bytes). The word positions mark where the body
  // starts; body words travel little-endian and are copied byte-wise, never through these pointers.
  BYTE* mpWriteBytesMessageBody;
  WORD* mpWriteWordsMessageBody;
  alignas(8) BYTE mReadMessage[LINK2RAM_MESSAGE_BUFFER_SIZE];
  BYTE* mpReadBytesMessageBody;
  WORD* mpReadWordsMessageBody;
  BYTE* mpWriteMessageHeader;
  BYTE* mpReadMessageHeader;
  unsigned int mMsgHeaderVersion;
  void* mpMemBlockBeginAddr;
  unsigned int mMemBlockSize;
  bool mAssertOnError;
  t_ErrorCallback mpErrorCallback;
  HANDLE mhThreadMLoop;
  DWORD mthreadIdMLoop;
  CCriticalSectionSynchronization mExclusiveReadWrite;
  int mWriteThrottleCounter;  // writes since the last read; under mExclusiveReadWrite
  // Replies still owed to requests that were sent again or given up on, and whether this connection
  // tags its requests; under mExclusiveReadWrite.
  std::unique_ptr<tvr::protocol::ReplyAccount> mpReplyAccount;

 private:
  // The engine's own steps (internal; none leaves the library).
  friend class tvr::protocol::Engine;
};

#endif
