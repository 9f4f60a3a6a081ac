// CLink2Ram, the transaction engine: every read or write of a module's dual-port memory as request
// messages, split to fit the transport, each read reply checked against its request and retried, long
// runs of writes throttled, and the whole operation held under the connection's lock; the connection's
// state around the transactions and its diagnostics (error log, error reports, hex dumps). The header
// version's exchange with the unit is in header_version.cpp.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "IniOptions.h"
#include "KivoTiming.h"
#include "Link2Ram.h"
#include "common/bounded_text.h"
#include "common/unit_facts.h"
#include "config/ini_options.h"
#include "diag/communication_log.h"
#include "protocol/link2ram_engine.h"
#include "protocol/reply_account.h"
#include "protocol/transaction_lock.h"
#include "protocol/wire_order.h"

namespace tvr::protocol {
namespace {

enum Operation : int {
  kWriteByte,
  kWriteByteBuffer,
  kWriteWord,
  kWriteWordBuffer,
  kReadByte,
  kReadByteBuffer,
  kReadWord,
  kReadWordBuffer,
};

struct OperationTexts {
  const char* name;
  const char* notAttempted;
  unsigned int elementSize;
  bool single;
};

constexpr std::array<OperationTexts, 8> kOperations{{
    {"WriteByteToDpr", "[CLink2Ram::WriteByteToDpr] Write-Byte operation not attempted", 1, true},
    {"WriteByteBufferToDpr", "[CLink2Ram::WriteByteBufferToDpr] Write-Byte-Buffer operation not attempted", 1,
     false},
    {"WriteWordToDpr", "[CLink2Ram::WriteWordToDpr] Write-Word operation not attempted", 2, true},
    {"WriteWordBufferToDpr", "[CLink2Ram::WriteWordBufferToDpr] Write-Word-Buffer operation not attempted", 2,
     false},
    {"ReadByteFromDpr", "[CLink2Ram::ReadByteFromDpr] Read-Byte operation not attempted", 1, true},
    {"ReadByteBufferFromDpr", "[CLink2Ram::ReadByteBufferFromDpr] Read-Byte-Buffer operation not attempted", 1,
     false},
    {"ReadWordFromDpr", "[CLink2Ram::ReadWordFromDpr] Read-Word operation not attempted", 2, true},
    {"ReadWordBufferFromDpr", "[CLink2Ram::ReadWordBufferFromDpr] Read-Word-Buffer operation not attempted", 2,
     false},
}};

using tvr::common::kHighestModule;
constexpr std::size_t kHeaderTextCapacity = 21;
constexpr std::size_t kStepSummaryCapacity = 260;

bool TraceHeaders() { return iniOptions.option_Debug_MsgHeaders == 1; }

void Snapshot(t_DebugTiming* pSteps, const char* description) {
  if (pSteps != nullptr) SnapshotDebugTimer(pSteps, description);
}

// What a timing line tells about the operation's last message, taken while the lock is still held.
struct LastMessage {
  int bytes = 0;
  std::array<char, kHeaderTextCapacity> header{};

  void Capture(const BYTE* message, unsigned int size) {
    bytes = static_cast<int>(size);
    HeaderString(message, header.data(), static_cast<unsigned int>(header.size()));
  }
};

void WriteTimingLine(const OperationTexts& op, const char* verb, LARGE_INTEGER* stopwatch, const LastMessage& last) {
  const auto millisec = static_cast<unsigned int>(GetElapsedWinTime_MicroSec(stopwatch) / 1000);
  if (millisec < iniOptions.option_Debug_LogRWTimeThreshold_millisec) return;
  TimeStampFPrint("%s::wholeRoutine (WholeRoutine took %u millisecs; it %s %d bytes; the Kivo Header was: %s)",
                  op.name, millisec, verb, last.bytes, last.header.data());
}

using ReplyClock = tvr::protocol::ReplyAccount::Clock;

// Messages thrown away unread before one request: enough for any backlog of late and duplicated
// replies, while a flood of strangers cannot hold the request back.
constexpr int kMaxDrainedMessages = 64;
// An owed reply is waited for, and remembered, for this many read windows (a request's timed reads)
// after its request was last sent again or given up on; never beyond a minute, whatever read time-out
// was set.
constexpr unsigned int kOwedWindows = 2;
constexpr std::uint64_t kLongestOwedMillisec = 60'000;

std::uint64_t OwedMillisec(unsigned int readTimeoutMillisec) {
  const std::uint64_t window = std::uint64_t{LINK2RAM_READ_ATTEMPTS} * readTimeoutMillisec;
  return std::min<std::uint64_t>(kOwedWindows * window, kLongestOwedMillisec);
}

// Status message: at most 254 characters. Report: "%s: %s", at most 509 characters.
constexpr int kStatusTextLength = 255;
constexpr std::size_t kReportCapacity = 511;
constexpr std::size_t kReportLongest = 509;
constexpr std::size_t kDumpLineCapacity = 50;
constexpr unsigned int kBytesPerDumpLine = 16;
constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// ---- Frame steps shared by every operation ----

bool Engine::BeginOperation(const char* pNotAttemptedText, WORD moduleNum, bool argumentsValid,
                            unsigned int roomNeeded) {
  l_.mLastError = 0;
  l_.mLastErrorAdditionalDbgInfo[0] = '\0';
  if (!l_.IsReady()) {
    l_.mLastError = eDevNotReady;
    l_.LogError(pNotAttemptedText, eDevNotReady);
    return false;
  }
  // A module number above 7 would spill into the write and word bits of the command; a transport whose
  // message size leaves no room for the data could never finish. Neither is sent.
  if (moduleNum > kHighestModule || !argumentsValid || MessageBodyCapacity() < roomNeeded) {
    l_.mLastError = ekappluey;
    l_.LogError(pNotAttemptedText, ekappluey);
    return false;
  }
  return true;
}

unsigned int Engine::MessageBodyCapacity() const {
  const unsigned int limit = std::min<unsigned int>(l_.mMaxMessageSizeSupported, LINK2RAM_MESSAGE_BUFFER_SIZE);
  const auto header = static_cast<unsigned int>(l_.mWriteMsgHeader.GetMsgHeaderSize());
  return limit > header ? limit - header : 0;
}

WORD Engine::CommandFor(WORD moduleNum, bool wordAccess, bool write) const {
  WORD command = moduleNum & MSGCMD_MODULE_MASK;
  if (wordAccess) command |= MSGCMD_WORD_ACCESS;
  if (write) command |= MSGCMD_WRITE;
  if (l_.mInterruptState) command |= MSGCMD_INTERRUPT;
  return command;
}

unsigned int Engine::BuildRequest(WORD command, WORD offset, WORD count) {
  l_.mWriteMsgHeader.SetMsgHeaderDebug(0);  // reads add their tag when the connection uses tags
  l_.mWriteMsgHeader.SetCmdWord(command);
  l_.mWriteMsgHeader.SetOffsetAddress(offset);
  l_.mWriteMsgHeader.SetNumDataElements(count);
  l_.mWriteMsgHeader.ExportToMsgHeader(l_.mWriteMessage);
  return static_cast<unsigned int>(l_.mWriteMsgHeader.GetMsgHeaderSize());
}

// ---- Request and reply ----

void Engine::OweReplies(unsigned int headerSize, unsigned int count) {
  if (count == 0) return;
  l_.mpReplyAccount->Owe(l_.mWriteMessage, headerSize, count,
                         ReplyClock::now() + std::chrono::milliseconds(OwedMillisec(l_.mRWTimeoutsMillisec)));
}

// Before a request on a connection without tags: whatever is already waiting answers no request now
// outstanding, and a reply still owed to an earlier request with this very header would be taken for
// the answer to this one, so it is waited for (until its entry runs out) before the request goes.
void Engine::SettleOwedReplies(unsigned int headerSize) {
  tvr::protocol::ReplyAccount& account = *l_.mpReplyAccount;
  unsigned int received = 0;
  for (int i = 0; i < kMaxDrainedMessages && l_.mTakeWaitingMessage(0, &received); ++i) {
    static_cast<void>(account.TakeIfOwed(l_.mReadMessage, received, headerSize));
  }
  while (const auto until = account.OwedUntil(l_.mWriteMessage, headerSize)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - ReplyClock::now()).count();
    if (left <= 0 || !l_.mTakeWaitingMessage(static_cast<unsigned int>(left), &received)) break;
    if (account.TakeIfOwed(l_.mReadMessage, received, headerSize)) {
      l_.AddToLog("CLink2Ram: a late reply owed to an earlier request was discarded before the next request");
    }
  }
}

bool Engine::ExchangeForMatchingReply(const char* pOperationName, unsigned int replySize,
                                      t_DebugTiming* pSteps, bool ignoreTag) {
  const auto headerSize = static_cast<unsigned int>(l_.mWriteMsgHeader.GetMsgHeaderSize());
  tvr::protocol::ReplyAccount& account = *l_.mpReplyAccount;
  if (account.Tagged()) {
    // A reply to an earlier request differs from this one's in its tag; no need to clear the way.
    l_.mWriteMsgHeader.SetMsgHeaderDebug(account.NextTag());
    l_.mWriteMsgHeader.ExportToMsgHeader(l_.mWriteMessage);
  } else {
    SettleOwedReplies(headerSize);
  }
  // The tag probe asks whether the unit echoes the debug byte, the last byte of the header.
  const unsigned int compareSize = ignoreTag ? headerSize - 1 : headerSize;
  int writeAttempts = 0;
  int readsAfterLastRequest = 0;
  unsigned int requestsSent = 0;
  unsigned int discardedReplies = 0;
  bool matched = false;
  while (!matched && writeAttempts < LINK2RAM_WRITE_ATTEMPTS) {
    ++writeAttempts;
    if (writeAttempts > 1) l_.AddToLog("CLink2Ram::%s: Retry WRITE attempt #%d ", pOperationName, writeAttempts);
    readsAfterLastRequest = 0;
    l_.mWriteMessageToDpr(headerSize);
    if (l_.mLastError != 0) continue;
    ++requestsSent;

    int readAttempt = 0;
    while (readAttempt < LINK2RAM_READ_ATTEMPTS) {
      ++readAttempt;
      readsAfterLastRequest = readAttempt;
      if (readAttempt > 1) l_.AddToLog("CLink2Ram::%s: Retry attempt #%d ", pOperationName, readAttempt);
      if (pSteps != nullptr) {
        l_.mReadMessageFromDpr_Debug(replySize, pSteps);
      } else {
        l_.mReadMessageFromDpr(replySize);
      }
      static_cast<void>(l_.mReadMsgHeader.ImportFromMsgHeader(l_.mReadMessage));
      if (TraceHeaders() && l_.mLoggerEnabled) {
        std::array<char, kHeaderTextCapacity> sent{};
        std::array<char, kHeaderTextCapacity> received{};
        HeaderString(l_.mWriteMessage, sent.data(), static_cast<unsigned int>(sent.size()));
        HeaderString(l_.mReadMessage, received.data(), static_cast<unsigned int>(received.size()));
        l_.AddToLog("CLink2Ram::%s: MsgHeader sent to the device was %s", pOperationName, sent.data());
        l_.AddToLog("CLink2Ram::%s: MsgHeader received from the device was %s", pOperationName, received.data());
      }
      if (l_.mLastError != 0) continue;  // nothing (usable) arrived: read again, do not resend yet

      // A reply owed to an earlier request is crossed off before anything else: with the same header as
      // this request it would otherwise pass for this one's answer.
      const bool owed = account.TakeIfOwed(l_.mReadMessage, replySize, headerSize);
      if (!owed && std::memcmp(l_.mReadMessage, l_.mWriteMessage, compareSize) == 0) {
        matched = true;
        l_.mLastError = 0;
        if (TraceHeaders() && l_.mLoggerEnabled) {
          l_.AddToLog("CLink2Ram::%s: ReplyMsgHeader MATCHED the RequestMsgHeader", pOperationName);
          l_.AddToLog("\nCLink2Ram::%s Received message body is:", pOperationName);
          l_.HexDumpMem(l_.mpReadBytesMessageBody, 0, replySize - headerSize);
          l_.AddToLog("%s", "");
        }
        break;
      }

      // A reply to some other request (a late answer to an earlier one, a stray datagram): thrown away.
      // It does not use up a read attempt, up to the bound that keeps a flood from holding us for ever.
      l_.mLastError = eReadHeaderMismatch;
      if (owed) {
        l_.AddToLog("CLink2Ram::%s: a late reply owed to an earlier request was discarded", pOperationName);
      } else {
        std::array<char, 64> mismatchText{};
        tvr::common::FormatText(mismatchText, "[CLink2Ram::%s]", pOperationName);
        l_.LogError(mismatchText.data(), eReadHeaderMismatch);
      }
      if (discardedReplies < LINK2RAM_MAX_DISCARDED_REPLIES) {
        ++discardedReplies;
        readAttempt = 0;
      }
    }
  }
  // Every request that went out is answered by the unit unless the network lost it; one answer was
  // taken, the others may still come.
  OweReplies(headerSize, matched ? requestsSent - 1 : requestsSent);
  if (!matched) {
    l_.AddToLog("CLink2Ram::%s: Exiting after %d write attempts and %d read attempts to read", pOperationName,
             writeAttempts, readsAfterLastRequest);
  }
  return matched;
}

// ---- Element loops ----

void Engine::WriteElements(int operation, WORD moduleNum, WORD startOffset, const void* pElements,
                           unsigned int count) {
  const OperationTexts& op = kOperations[operation];
  const bool timed = tvr::config::RWRoutinesTimed();
  LARGE_INTEGER stopwatch{};
  if (timed) StartWinTimer(&stopwatch);

  TransactionLock lock(l_.mExclusiveReadWrite);
  l_.mPrep2Write(moduleNum);
  if (!BeginOperation(op.notAttempted, moduleNum, pElements != nullptr || count == 0,
                       count == 0 ? 0 : op.elementSize)) {
    return;
  }

  const unsigned int perMessage = MessageBodyCapacity() / op.elementSize;
  const WORD command = CommandFor(moduleNum, op.elementSize == 2, true);
  WORD offset = startOffset;
  unsigned int done = 0;
  unsigned int lastSize = 0;
  while (done < count) {
    const unsigned int n = std::min(perMessage, count - done);
    const unsigned int headerSize = BuildRequest(command, offset, static_cast<WORD>(n));
    if (op.elementSize == 2) {
      tvr::protocol::StoreWordsLE(l_.mpWriteBytesMessageBody, static_cast<const WORD*>(pElements) + done, n);
    } else {
      std::memcpy(l_.mpWriteBytesMessageBody, static_cast<const BYTE*>(pElements) + done, n);
    }
    lastSize = headerSize + n * op.elementSize;
    l_.mWriteMessageToDpr(lastSize);
    if (l_.mLastError != 0) break;  // what was sent stays written; the rest is not sent
    offset = static_cast<WORD>(offset + n * op.elementSize);
    done += n;
  }

  const bool succeeded = l_.mLastError == 0;
  LastMessage last;
  if (timed) last.Capture(l_.mWriteMessage, lastSize);
  lock.Release();
  if (timed && (op.single || succeeded)) WriteTimingLine(op, "wrote", &stopwatch, last);
}

bool Engine::ReadElements(int operation, WORD moduleNum, WORD startOffset, void* pElements,
                          unsigned int count, WORD cmdFlags, t_DebugTiming* pSteps, bool lockHeld) {
  const OperationTexts& op = kOperations[operation];
  const bool timed = tvr::config::RWRoutinesTimed() && pSteps == nullptr;
  LARGE_INTEGER stopwatch{};
  if (timed) StartWinTimer(&stopwatch);

  Snapshot(pSteps, "ReadWordBufferFromDpr:1:Prep2Read");
  TransactionLock lock(l_.mExclusiveReadWrite, lockHeld);
  l_.mPrep2Read();
  Snapshot(pSteps, "ReadWordBufferFromDpr:2:Exclusive RW Lock");
  // Only the end-of-message clear may be added: any other bit would change what the request does.
  const bool flagsValid = (cmdFlags & ~static_cast<WORD>(MSGCMD_CLEAR_EOM)) == 0;
  if (!BeginOperation(op.notAttempted, moduleNum, (pElements != nullptr || count == 0) && flagsValid,
                       count == 0 ? 0 : op.elementSize)) {
    return false;
  }

  const unsigned int perMessage = MessageBodyCapacity() / op.elementSize;
  const WORD command = CommandFor(moduleNum, op.elementSize == 2, false) | cmdFlags;
  WORD offset = startOffset;
  unsigned int done = 0;
  unsigned int lastReplySize = 0;
  Snapshot(pSteps, "ReadWordBufferFromDpr:3:Setup before main loop");
  while (done < count) {
    const unsigned int n = std::min(perMessage, count - done);
    const unsigned int headerSize = BuildRequest(command, offset, static_cast<WORD>(n));
    const unsigned int replySize = headerSize + n * op.elementSize;
    if (!ExchangeForMatchingReply(op.name, replySize, pSteps)) break;  // later chunks are not read
    Snapshot(pSteps, "ReadWordBufferFromDpr:6:Verification of Kivo-message header");
    if (op.elementSize == 2) {
      tvr::protocol::LoadWordsLE(static_cast<WORD*>(pElements) + done, l_.mpReadBytesMessageBody, n);
    } else {
      std::memcpy(static_cast<BYTE*>(pElements) + done, l_.mpReadBytesMessageBody, n);
    }
    Snapshot(pSteps, "ReadWordBufferFromDpr:7:Kivo-data copy");
    lastReplySize = replySize;
    offset = static_cast<WORD>(offset + n * op.elementSize);
    done += n;
  }

  const bool succeeded = l_.mLastError == 0;
  LastMessage last;
  if (timed || pSteps != nullptr) last.Capture(l_.mReadMessage, lastReplySize);
  lock.Release();
  Snapshot(pSteps, "ReadWordBufferFromDpr:8:Exclusive RW UNLock");

  if (succeeded && timed) WriteTimingLine(op, "read", &stopwatch, last);
  if (succeeded && pSteps != nullptr &&
      TotalMillisecDebugTimer(pSteps) >= iniOptions.option_Debug_LogRWTimeThreshold_millisec) {
    std::array<char, kStepSummaryCapacity> summary{};
    tvr::common::FormatText(summary,
                    "%s::wholeRoutine (WholeRoutine took %u millisecs; it read %d bytes; the Kivo Header was: %s)",
                    op.name, TotalMillisecDebugTimer(pSteps), last.bytes, last.header.data());
    PrintStepsDebugTimer(pSteps, summary.data());
  }
  return succeeded;
}

void Engine::ThrottleRead(WORD moduleNum) {
  BYTE ignored = 0;
  static_cast<void>(ReadElements(kReadByte, moduleNum, 0, &ignored, 1, 0, nullptr, true));
}

}  // namespace tvr::protocol

using namespace tvr::protocol;

// ---- Construction and state ----

CLink2Ram::CLink2Ram()
    : mHardwareBufferSize(0),
      mMaxMessageSizeSupported(0),
      mLastError(0),
      mLoggerEnabled(false),
      mDeviceIsOpen(false),
      mInterruptState(false),
      mRWTimeoutsMillisec(LINK2RAM_DEFAULT_RW_TIMEOUT_MILLISEC),
      mpWriteBytesMessageBody(nullptr),
      mpWriteWordsMessageBody(nullptr),
      mpReadBytesMessageBody(nullptr),
      mpReadWordsMessageBody(nullptr),
      mpWriteMessageHeader(mWriteMessage),
      mpReadMessageHeader(mReadMessage),
      mMsgHeaderVersion(MESSAGE_HEADER_V0_VERSION),
      mpMemBlockBeginAddr(nullptr),
      mMemBlockSize(0),
      mAssertOnError(false),
      mpErrorCallback(nullptr),
      mhThreadMLoop(nullptr),
      mthreadIdMLoop(0),
      mWriteThrottleCounter(0),
      mpReplyAccount(std::make_unique<tvr::protocol::ReplyAccount>()) {
  std::memset(mChannelName, 0, sizeof mChannelName);
  std::memset(mLastErrorAdditionalDbgInfo, 0, sizeof mLastErrorAdditionalDbgInfo);
  std::memset(mLogFileName, 0, sizeof mLogFileName);
  std::memset(mWriteMessage, 0, sizeof mWriteMessage);
  std::memset(mReadMessage, 0, sizeof mReadMessage);
  mMLoopThreadParams.pSourceDev = this;
  mMLoopThreadParams.msgLoopState = MLoopState_PreLaunch;
  mMLoopThreadParams.lastError = 0;
  mMLoopThreadParams.deviceIsConnected = false;
  mMLoopThreadParams.pConnectCallback = nullptr;
  std::memset(mMLoopThreadParams.deviceIdString, 0, sizeof mMLoopThreadParams.deviceIdString);
  mMLoopThreadParams.exitMLoopThread = false;
  Engine(*this).ApplyHeaderVersion();
}

// Closing the transport is the transport's own destructor's task; the lock, the logger (and its file)
// and the headers go with the object.
CLink2Ram::~CLink2Ram() = default;

bool CLink2Ram::mTakeWaitingMessage(unsigned int, unsigned int* pNumCharsRead) {
  if (pNumCharsRead != nullptr) *pNumCharsRead = 0;
  return false;
}

bool CLink2Ram::IsReady() const { return mDeviceIsOpen && mMLoopThreadParams.deviceIsConnected; }

bool CLink2Ram::operator!() const { return !IsReady(); }

int CLink2Ram::GetLastError() const { return mLastError; }

void CLink2Ram::GetErrorString(int code, int length, char* pOutText) const {
  Get_Error_String_KIVO(code, length, pOutText);
}

void CLink2Ram::GetLastErrorAdditionalDbgInfo(int length, char* pOutText) const {
  if (pOutText == nullptr || length <= 0) return;
  // As strncpy would: the copy is terminated only when the text is shorter than length.
  const std::size_t limit = static_cast<std::size_t>(length);
  const std::size_t textLength = tvr::common::BoundedLength(mLastErrorAdditionalDbgInfo, sizeof mLastErrorAdditionalDbgInfo);
  const std::size_t copied = textLength < limit ? textLength : limit;
  std::memcpy(pOutText, mLastErrorAdditionalDbgInfo, copied);
  if (copied < limit) std::memset(pOutText + copied, 0, limit - copied);
}

void CLink2Ram::SetChannelName(const char* pChannelName) {
  if (pChannelName == nullptr) return;
  // As strncpy would: a name of 80 characters or more fills the buffer without a terminator; readers
  // bound it with the buffer size.
  const std::size_t length = tvr::common::BoundedLength(pChannelName, sizeof mChannelName);
  std::memcpy(mChannelName, pChannelName, length);
  std::memset(mChannelName + length, 0, sizeof mChannelName - length);
}

void CLink2Ram::SetInterruptState(bool interruptState) { mInterruptState = interruptState; }

unsigned int CLink2Ram::GetMaxMessageSizeSupported() const { return mMaxMessageSizeSupported; }

unsigned int CLink2Ram::GetMsgHeaderVersion() const { return mMsgHeaderVersion; }

void CLink2Ram::SetRWTimeouts(unsigned int millisec) {
  tvr::protocol::TransactionLock lock(mExclusiveReadWrite);
  mRWTimeoutsMillisec = millisec;
  mSetRWTimeouts();
}

void CLink2Ram::SetMemorySpaceAddress(void* pMemBlockBeginAddr, unsigned int memBlockSize) {
  mpMemBlockBeginAddr = pMemBlockBeginAddr;
  mMemBlockSize = memBlockSize;
}

bool CLink2Ram::IsConnected() const { return mMLoopThreadParams.deviceIsConnected; }

void CLink2Ram::WriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                                    unsigned int* pNumCharsWritten) {
  unsigned int written = 0;
  tvr::protocol::TransactionLock lock(mExclusiveReadWrite);
  if (Engine(*this).BeginOperation("[CLink2Ram::WriteBufferToDevice] Write-Buffer operation not attempted", 0,
                      pBuffer != nullptr || numCharsToWrite == 0, 0)) {
    mWriteBufferToDevice(pBuffer, numCharsToWrite, &written);
  }
  if (pNumCharsWritten != nullptr) *pNumCharsWritten = written;
}

bool CLink2Ram::ReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead) {
  unsigned int received = 0;
  bool answer = false;
  tvr::protocol::TransactionLock lock(mExclusiveReadWrite);
  if (Engine(*this).BeginOperation("[CLink2Ram::ReadBufferFromDevice] Read-Buffer operation not attempted", 0,
                      pBuffer != nullptr || maxCharsToRead == 0, 0)) {
    answer = mReadBufferFromDevice(pBuffer, maxCharsToRead, &received);
  }
  if (pNumCharsRead != nullptr) *pNumCharsRead = received;
  return answer;
}

int CLink2Ram::CheckNProcess_MsgRequest() { return eFunctionNotImplemented; }

void CLink2Ram::AssertOnError(bool assertOnError) { mAssertOnError = assertOnError; }

void CLink2Ram::RegisterErrorCallback(t_ErrorCallback pErrorCallback) { mpErrorCallback = pErrorCallback; }

void CLink2Ram::RegisterConnectCallback(t_ConnectCallback pConnectCallback) {
  mMLoopThreadParams.pConnectCallback = pConnectCallback;
}

void CLink2Ram::CallConnectCallback() {
  if (mMLoopThreadParams.pConnectCallback != nullptr) {
    mMLoopThreadParams.pConnectCallback(this, mMLoopThreadParams.deviceIsConnected);
  }
}

void CLink2Ram::mConnect() {
  mMLoopThreadParams.deviceIsConnected = mDeviceIsOpen;
  CallConnectCallback();
}

void CLink2Ram::mDisConnect() {
  mMLoopThreadParams.deviceIsConnected = false;
  CallConnectCallback();
}

// ---- Write throttle ----

// Both run under the transaction lock, so the count follows the order in which operations reach the
// unit, whatever the threads that share the connection.
void CLink2Ram::mPrep2Read() { mWriteThrottleCounter = 0; }

void CLink2Ram::mPrep2Write(WORD moduleNum) {
  // The interrupt channel only carries arming writes; a write of an invalid module is never sent.
  if (mInterruptState || moduleNum > kHighestModule) return;
  const int consecutive = ++mWriteThrottleCounter;
  if (consecutive > LINK2RAM_WRITE_THROTTLE_LIMIT) {
    AddToLog("ConsecutiveWriteCounter = %d, hence Prep2Write is inserting a extra read (module %d, offset: 0x0000)",
             consecutive, moduleNum);
    Engine(*this).ThrottleRead(moduleNum);
    // The inserted read starts the count afresh, and the write that called for it is not counted: the
    // reads go before writes 11, 22, 33, ...
    mWriteThrottleCounter = 0;
  }
}

// ---- Memory access ----

void CLink2Ram::WriteByteToDpr(WORD moduleNum, WORD offset, BYTE value) {
  Engine(*this).WriteElements(kWriteByte, moduleNum, offset, &value, 1);
}

void CLink2Ram::WriteByteBufferToDpr(WORD moduleNum, WORD startOffset, const BYTE* pBytes, unsigned int numBytes) {
  Engine(*this).WriteElements(kWriteByteBuffer, moduleNum, startOffset, pBytes, numBytes);
}

void CLink2Ram::WriteWordToDpr(WORD moduleNum, WORD offset, WORD value) {
  Engine(*this).WriteElements(kWriteWord, moduleNum, offset, &value, 1);
}

void CLink2Ram::WriteWordBufferToDpr(WORD moduleNum, WORD startOffset, const WORD* pWords, unsigned int numWords) {
  Engine(*this).WriteElements(kWriteWordBuffer, moduleNum, startOffset, pWords, numWords);
}

BYTE CLink2Ram::ReadByteFromDpr(WORD moduleNum, WORD offset) {
  BYTE value = 0;
  return Engine(*this).ReadElements(kReadByte, moduleNum, offset, &value, 1, 0, nullptr) ? value : 0;
}

void CLink2Ram::ReadByteBufferFromDpr(WORD moduleNum, WORD startOffset, BYTE* pBytes, unsigned int numBytes) {
  Engine(*this).ReadElements(kReadByteBuffer, moduleNum, startOffset, pBytes, numBytes, 0, nullptr);
}

WORD CLink2Ram::ReadWordFromDpr(WORD moduleNum, WORD offset) {
  WORD value = 0;
  return Engine(*this).ReadElements(kReadWord, moduleNum, offset, &value, 1, 0, nullptr) ? value : 0;
}

void CLink2Ram::ReadWordBufferFromDpr(WORD moduleNum, WORD startOffset, WORD* pWords, unsigned int numWords,
                                      WORD cmdFlags) {
  if (!tvr::config::RWRoutinesTimed()) {
    Engine(*this).ReadElements(kReadWordBuffer, moduleNum, startOffset, pWords, numWords, cmdFlags, nullptr);
    return;
  }
  t_DebugTiming steps;
  InitDebugTimer(&steps);
  Engine(*this).ReadElements(kReadWordBuffer, moduleNum, startOffset, pWords, numWords, cmdFlags, &steps);
}

// ---- Interrupts ----

void CLink2Ram::Get_Module_Interrupt_Count(WORD moduleNum, unsigned int counterOffset, DWORD* pInterruptCount) {
  if (pInterruptCount == nullptr) {
    TransactionLock lock(mExclusiveReadWrite);
    Engine(*this).BeginOperation("[CLink2Ram::Get_Module_Interrupt_Count] Get-Interrupt-Count operation not attempted",
                    moduleNum, false, 0);
    return;
  }
  // The unit keeps the counter as four bytes, least significant first.
  std::array<BYTE, 4> counter{};
  ReadByteBufferFromDpr(moduleNum, static_cast<WORD>(counterOffset), counter.data(), 4);
  if (mLastError == 0) *pInterruptCount = tvr::protocol::LoadDwordLE(counter.data());
}

void CLink2Ram::Wait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                          unsigned int timeOutInMilliSeconds, int* pErrReturn) {
  if (pErrReturn == nullptr || moduleNum > kHighestModule) {
    mLastError = ekappluey;
    LogError("[CLink2Ram::Wait_For_Module_Interrupt] Wait-For-Interrupt operation not attempted", ekappluey);
    if (pErrReturn != nullptr) *pErrReturn = ekappluey;
    return;
  }
  mWait_For_Module_Interrupt(moduleNum, interruptEventReqOffset, timeOutInMilliSeconds, pErrReturn);
}

// ---- Diagnostics ----

void CLink2Ram::EnableErrorLog(const char* pLogFileName) {
  tvr::common::CopyText(mLogFileName, pLogFileName);
  if (mLogFileName[0] == '\0') return;
  mErrorLog.TurnOffInternalLog();
  // Enabling again moves the log to the new file instead of leaving the logger with a failed stream.
  mErrorLog.TurnOffLogToFile();
  mErrorLog.TurnOnLogToFile(mLogFileName);
  mErrorLog.AddToLog("Beginning Link2Ram Error Log...\n");
  mLoggerEnabled = true;
}

void CLink2Ram::AddToLog(const char* format, ...) {
  if (!mLoggerEnabled) return;
  va_list args;
  va_start(args, format);
  mErrorLog.vAddToLog(format, args);
  va_end(args);
}

// The texts are built in buffers of this call, not in buffers shared by the process, so two threads
// reporting at once (on any connections) never mix or overrun each other's texts.
void CLink2Ram::LogError(const char* pText, int status) {
  std::array<char, kStatusTextLength + 1> statusText{};
  std::array<char, kReportCapacity> report{};
  GetErrorString(status, kStatusTextLength, statusText.data());
  tvr::common::FormatText(std::span<char>(report).first(kReportLongest + 1), "%s: %s", pText ? pText : "",
                  statusText.data());
  if (mLoggerEnabled) tvr::diag::AddCommunicationLogEntry(report.data());  // a closed log drops it
  if (mpErrorCallback != nullptr) mpErrorCallback(report.data());
  if (mAssertOnError) {
    std::fprintf(stderr, "CLink2Ram::LogError: assertion failed, stopping on error: %s\n", report.data());
    std::abort();
  }
}

void CLink2Ram::HexDumpMem(const BYTE* pMemStart, unsigned int start, unsigned int count) {
  if (!mLoggerEnabled) return;
  if (pMemStart == nullptr) {
    AddToLog("HexDumpMem Error: pMemStart was set to NULL");
    return;
  }
  std::array<char, kDumpLineCapacity> line;
  const auto blankLine = [&line] {
    line.fill(' ');
    line.back() = '\0';
  };
  blankLine();
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t position = static_cast<std::uint64_t>(start) + i;
    const std::size_t column = static_cast<std::size_t>(position % kBytesPerDumpLine) * 3;
    const BYTE value = pMemStart[position];
    line[column] = kHexDigits[value >> 4];
    line[column + 1] = kHexDigits[value & 0xF];
    line[column + 2] = ' ';
    line[column + 3] = '\0';  // the line ends after the last byte written, as "%02X " would leave it
    if (position % kBytesPerDumpLine == kBytesPerDumpLine - 1 || i + 1 == count) {
      AddToLog("0x%04llX:  %s", static_cast<unsigned long long>(position & ~std::uint64_t{kBytesPerDumpLine - 1}),
               line.data());
      blankLine();
    }
  }
}

void CLink2Ram::HexByteString(const BYTE* pBytes, unsigned int count, char* pOutText, unsigned int outLength) {
  ::HexByteString(pBytes, count, pOutText, outLength);
}

void CLink2Ram::HexWordString(const WORD* pWords, unsigned int count, char* pOutText, unsigned int outLength) {
  ::HexWordString(pWords, count, pOutText, outLength);
}
