// CUdpLink2Ram: waiting for, sending and receiving datagrams. One datagram is one message.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "IniOptions.h"
#include "UdpLink2Ram.h"
#include "common/bounded_text.h"
#include "config/ini_options.h"

namespace tvr::transport::udp {
namespace {

// Upper bound on recvfrom calls in mReceiveInto; only a failure with errno EINTR or errno still 0
// leads to another call, so a run of interrupted calls ends after this many.
constexpr int kReceiveTries = 10;

// poll's time limit for a wait in milliseconds; waits that do not fit an int are cut to the longest
// one poll can express, and UDP_WAIT_WITHOUT_LIMIT means no limit.
int PollTimeLimit(unsigned int millisec) {
  // poll reads -1 as waiting without end. For example 3000000000 is above INT_MAX (2147483647) and
  // becomes INT_MAX, about 24.8 days. A negative timeOutMillisec cast to unsigned becomes a large
  // value, so it is either the no-limit value or is cut to INT_MAX.
  if (millisec == UDP_WAIT_WITHOUT_LIMIT) return -1;
  return millisec > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(millisec);
}

}  // namespace
}  // namespace tvr::transport::udp

using namespace tvr::transport::udp;

// Waits for the socket to become readable. It answers true when poll reports the descriptor ready,
// false after setting mLastError to eReadPacketTimeout on timeout or eSocketReadError on failure.
bool CUdpLink2Ram::mCanIRead(int timeOutMillisec) {
  // poll rather than select: the socket's descriptor number may lie beyond select's fixed set.
  pollfd watch{mSocketDescriptorSaR, POLLIN, 0};
  int ready;
  // A signal interrupting poll is not a failure, so the wait restarts; each restart begins the
  // full time limit again, so interrupts can stretch the total wait.
  do {
    ready = poll(&watch, 1, PollTimeLimit(static_cast<unsigned int>(timeOutMillisec)));
  } while (ready < 0 && errno == EINTR);
  // poll returns 0 only when the time limit passed with nothing to read.
  if (ready == 0) {
    mLastError = eReadPacketTimeout;
    return false;
  }
  // A closed or invalid descriptor makes poll report ready with POLLNVAL, so it must be caught
  // here. Other events such as POLLERR still answer true and leave the error for recvfrom to
  // report.
  if (ready < 0 || mSocketDescriptorSaR < 0 || (watch.revents & POLLNVAL) != 0) {
    mLastError = eSocketReadError;
    LogError("[CUdpLink2Ram::mCanIRead] Call to select() indicates that the socket is NOT ready to perform a read operation",
             eSocketReadError);
    return false;
  }
  return true;
}

// Logs one timing line only when timing is on and the call took at least the configured threshold
// in milliseconds.
void CUdpLink2Ram::mTimeLine(const char* pFormat, unsigned int millisec, long count, const BYTE* pHeader) {
  if (!tvr::config::RWCallsTimed() || millisec < iniOptions.option_Debug_LogRWTimeThreshold_millisec)
    return;
  // The header text never reads past the bytes that were really moved.
  BYTE header[MESSAGE_HEADER_V1_SIZE] = {};
  // The zero-filled copy pads short transfers. A count of 3 copies three header bytes and leaves
  // the rest zero; a count of 0 or less formats an all-zero header.
  if (pHeader != nullptr && count > 0)
    std::memcpy(header, pHeader, std::min<std::size_t>(sizeof header, static_cast<std::size_t>(count)));
  char headerText[64];
  HeaderString(header, headerText, sizeof headerText);
  TimeStampFPrint(pFormat, millisec, static_cast<int>(count), headerText);
}

// One sendto sends the whole span as a single datagram to mDestInfo. MSG_NOSIGNAL stops a failed
// send from raising SIGPIPE. On failure *pNumCharsWritten is left untouched; on a short send the
// count is still reported before ePartialWrite is set.
void CUdpLink2Ram::mSendBytes(const BYTE* pBytes, unsigned int count, const char* pOperation,
                              unsigned int* pNumCharsWritten) {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  if (tvr::config::LogBeforeRWCall()) TimeStampFPrint("%s::sendto (about to write %d chars)", pOperation, static_cast<int>(count));
  LARGE_INTEGER stopwatch;
  StartWinTimer(&stopwatch);
  const ssize_t sent = sendto(mSocketDescriptorSaR, pBytes, count, MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&mDestInfo), sizeof mDestInfo);
  if (sent < 0) {
    mLastError = eWriteSocketError;
    LogError("[CUdpLink2Ram::mWriteMessageToDpr] SOCKET_ERROR - call to sendto() failed ", eWriteSocketError);
    return;
  }
  if (pNumCharsWritten != nullptr) *pNumCharsWritten = static_cast<unsigned int>(sent);
  if (tvr::config::RWCallsTimed()) {
    char format[128];
    // The doubled percent signs survive this pass as %u, %d and %s, so only the operation name is
    // filled in now and mTimeLine fills the rest.
    tvr::common::FormatText(format, "%s::sendto (sendto took %%u millisecs; it wrote %%d chars; the Kivo Header was: %%s)",
                    pOperation);
    // Microseconds divided by 1000 truncate, so 2500 µs is logged as 2 ms.
    mTimeLine(format, static_cast<unsigned int>(GetElapsedWinTime_MicroSec(&stopwatch) / 1000), sent, pBytes);
  }
  if (static_cast<unsigned int>(sent) < count) {
    char text[128];
    tvr::common::FormatText(text, "[CUdpLink2Ram::mWriteMessageToDpr] Error: sendto() only sent %d/%d data bytes",
                    static_cast<int>(sent), static_cast<int>(count));
    mLastError = ePartialWrite;
    LogError(text, ePartialWrite);
  }
}

// Never sends more than mWriteMessage holds; a larger request sends the whole buffer and no more.
void CUdpLink2Ram::mWriteMessageToDpr(unsigned int numCharsToWrite) {
  mSendBytes(mWriteMessage, std::min<unsigned int>(numCharsToWrite, sizeof mWriteMessage), "mWriteMessageToDpr",
             nullptr);
}

void CUdpLink2Ram::mWriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                                        unsigned int* pNumCharsWritten) {
  // A null buffer becomes a zero-length send rather than a read through null.
  if (pBuffer == nullptr) numCharsToWrite = 0;
  mSendBytes(pBuffer, numCharsToWrite, "mWriteBufferToDevice", pNumCharsWritten);
}

// The sender of a reply is adopted only when responding to the sender is enabled and no fixed
// destination address was given (address 0).
bool CUdpLink2Ram::mAdoptsSender() const { return m_RESPONDS_TO_SENDER && mDestIpAddr == 0; }

// Calls recvfrom up to kReceiveTries times. It returns on the first success or the first failure
// with a real errno. On return *pErrno holds the last errno and *pTry the number of calls made
// before the success, or 10 if none succeeded.
long CUdpLink2Ram::mReceiveInto(BYTE* pBuffer, unsigned int maxChars, bool adopt, int flags, int* pErrno,
                                int* pTry) {
  long received = -1;
  *pErrno = 0;
  for (*pTry = 0; *pTry < kReceiveTries; ++*pTry) {
    errno = 0;
    sockaddr_in sender{};
    // recvfrom rewrites the address length, so it is reset before every try.
    socklen_t size = sizeof sender;
    // Whoever answers becomes the unit: later requests go back to that sender.
    sockaddr_in* from = adopt ? &mDestInfo : &sender;
    received = recvfrom(mSocketDescriptorSaR, pBuffer, maxChars, flags, reinterpret_cast<sockaddr*>(from), &size);
    if (received >= 0) {
      // When adopting, a configured destination port replaces the port the reply came from, so
      // later sends still reach that port.
      if (adopt && mDestUdpPort != 0) mDestInfo.sin_port = htons(mDestUdpPort);
      return received;
    }
    *pErrno = errno;
    // A failure that leaves errno at 0 is retried like EINTR.
    if (*pErrno != 0 && *pErrno != EINTR) return received;
  }
  return received;
}

namespace tvr::transport::udp {
namespace {

// How each kind of receive reports itself. A stale message (one taken between transactions to be
// thrown away) is received quietly: no status and nothing logged but a broken socket, and its sender
// never becomes the unit.
struct ReceiveTraits {
  // Name of the operation, put into the log and timing texts.
  const char* operation;
  bool message;  // a message into mReadMessage: logs waits that fail, checks its size, parses its header
  // Set only for the stale-message kind.
  bool quiet;
};
// Indexed directly by the eReceiveKind value, so the entries must stay in the order of that enum's
// values.
constexpr std::array<ReceiveTraits, 3> kReceiveTraits{{
    {"mReadMessageFromDpr", true, false},
    {"mReadBufferFromDevice", false, false},
    {"mTakeWaitingMessage", false, true},
}};

}  // namespace
}  // namespace tvr::transport::udp

// The one receive path: wait for a datagram, receive it, time it, and judge it. Answers the bytes
// received, or -1 with the failure in mLastError (a quiet receive leaves mLastError as it was).
long CUdpLink2Ram::mReceiveMessage(BYTE* pBuffer, unsigned int maxChars, unsigned int waitMillisec,
                                   eReceiveKind which, t_DebugTiming* pDebugTimer) {
  const ReceiveTraits& kind = kReceiveTraits[which];
  const bool steps = !kind.quiet && tvr::config::StepsOn(pDebugTimer);
  // Saved so that a quiet receive can put mLastError back however its wait or receive ends.
  const int errorBefore = mLastError;
  if (kind.quiet) {
    // With no time to wait, the non-blocking receive alone tells whether anything is waiting: one system
    // call before each untagged request.
    if (waitMillisec != 0 && !mCanIRead(static_cast<int>(waitMillisec))) {
      mLastError = errorBefore;
      return -1;
    }
    int error = 0;
    int tries = 0;
    // adopt is false, so a stale datagram's sender never replaces mDestInfo.
    const long received = mReceiveInto(pBuffer, maxChars, false, MSG_DONTWAIT, &error, &tries);
    mLastError = errorBefore;
    return received;
  }

  if (steps) {
    char step[128];
    tvr::common::FormatText(step, "mReadMessageFromDpr:2:About to check mCanIRead(with %u millisec timeout)", waitMillisec);
    SnapshotDebugTimer(pDebugTimer, step);
  }
  // mCanIRead has already set mLastError. Only the message kind adds a log line, so a buffer
  // receive that times out returns -1 silently.
  if (!mCanIRead(static_cast<int>(waitMillisec))) {
    if (kind.message && mLastError == eReadPacketTimeout)
      LogError("[CUdpLink2Ram::mReadMessageFromDpr] Call to mCanIRead() timed out waiting for a new packets",
               eReadPacketTimeout);
    else if (kind.message && mLastError == eSocketReadError)
      LogError("[CUdpLink2Ram::mReadMessageFromDpr] Call to mCanIRead() failed with a socket error", eSocketReadError);
    return -1;
  }
  if (steps) SnapshotDebugTimer(pDebugTimer, "mReadMessageFromDpr:3:mCanIRead reports packet received; so lets call recvfrom");

  const bool adopting = mAdoptsSender();
  // Zeroing first means bytes past a short datagram read as zero instead of keeping the previous
  // message.
  if (adopting && kind.message) std::memset(mReadMessage, 0, sizeof mReadMessage);
  if (tvr::config::LogBeforeRWCall())
    TimeStampFPrint("%s::recvfrom (about to read up to %d chars)", kind.operation, static_cast<int>(maxChars));
  LARGE_INTEGER stopwatch;
  StartWinTimer(&stopwatch);
  int error = 0;
  int tries = 0;
  // flags 0 blocks, but poll has just reported a datagram waiting.
  const long received = mReceiveInto(pBuffer, maxChars, adopting, 0, &error, &tries);
  if (received < 0) {
    char text[200];
    if (!kind.message)
      tvr::common::FormatText(text, "[CUdpLink2Ram::%s] SOCKET_ERROR - Call to recvfrom() failed", kind.operation);
    else if (error != 0)
      tvr::common::FormatText(text, "[CUdpLink2Ram::mReadMessageFromDpr] SOCKET_ERROR - Call to recvfrom() failed with WinSysError %u (%s)",
                      static_cast<unsigned int>(error), "");
    else
      tvr::common::FormatText(text, "[CUdpLink2Ram::mReadMessageFromDpr] SOCKET_ERROR - Call to recvfrom() failed with WinSysError %u (which indicates mysterious flurry activity)",
                      0u);
    mLastError = eReadSocketError;
    LogError(text, eReadSocketError);
    return -1;
  }
  // The header is parsed even from a short datagram.
  if (kind.message) mReadMsgHeader.ImportFromMsgHeader(mReadMessage);
  if (steps) {
    char step[96];
    tvr::common::FormatText(step, adopting ? "mReadMessageFromDpr:4a:recvfrom read %d bytes on retry # %d"
                                   : "mReadMessageFromDpr:4b:recvfrom read %d bytes on retry # %d",
                    static_cast<int>(received), tries);
    SnapshotDebugTimer(pDebugTimer, step);
  }
  if (tvr::config::RWCallsTimed()) {
    char format[160];
    tvr::common::FormatText(format, "%s::recvfrom (%s took %%u millisecs; it read %%d chars; the Kivo Header was: %%s)",
                    kind.operation, adopting && kind.message ? "rcvfrom" : "recvfrom");
    mTimeLine(format, static_cast<unsigned int>(GetElapsedWinTime_MicroSec(&stopwatch) / 1000), received, pBuffer);
  }
  // An empty datagram counts as a failure for every non-quiet kind, so callers never receive a
  // count of 0 from this path.
  if (received == 0) {
    char text[160];
    tvr::common::FormatText(text, "[CUdpLink2Ram::%s] Call to recvfrom() returned a zero-byte-payload packet", kind.operation);
    mLastError = eZeroBytePayloadPkt;
    LogError(text, eZeroBytePayloadPkt);
    return -1;
  }
  // A datagram longer than asked for is cut to maxChars by the receive and counts as a fit.
  if (kind.message && static_cast<unsigned long>(received) < maxChars) {
    mLastError = eReceivedFewerBytePkt;
    LogError("[CUdpLink2Ram::mReadMessageFromDpr] ", eReceivedFewerBytePkt);
  }
  if (steps) SnapshotDebugTimer(pDebugTimer, "mReadMessageFromDpr:5:passed all error checking");
  return received;
}

void CUdpLink2Ram::mReadMessageFromDpr(unsigned int numCharsToRead) {
  // Same as the debug form with no step timer, so no step snapshots are taken.
  mReadMessageFromDpr_Debug(numCharsToRead, nullptr);
}

void CUdpLink2Ram::mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) {
  if (tvr::config::StepsOn(pDebugTimer)) SnapshotDebugTimer(pDebugTimer, "mReadMessageFromDpr:1:Entered routine");
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  // Clamped so the receive never writes past mReadMessage.
  numCharsToRead = std::min<unsigned int>(numCharsToRead, sizeof mReadMessage);
  // The count is dropped; callers read the outcome from mLastError, mReadMessage and
  // mReadMsgHeader.
  static_cast<void>(mReceiveMessage(mReadMessage, numCharsToRead, mRWTimeoutsMillisec, enMessageReceive, pDebugTimer));
}

// Answers true only for a positive count. A null buffer receives with a limit of 0 instead of
// writing through null.
bool CUdpLink2Ram::mReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead) {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  if (pNumCharsRead != nullptr) *pNumCharsRead = 0;
  if (pBuffer == nullptr) maxCharsToRead = 0;
  const long received = mReceiveMessage(pBuffer, maxCharsToRead, mRWTimeoutsMillisec, enBufferReceive, nullptr);
  if (received <= 0) return false;
  if (pNumCharsRead != nullptr) *pNumCharsRead = static_cast<unsigned int>(received);
  return true;
}

// Takes one leftover datagram into mReadMessage, waiting up to waitMillisec. It leaves mLastError
// unchanged, and answers true even for an empty datagram, since only a negative count is a
// failure.
bool CUdpLink2Ram::mTakeWaitingMessage(unsigned int waitMillisec, unsigned int* pNumCharsRead) {
  if (pNumCharsRead != nullptr) *pNumCharsRead = 0;
  // No socket means nothing can be waiting.
  if (mSocketDescriptorSaR < 0) return false;
  const long received = mReceiveMessage(mReadMessage, sizeof mReadMessage, waitMillisec, enStaleReceive, nullptr);
  if (received < 0) return false;
  if (pNumCharsRead != nullptr) *pNumCharsRead = static_cast<unsigned int>(received);
  return true;
}

// Only clears the last error. The wait limit itself is read from mRWTimeoutsMillisec on each
// receive.
void CUdpLink2Ram::mSetRWTimeouts() {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
}
