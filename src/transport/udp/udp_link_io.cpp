// CUdpLink2Ram: waiting for, sending and receiving datagrams. One datagram is one message.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "IniOptions.h"
#include "UdpLink2Ram.h"
#include "common/bounded_text.h"

namespace {

constexpr int kReceiveTries = 10;

bool StepsOn(const t_DebugTiming* pTimer) {
  return pTimer != nullptr && iniOptions.option_Debug_RWTiming_RWRoutines == 1;
}

bool LogBeforeRW() {
  return iniOptions.option_Debug_RWTiming_JustRWCalls == 1 && iniOptions.option_Debug_LogRWTBeforeMsg == 1;
}

// poll's time limit for a wait in milliseconds; waits that do not fit an int are cut to the longest
// one poll can express, and UDP_WAIT_WITHOUT_LIMIT means no limit.
int PollTimeLimit(unsigned int millisec) {
  if (millisec == UDP_WAIT_WITHOUT_LIMIT) return -1;
  return millisec > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(millisec);
}

}  // namespace

bool CUdpLink2Ram::mCanIRead(int timeOutMillisec) {
  // poll rather than select: the socket's descriptor number may lie beyond select's fixed set.
  pollfd watch{mSocketDescriptorSaR, POLLIN, 0};
  int ready;
  do {
    ready = poll(&watch, 1, PollTimeLimit(static_cast<unsigned int>(timeOutMillisec)));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    mLastError = eReadPacketTimeout;
    return false;
  }
  if (ready < 0 || mSocketDescriptorSaR < 0 || (watch.revents & POLLNVAL) != 0) {
    mLastError = eSocketReadError;
    LogError("[CUdpLink2Ram::mCanIRead] Call to select() indicates that the socket is NOT ready to perform a read operation",
             eSocketReadError);
    return false;
  }
  return true;
}

void CUdpLink2Ram::mTimeLine(const char* pFormat, unsigned int millisec, long count, const BYTE* pHeader) {
  if (iniOptions.option_Debug_RWTiming_JustRWCalls != 1 ||
      millisec < iniOptions.option_Debug_LogRWTimeThreshold_millisec)
    return;
  // The header text never reads past the bytes that were really moved.
  BYTE header[MESSAGE_HEADER_V1_SIZE] = {};
  if (pHeader != nullptr && count > 0)
    std::memcpy(header, pHeader, std::min<std::size_t>(sizeof header, static_cast<std::size_t>(count)));
  char headerText[64];
  HeaderString(header, headerText, sizeof headerText);
  TimeStampFPrint(pFormat, millisec, static_cast<int>(count), headerText);
}

void CUdpLink2Ram::mSendBytes(const BYTE* pBytes, unsigned int count, const char* pOperation,
                              unsigned int* pNumCharsWritten) {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  if (LogBeforeRW()) TimeStampFPrint("%s::sendto (about to write %d chars)", pOperation, static_cast<int>(count));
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
  char format[128];
  tvr::FormatText(format, "%s::sendto (sendto took %%u millisecs; it wrote %%d chars; the Kivo Header was: %%s)",
                  pOperation);
  mTimeLine(format, static_cast<unsigned int>(GetElapsedWinTime_MicroSec(&stopwatch) / 1000), sent, pBytes);
  if (static_cast<unsigned int>(sent) < count) {
    char text[128];
    tvr::FormatText(text, "[CUdpLink2Ram::mWriteMessageToDpr] Error: sendto() only sent %d/%d data bytes",
                    static_cast<int>(sent), static_cast<int>(count));
    mLastError = ePartialWrite;
    LogError(text, ePartialWrite);
  }
}

void CUdpLink2Ram::mWriteMessageToDpr(unsigned int numCharsToWrite) {
  mSendBytes(mWriteMessage, std::min<unsigned int>(numCharsToWrite, sizeof mWriteMessage), "mWriteMessageToDpr",
             nullptr);
}

void CUdpLink2Ram::mWriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                                        unsigned int* pNumCharsWritten) {
  if (pBuffer == nullptr) numCharsToWrite = 0;
  mSendBytes(pBuffer, numCharsToWrite, "mWriteBufferToDevice", pNumCharsWritten);
}

bool CUdpLink2Ram::mAdoptsSender() const { return m_RESPONDS_TO_SENDER && mDestIpAddr == 0; }

long CUdpLink2Ram::mReceiveInto(BYTE* pBuffer, unsigned int maxChars, int* pErrno, int* pTry) {
  long received = -1;
  *pErrno = 0;
  for (*pTry = 0; *pTry < kReceiveTries; ++*pTry) {
    errno = 0;
    if (mAdoptsSender()) {
      // Whoever answers becomes the unit: later requests go back to that sender.
      socklen_t size = sizeof mDestInfo;
      received = recvfrom(mSocketDescriptorSaR, pBuffer, maxChars, 0, reinterpret_cast<sockaddr*>(&mDestInfo), &size);
      if (received >= 0 && mDestUdpPort != 0) mDestInfo.sin_port = htons(mDestUdpPort);
    } else {
      sockaddr_in sender{};
      socklen_t size = sizeof sender;
      received = recvfrom(mSocketDescriptorSaR, pBuffer, maxChars, 0, reinterpret_cast<sockaddr*>(&sender), &size);
    }
    if (received >= 0) return received;
    *pErrno = errno;
    if (*pErrno != 0 && *pErrno != EINTR) return received;
  }
  return received;
}

void CUdpLink2Ram::mReadMessageFromDpr(unsigned int numCharsToRead) {
  mReadMessageFromDpr_Debug(numCharsToRead, nullptr);
}

void CUdpLink2Ram::mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) {
  const bool steps = StepsOn(pDebugTimer);
  if (steps) SnapshotDebugTimer(pDebugTimer, "mReadMessageFromDpr:1:Entered routine");
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  numCharsToRead = std::min<unsigned int>(numCharsToRead, sizeof mReadMessage);
  if (steps) {
    char step[128];
    tvr::FormatText(step, "mReadMessageFromDpr:2:About to check mCanIRead(with %u millisec timeout)",
                    mRWTimeoutsMillisec);
    SnapshotDebugTimer(pDebugTimer, step);
  }
  if (!mCanIRead(static_cast<int>(mRWTimeoutsMillisec))) {
    if (mLastError == eReadPacketTimeout)
      LogError("[CUdpLink2Ram::mReadMessageFromDpr] Call to mCanIRead() timed out waiting for a new packets",
               eReadPacketTimeout);
    else if (mLastError == eSocketReadError)
      LogError("[CUdpLink2Ram::mReadMessageFromDpr] Call to mCanIRead() failed with a socket error", eSocketReadError);
    return;
  }
  if (steps) SnapshotDebugTimer(pDebugTimer, "mReadMessageFromDpr:3:mCanIRead reports packet received; so lets call recvfrom");

  const bool adopting = mAdoptsSender();
  if (adopting) std::memset(mReadMessage, 0, sizeof mReadMessage);
  if (LogBeforeRW())
    TimeStampFPrint("mReadMessageFromDpr::recvfrom (about to read up to %d chars)", static_cast<int>(numCharsToRead));
  LARGE_INTEGER stopwatch;
  StartWinTimer(&stopwatch);
  int error = 0;
  int tries = 0;
  const long received = mReceiveInto(mReadMessage, numCharsToRead, &error, &tries);
  if (received < 0) {
    char text[200];
    if (error != 0)
      tvr::FormatText(text, "[CUdpLink2Ram::mReadMessageFromDpr] SOCKET_ERROR - Call to recvfrom() failed with WinSysError %u (%s)",
                      static_cast<unsigned int>(error), "");
    else
      tvr::FormatText(text, "[CUdpLink2Ram::mReadMessageFromDpr] SOCKET_ERROR - Call to recvfrom() failed with WinSysError %u (which indicates mysterious flurry activity)",
                      0u);
    mLastError = eReadSocketError;
    LogError(text, eReadSocketError);
    return;
  }
  mReadMsgHeader.ImportFromMsgHeader(mReadMessage);
  if (steps) {
    char step[96];
    tvr::FormatText(step, adopting ? "mReadMessageFromDpr:4a:recvfrom read %d bytes on retry # %d"
                                   : "mReadMessageFromDpr:4b:recvfrom read %d bytes on retry # %d",
                    static_cast<int>(received), tries);
    SnapshotDebugTimer(pDebugTimer, step);
  }
  mTimeLine(adopting ? "mReadMessageFromDpr::recvfrom (rcvfrom took %u millisecs; it read %d chars; the Kivo Header was: %s)"
                     : "mReadMessageFromDpr::recvfrom (recvfrom took %u millisecs; it read %d chars; the Kivo Header was: %s)",
            static_cast<unsigned int>(GetElapsedWinTime_MicroSec(&stopwatch) / 1000), received, mReadMessage);
  if (received == 0) {
    mLastError = eZeroBytePayloadPkt;
    LogError("[CUdpLink2Ram::mReadMessageFromDpr] Call to recvfrom() returned a zero-byte-payload packet",
             eZeroBytePayloadPkt);
    return;
  }
  // A datagram longer than asked for is cut to numCharsToRead by the receive and counts as a fit.
  if (static_cast<unsigned long>(received) < numCharsToRead) {
    mLastError = eReceivedFewerBytePkt;
    LogError("[CUdpLink2Ram::mReadMessageFromDpr] ", eReceivedFewerBytePkt);
  }
  if (steps) SnapshotDebugTimer(pDebugTimer, "mReadMessageFromDpr:5:passed all error checking");
}

bool CUdpLink2Ram::mReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead) {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  if (pNumCharsRead != nullptr) *pNumCharsRead = 0;
  if (pBuffer == nullptr) maxCharsToRead = 0;
  if (!mCanIRead(static_cast<int>(mRWTimeoutsMillisec))) return false;
  if (LogBeforeRW())
    TimeStampFPrint("mReadBufferFromDevice::recvfrom (about to read up to %d chars)", static_cast<int>(maxCharsToRead));
  LARGE_INTEGER stopwatch;
  StartWinTimer(&stopwatch);
  int error = 0;
  int tries = 0;
  const long received = mReceiveInto(pBuffer, maxCharsToRead, &error, &tries);
  if (received < 0) {
    mLastError = eReadSocketError;
    LogError("[CUdpLink2Ram::mReadBufferFromDevice] SOCKET_ERROR - Call to recvfrom() failed", eReadSocketError);
    return false;
  }
  mTimeLine("mReadBufferFromDevice::recvfrom (recvfrom took %u millisecs; it read %d chars; the Kivo Header was: %s)",
            static_cast<unsigned int>(GetElapsedWinTime_MicroSec(&stopwatch) / 1000), received, pBuffer);
  if (received == 0) {
    mLastError = eZeroBytePayloadPkt;
    LogError("[CUdpLink2Ram::mReadBufferFromDevice] Call to recvfrom() returned a zero-byte-payload packet",
             eZeroBytePayloadPkt);
    return false;
  }
  if (pNumCharsRead != nullptr) *pNumCharsRead = static_cast<unsigned int>(received);
  return true;
}

void CUdpLink2Ram::mDiscardStaleReplies() {
  BYTE sink[LINK2RAM_MESSAGE_BUFFER_SIZE];
  while (mSocketDescriptorSaR >= 0 && recv(mSocketDescriptorSaR, sink, sizeof sink, MSG_DONTWAIT) >= 0) {
  }
}

void CUdpLink2Ram::mSetRWTimeouts() {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
}
