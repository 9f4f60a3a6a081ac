// The transaction engine: every read or write of a module's dual-port memory as request messages,
// split to fit the transport, each read reply checked against its request and retried, long runs of
// writes throttled, and the whole operation held under the connection's lock.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "IniOptions.h"
#include "KivoTiming.h"
#include "Link2Ram.h"
#include "common/bounded_text.h"
#include "common/unit_facts.h"
#include "config/ini_options.h"
#include "protocol/reply_account.h"
#include "protocol/transaction_lock.h"
#include "protocol/wire_order.h"

using tvr::protocol::TransactionLock;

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

}  // namespace

// ---- Frame steps shared by every operation ----

bool CLink2Ram::mBeginOperation(const char* pNotAttemptedText, WORD moduleNum, bool argumentsValid,
                                unsigned int roomNeeded) {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  if (!IsReady()) {
    mLastError = eDevNotReady;
    LogError(pNotAttemptedText, eDevNotReady);
    return false;
  }
  // A module number above 7 would spill into the write and word bits of the command; a transport whose
  // message size leaves no room for the data could never finish. Neither is sent.
  if (moduleNum > kHighestModule || !argumentsValid || mMessageBodyCapacity() < roomNeeded) {
    mLastError = ekappluey;
    LogError(pNotAttemptedText, ekappluey);
    return false;
  }
  return true;
}

unsigned int CLink2Ram::mMessageBodyCapacity() const {
  const unsigned int limit = std::min<unsigned int>(mMaxMessageSizeSupported, LINK2RAM_MESSAGE_BUFFER_SIZE);
  const auto header = static_cast<unsigned int>(mWriteMsgHeader.GetMsgHeaderSize());
  return limit > header ? limit - header : 0;
}

WORD CLink2Ram::mCommandFor(WORD moduleNum, bool wordAccess, bool write) const {
  WORD command = moduleNum & MSGCMD_MODULE_MASK;
  if (wordAccess) command |= MSGCMD_WORD_ACCESS;
  if (write) command |= MSGCMD_WRITE;
  if (mInterruptState) command |= MSGCMD_INTERRUPT;
  return command;
}

unsigned int CLink2Ram::mBuildRequest(WORD command, WORD offset, WORD count) {
  mWriteMsgHeader.SetMsgHeaderDebug(0);  // reads add their tag when the connection uses tags
  mWriteMsgHeader.SetCmdWord(command);
  mWriteMsgHeader.SetOffsetAddress(offset);
  mWriteMsgHeader.SetNumDataElements(count);
  mWriteMsgHeader.ExportToMsgHeader(mWriteMessage);
  return static_cast<unsigned int>(mWriteMsgHeader.GetMsgHeaderSize());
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
    BYTE ignored = 0;
    static_cast<void>(mReadElements(kReadByte, moduleNum, 0, &ignored, 1, 0, nullptr, true));
    // The write about to go is the first of the next run, so no run ever exceeds the limit.
    mWriteThrottleCounter = 1;
  }
}

// ---- Request and reply ----

namespace {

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

// Two different tags: a unit that puts some fixed value of its own in the debug byte cannot pass both.
constexpr std::array<BYTE, 2> kProbeTags{0x5A, 0xC3};
// How often one probe is asked while its answers carry an earlier probe's tag.
constexpr int kProbeAsks = 3;

bool IsEarlierProbeTag(BYTE tag, std::size_t probe) {
  return std::find(kProbeTags.begin(), kProbeTags.begin() + static_cast<std::ptrdiff_t>(probe), tag) !=
         kProbeTags.begin() + static_cast<std::ptrdiff_t>(probe);
}

}  // namespace

void CLink2Ram::mOweReplies(unsigned int headerSize, unsigned int count) {
  if (count == 0) return;
  mpReplyAccount->Owe(mWriteMessage, headerSize, count,
                      ReplyClock::now() + std::chrono::milliseconds(OwedMillisec(mRWTimeoutsMillisec)));
}

// Before a request on a connection without tags: whatever is already waiting answers no request now
// outstanding, and a reply still owed to an earlier request with this very header would be taken for
// the answer to this one, so it is waited for (until its entry runs out) before the request goes.
void CLink2Ram::mSettleOwedReplies(unsigned int headerSize) {
  tvr::protocol::ReplyAccount& account = *mpReplyAccount;
  unsigned int received = 0;
  for (int i = 0; i < kMaxDrainedMessages && mTakeWaitingMessage(0, &received); ++i) {
    static_cast<void>(account.TakeIfOwed(mReadMessage, received, headerSize));
  }
  while (const auto until = account.OwedUntil(mWriteMessage, headerSize)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - ReplyClock::now()).count();
    if (left <= 0 || !mTakeWaitingMessage(static_cast<unsigned int>(left), &received)) break;
    if (account.TakeIfOwed(mReadMessage, received, headerSize)) {
      AddToLog("CLink2Ram: a late reply owed to an earlier request was discarded before the next request");
    }
  }
}

bool CLink2Ram::mExchangeForMatchingReply(const char* pOperationName, unsigned int replySize,
                                          t_DebugTiming* pSteps, bool ignoreTag) {
  const auto headerSize = static_cast<unsigned int>(mWriteMsgHeader.GetMsgHeaderSize());
  tvr::protocol::ReplyAccount& account = *mpReplyAccount;
  if (account.Tagged()) {
    // A reply to an earlier request differs from this one's in its tag; no need to clear the way.
    mWriteMsgHeader.SetMsgHeaderDebug(account.NextTag());
    mWriteMsgHeader.ExportToMsgHeader(mWriteMessage);
  } else {
    mSettleOwedReplies(headerSize);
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
    if (writeAttempts > 1) AddToLog("CLink2Ram::%s: Retry WRITE attempt #%d ", pOperationName, writeAttempts);
    readsAfterLastRequest = 0;
    mWriteMessageToDpr(headerSize);
    if (mLastError != 0) continue;
    ++requestsSent;

    int readAttempt = 0;
    while (readAttempt < LINK2RAM_READ_ATTEMPTS) {
      ++readAttempt;
      readsAfterLastRequest = readAttempt;
      if (readAttempt > 1) AddToLog("CLink2Ram::%s: Retry attempt #%d ", pOperationName, readAttempt);
      if (pSteps != nullptr) {
        mReadMessageFromDpr_Debug(replySize, pSteps);
      } else {
        mReadMessageFromDpr(replySize);
      }
      static_cast<void>(mReadMsgHeader.ImportFromMsgHeader(mReadMessage));
      if (TraceHeaders() && mLoggerEnabled) {
        std::array<char, kHeaderTextCapacity> sent{};
        std::array<char, kHeaderTextCapacity> received{};
        HeaderString(mWriteMessage, sent.data(), static_cast<unsigned int>(sent.size()));
        HeaderString(mReadMessage, received.data(), static_cast<unsigned int>(received.size()));
        AddToLog("CLink2Ram::%s: MsgHeader sent to the device was %s", pOperationName, sent.data());
        AddToLog("CLink2Ram::%s: MsgHeader received from the device was %s", pOperationName, received.data());
      }
      if (mLastError != 0) continue;  // nothing (usable) arrived: read again, do not resend yet

      // A reply owed to an earlier request is crossed off before anything else: with the same header as
      // this request it would otherwise pass for this one's answer.
      const bool owed = account.TakeIfOwed(mReadMessage, replySize, headerSize);
      if (!owed && std::memcmp(mReadMessage, mWriteMessage, compareSize) == 0) {
        matched = true;
        mLastError = 0;
        if (TraceHeaders() && mLoggerEnabled) {
          AddToLog("CLink2Ram::%s: ReplyMsgHeader MATCHED the RequestMsgHeader", pOperationName);
          AddToLog("\nCLink2Ram::%s Received message body is:", pOperationName);
          HexDumpMem(mpReadBytesMessageBody, 0, replySize - headerSize);
          AddToLog("%s", "");
        }
        break;
      }

      // A reply to some other request (a late answer to an earlier one, a stray datagram): thrown away.
      // It does not use up a read attempt, up to the bound that keeps a flood from holding us for ever.
      mLastError = eReadHeaderMismatch;
      if (owed) {
        AddToLog("CLink2Ram::%s: a late reply owed to an earlier request was discarded", pOperationName);
      } else {
        std::array<char, 64> mismatchText{};
        tvr::common::FormatText(mismatchText, "[CLink2Ram::%s]", pOperationName);
        LogError(mismatchText.data(), eReadHeaderMismatch);
      }
      if (discardedReplies < LINK2RAM_MAX_DISCARDED_REPLIES) {
        ++discardedReplies;
        readAttempt = 0;
      }
    }
  }
  // Every request that went out is answered by the unit unless the network lost it; one answer was
  // taken, the others may still come.
  mOweReplies(headerSize, matched ? requestsSent - 1 : requestsSent);
  if (!matched) {
    AddToLog("CLink2Ram::%s: Exiting after %d write attempts and %d read attempts to read", pOperationName,
             writeAttempts, readsAfterLastRequest);
  }
  return matched;
}

// Tags are used only with a unit that is seen to echo them: two reads of the communication-options
// register with two different tags in the debug byte. A unit that answers with another debug byte keeps
// the connection untagged. Runs under the transaction lock, right after the switch to version 1 headers;
// answers 0 with the connection's last error as the version read left it, or the status of a probe the
// unit did not answer.
int CLink2Ram::mProbeReplyTags() {
  const int lastError = mLastError;
  const WORD command = mCommandFor(KIVO_GLOBAL_REGISTER_MODULE, true, false);
  bool echoes = mWriteMsgHeader.GetMsgHeaderVer() == MESSAGE_HEADER_V1_VERSION;
  bool answered = true;
  for (std::size_t probe = 0; probe < kProbeTags.size() && echoes; ++probe) {
    // The probes differ only in their tag, so a copy of an earlier probe's reply (duplicated by the
    // network, or late) answers this one as well; with the earlier tag it would pass for a unit that
    // does not echo. Such an answer has the probe asked again; a unit that always answers with that
    // value is still found out once the asks run out.
    BYTE answer = 0;
    int asks = 0;
    do {
      const unsigned int headerSize = mBuildRequest(command, KIVO_COMM_OPTIONS_REG_OFFSET, 2);
      mWriteMsgHeader.SetMsgHeaderDebug(kProbeTags[probe]);
      mWriteMsgHeader.ExportToMsgHeader(mWriteMessage);
      answered = mExchangeForMatchingReply("ReadWordBufferFromDpr", headerSize + 4, nullptr, true);
      answer = mReadMsgHeader.GetMsgHeaderDebug();
    } while (answered && ++asks < kProbeAsks && IsEarlierProbeTag(answer, probe));
    echoes = answered && answer == kProbeTags[probe];
  }
  mWriteMsgHeader.SetMsgHeaderDebug(0);
  mpReplyAccount->SetTagged(echoes);
  if (!answered) {
    // Silence says nothing of the echo; going on untagged would leave the connection open to the
    // duplicated replies the tags are there to catch.
    AddToLog("CLink2Ram: the unit did not answer the reply-tag probe");
    return mLastError != 0 ? mLastError : ekappluey;
  }
  AddToLog(echoes ? "CLink2Ram: the unit echoes the header's debug byte; requests carry a reply tag"
                  : "CLink2Ram: the unit does not echo the header's debug byte; requests carry no reply tag");
  mLastError = lastError;
  return 0;
}

// ---- Writes ----

void CLink2Ram::mWriteElements(int operation, WORD moduleNum, WORD startOffset, const void* pElements,
                               unsigned int count) {
  const OperationTexts& op = kOperations[operation];
  const bool timed = tvr::config::RWRoutinesTimed();
  LARGE_INTEGER stopwatch{};
  if (timed) StartWinTimer(&stopwatch);

  TransactionLock lock(mExclusiveReadWrite);
  mPrep2Write(moduleNum);
  if (!mBeginOperation(op.notAttempted, moduleNum, pElements != nullptr || count == 0,
                       count == 0 ? 0 : op.elementSize)) {
    return;
  }

  const unsigned int perMessage = mMessageBodyCapacity() / op.elementSize;
  const WORD command = mCommandFor(moduleNum, op.elementSize == 2, true);
  WORD offset = startOffset;
  unsigned int done = 0;
  unsigned int lastSize = 0;
  while (done < count) {
    const unsigned int n = std::min(perMessage, count - done);
    const unsigned int headerSize = mBuildRequest(command, offset, static_cast<WORD>(n));
    if (op.elementSize == 2) {
      tvr::protocol::StoreWordsLE(mpWriteBytesMessageBody, static_cast<const WORD*>(pElements) + done, n);
    } else {
      std::memcpy(mpWriteBytesMessageBody, static_cast<const BYTE*>(pElements) + done, n);
    }
    lastSize = headerSize + n * op.elementSize;
    mWriteMessageToDpr(lastSize);
    if (mLastError != 0) break;  // what was sent stays written; the rest is not sent
    offset = static_cast<WORD>(offset + n * op.elementSize);
    done += n;
  }

  const bool succeeded = mLastError == 0;
  LastMessage last;
  if (timed) last.Capture(mWriteMessage, lastSize);
  lock.Release();
  if (timed && (op.single || succeeded)) WriteTimingLine(op, "wrote", &stopwatch, last);
}

void CLink2Ram::WriteByteToDpr(WORD moduleNum, WORD offset, BYTE value) {
  mWriteElements(kWriteByte, moduleNum, offset, &value, 1);
}

void CLink2Ram::WriteByteBufferToDpr(WORD moduleNum, WORD startOffset, const BYTE* pBytes, unsigned int numBytes) {
  mWriteElements(kWriteByteBuffer, moduleNum, startOffset, pBytes, numBytes);
}

void CLink2Ram::WriteWordToDpr(WORD moduleNum, WORD offset, WORD value) {
  mWriteElements(kWriteWord, moduleNum, offset, &value, 1);
}

void CLink2Ram::WriteWordBufferToDpr(WORD moduleNum, WORD startOffset, const WORD* pWords, unsigned int numWords) {
  mWriteElements(kWriteWordBuffer, moduleNum, startOffset, pWords, numWords);
}

// ---- Reads ----

bool CLink2Ram::mReadElements(int operation, WORD moduleNum, WORD startOffset, void* pElements,
                              unsigned int count, WORD cmdFlags, t_DebugTiming* pSteps, bool lockHeld) {
  const OperationTexts& op = kOperations[operation];
  const bool timed = tvr::config::RWRoutinesTimed() && pSteps == nullptr;
  LARGE_INTEGER stopwatch{};
  if (timed) StartWinTimer(&stopwatch);

  Snapshot(pSteps, "ReadWordBufferFromDpr:1:Prep2Read");
  TransactionLock lock(mExclusiveReadWrite, lockHeld);
  mPrep2Read();
  Snapshot(pSteps, "ReadWordBufferFromDpr:2:Exclusive RW Lock");
  // Only the end-of-message clear may be added: any other bit would change what the request does.
  const bool flagsValid = (cmdFlags & ~static_cast<WORD>(MSGCMD_CLEAR_EOM)) == 0;
  if (!mBeginOperation(op.notAttempted, moduleNum, (pElements != nullptr || count == 0) && flagsValid,
                       count == 0 ? 0 : op.elementSize)) {
    return false;
  }

  const unsigned int perMessage = mMessageBodyCapacity() / op.elementSize;
  const WORD command = mCommandFor(moduleNum, op.elementSize == 2, false) | cmdFlags;
  WORD offset = startOffset;
  unsigned int done = 0;
  unsigned int lastReplySize = 0;
  Snapshot(pSteps, "ReadWordBufferFromDpr:3:Setup before main loop");
  while (done < count) {
    const unsigned int n = std::min(perMessage, count - done);
    const unsigned int headerSize = mBuildRequest(command, offset, static_cast<WORD>(n));
    const unsigned int replySize = headerSize + n * op.elementSize;
    if (!mExchangeForMatchingReply(op.name, replySize, pSteps)) break;  // later chunks are not read
    Snapshot(pSteps, "ReadWordBufferFromDpr:6:Verification of Kivo-message header");
    if (op.elementSize == 2) {
      tvr::protocol::LoadWordsLE(static_cast<WORD*>(pElements) + done, mpReadBytesMessageBody, n);
    } else {
      std::memcpy(static_cast<BYTE*>(pElements) + done, mpReadBytesMessageBody, n);
    }
    Snapshot(pSteps, "ReadWordBufferFromDpr:7:Kivo-data copy");
    lastReplySize = replySize;
    offset = static_cast<WORD>(offset + n * op.elementSize);
    done += n;
  }

  const bool succeeded = mLastError == 0;
  LastMessage last;
  if (timed || pSteps != nullptr) last.Capture(mReadMessage, lastReplySize);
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

BYTE CLink2Ram::ReadByteFromDpr(WORD moduleNum, WORD offset) {
  BYTE value = 0;
  return mReadElements(kReadByte, moduleNum, offset, &value, 1, 0, nullptr) ? value : 0;
}

void CLink2Ram::ReadByteBufferFromDpr(WORD moduleNum, WORD startOffset, BYTE* pBytes, unsigned int numBytes) {
  mReadElements(kReadByteBuffer, moduleNum, startOffset, pBytes, numBytes, 0, nullptr);
}

WORD CLink2Ram::ReadWordFromDpr(WORD moduleNum, WORD offset) {
  WORD value = 0;
  return mReadElements(kReadWord, moduleNum, offset, &value, 1, 0, nullptr) ? value : 0;
}

void CLink2Ram::ReadWordBufferFromDpr(WORD moduleNum, WORD startOffset, WORD* pWords, unsigned int numWords,
                                      WORD cmdFlags) {
  if (!tvr::config::RWRoutinesTimed()) {
    mReadElements(kReadWordBuffer, moduleNum, startOffset, pWords, numWords, cmdFlags, nullptr);
    return;
  }
  t_DebugTiming steps;
  InitDebugTimer(&steps);
  mReadElements(kReadWordBuffer, moduleNum, startOffset, pWords, numWords, cmdFlags, &steps);
}

// ---- Interrupts ----

void CLink2Ram::Get_Module_Interrupt_Count(WORD moduleNum, unsigned int counterOffset, DWORD* pInterruptCount) {
  if (pInterruptCount == nullptr) {
    TransactionLock lock(mExclusiveReadWrite);
    mBeginOperation("[CLink2Ram::Get_Module_Interrupt_Count] Get-Interrupt-Count operation not attempted",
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
