// CUdpLink2Ram, the UDP transport: one datagram per message to the unit's data port. Construction and
// the probe of the unit, open and close of the socket and the address texts; waiting for, sending and
// receiving datagrams; the interrupt wait of the interrupt connection.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "IniOptions.h"
#include "UdpLink2Ram.h"
#include "common/bounded_text.h"
#include "common/dotted_quad.h"
#include "config/ini_options.h"
#include "protocol/interrupt_wait_stop.h"
#include "transport/header_version_log.h"

// CUdpLink2Ram: construction, the probe of the unit, open and close of the socket, address texts.

namespace tvr::transport::udp {
namespace {
constexpr unsigned int kMarkerPort = 0x9911;
}  // namespace
}  // namespace tvr::transport::udp

using namespace tvr::transport::udp;

CUdpLink2Ram::CUdpLink2Ram() {
  mInitMembers(0, 0, 0, 0);
  mConstructPart2();
}

CUdpLink2Ram::CUdpLink2Ram(DWORD destIpAddr, WORD destUdpPort, DWORD myIpAddr, WORD myUdpPort) {
  mInitMembers(destIpAddr, destUdpPort, myIpAddr, myUdpPort);
  mConstructPart2();
}

CUdpLink2Ram::CUdpLink2Ram(const char* pDestIpAddr, WORD destUdpPort, const char* pMyIpAddr, WORD myUdpPort) {
  DWORD destIpAddr = 0;
  DWORD myIpAddr = 0;
  IP_Str2UI(pDestIpAddr, &destIpAddr);
  IP_Str2UI(pMyIpAddr, &myIpAddr);
  mInitMembers(destIpAddr, destUdpPort, myIpAddr, myUdpPort);
  mConstructPart2();
}

CUdpLink2Ram::~CUdpLink2Ram() { mCloseDerived(); }

void CUdpLink2Ram::mInitMembers(DWORD destIpAddr, WORD destUdpPort, DWORD myIpAddr, WORD myUdpPort) {
  mMyIpAddr = myIpAddr;
  mMyUdpPort = myUdpPort;
  mDestIpAddr = destIpAddr;
  mDestUdpPort = destUdpPort;
  mSocketDescriptorSaR = -1;
  mSocketDescriptorMarker = -1;
  std::memset(&mMarkerInfo, 0, sizeof mMarkerInfo);
  std::memset(&mMyInfo, 0, sizeof mMyInfo);
  std::memset(&mDestInfo, 0, sizeof mDestInfo);
  mMarkerInfo_Size = mMyInfo_Size = mDestInfo_Size = sizeof(sockaddr_in);
  mMarkerUdpPort = kMarkerPort;
  mMarkerSequenceNum = 1;
  std::memset(mMarkerText, 0, sizeof mMarkerText);
  m_RESPONDS_TO_SENDER = true;
}

void CUdpLink2Ram::mConstructPart2() {
  mHardwareBufferSize = mMaxMessageSizeSupported = UDP_MAX_MESSAGE_SIZE;
  mMarkerInfo_Size = mMyInfo_Size = mDestInfo_Size = sizeof(sockaddr_in);
  if (mLastError == 0) mOpen();
  if (mLastError == 0 && mDestIpAddr != 0) {
    // The unit must answer one read of byte 0 of module 0 before the connection counts.
    mMLoopThreadParams.deviceIsConnected = true;
    ReadByteFromDpr(0, 0);
    mMLoopThreadParams.deviceIsConnected = false;
    if (mLastError != 0) {
      mLastError = eConnectFailed;
      LogError("[CUdpLink2Ram::mConstructPart2] Error reading from the Kivo Board; hence the connection attempt failed",
               eConnectFailed);
    }
  }
  if (mLastError != 0) return;
  mMLoopThreadParams.deviceIsConnected = true;
  tvr::transport::LogHeaderVersionChoice(*this, "CUdpLink2Ram", mSetMessageHeaderVersionFromDataDevice());
}

void CUdpLink2Ram::mOpen() {
  mSocketDescriptorSaR = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (mSocketDescriptorSaR < 0) {
    mSocketDescriptorSaR = -1;
    mLastError = eOpenInvalidSocket;
    LogError("[CUdpLink2Ram::mOpen] INVALID_SOCKET - call to socket() failed ", eOpenInvalidSocket);
    return;
  }
  mMyInfo.sin_family = AF_INET;
  mMyInfo.sin_port = htons(mMyUdpPort);
  mMyInfo.sin_addr.s_addr = htonl(mMyIpAddr);
  if (bind(mSocketDescriptorSaR, reinterpret_cast<const sockaddr*>(&mMyInfo), sizeof mMyInfo) != 0) {
    const int error = errno;
    char text[160];
    tvr::common::FormatText(text, "[CUdpLink2Ram::mOpen] INVALID_SOCKET - call to bind() failed with WinSysError %u (%s)",
                    static_cast<unsigned int>(error), "");
    mLastError = eBindInvalidSocket;
    LogError(text, eBindInvalidSocket);
    mCloseConnections();
    return;
  }
  if (mMyUdpPort == 0) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (getsockname(mSocketDescriptorSaR, reinterpret_cast<sockaddr*>(&bound), &size) == 0) {
      mMyUdpPort = ntohs(bound.sin_port);
    } else {
      perror("getsockname");
    }
  }
  mDestInfo.sin_family = AF_INET;
  mDestInfo.sin_port = htons(mDestUdpPort);
  mDestInfo.sin_addr.s_addr = htonl(mDestIpAddr);
  mDeviceIsOpen = true;
}

void CUdpLink2Ram::mCloseDerived() {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  mCloseConnections();
  mDeviceIsOpen = false;
  mMLoopThreadParams.deviceIsConnected = false;
}

void CUdpLink2Ram::mCloseConnections() {
  if (mSocketDescriptorSaR < 0) return;
  const int descriptor = mSocketDescriptorSaR;
  mSocketDescriptorSaR = -1;  // never closed twice, whatever close answers
  if (close(descriptor) != 0) {
    mLastError = eCloseInvalidSocket;
    LogError("[CUdpLink2Ram::mClose] INVALID_SOCKET - call to close() failed ", eCloseInvalidSocket);
  }
}

WORD CUdpLink2Ram::GetMyUdpRcvPort() const { return mMyUdpPort; }

void CUdpLink2Ram::IP_UI2Str(DWORD ipAddr, int outLength, char* pOutText) {
  if (pOutText == nullptr || outLength <= 0) return;
  tvr::common::FormatText({pOutText, static_cast<std::size_t>(outLength)}, "%u.%u.%u.%u", (ipAddr >> 24) & 0xFFu,
                  (ipAddr >> 16) & 0xFFu, (ipAddr >> 8) & 0xFFu, ipAddr & 0xFFu);
}

void CUdpLink2Ram::IP_Str2UI(const char* pText, DWORD* pIpAddr) {
  if (pIpAddr != nullptr) *pIpAddr = tvr::common::ParseDottedQuad(pText);
}

// CUdpLink2Ram: waiting for, sending and receiving datagrams. One datagram is one message.

namespace tvr::transport::udp {
namespace {

constexpr int kReceiveTries = 10;

// poll's time limit for a wait in milliseconds; waits that do not fit an int are cut to the longest
// one poll can express, and UDP_WAIT_WITHOUT_LIMIT means no limit.
int PollTimeLimit(unsigned int millisec) {
  if (millisec == UDP_WAIT_WITHOUT_LIMIT) return -1;
  return millisec > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(millisec);
}

}  // namespace
}  // namespace tvr::transport::udp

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
  if (!tvr::config::RWCallsTimed() || millisec < iniOptions.option_Debug_LogRWTimeThreshold_millisec)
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
    tvr::common::FormatText(format, "%s::sendto (sendto took %%u millisecs; it wrote %%d chars; the Kivo Header was: %%s)",
                    pOperation);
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

long CUdpLink2Ram::mReceiveInto(BYTE* pBuffer, unsigned int maxChars, bool adopt, int flags, int* pErrno,
                                int* pTry) {
  long received = -1;
  *pErrno = 0;
  for (*pTry = 0; *pTry < kReceiveTries; ++*pTry) {
    errno = 0;
    sockaddr_in sender{};
    socklen_t size = sizeof sender;
    // Whoever answers becomes the unit: later requests go back to that sender.
    sockaddr_in* from = adopt ? &mDestInfo : &sender;
    received = recvfrom(mSocketDescriptorSaR, pBuffer, maxChars, flags, reinterpret_cast<sockaddr*>(from), &size);
    if (received >= 0) {
      if (adopt && mDestUdpPort != 0) mDestInfo.sin_port = htons(mDestUdpPort);
      return received;
    }
    *pErrno = errno;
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
  const char* operation;
  bool message;  // a message into mReadMessage: logs waits that fail, checks its size, parses its header
  bool quiet;
};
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
    const long received = mReceiveInto(pBuffer, maxChars, false, MSG_DONTWAIT, &error, &tries);
    mLastError = errorBefore;
    return received;
  }

  if (steps) {
    char step[128];
    tvr::common::FormatText(step, "mReadMessageFromDpr:2:About to check mCanIRead(with %u millisec timeout)", waitMillisec);
    SnapshotDebugTimer(pDebugTimer, step);
  }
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
  if (adopting && kind.message) std::memset(mReadMessage, 0, sizeof mReadMessage);
  if (tvr::config::LogBeforeRWCall())
    TimeStampFPrint("%s::recvfrom (about to read up to %d chars)", kind.operation, static_cast<int>(maxChars));
  LARGE_INTEGER stopwatch;
  StartWinTimer(&stopwatch);
  int error = 0;
  int tries = 0;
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
  mReadMessageFromDpr_Debug(numCharsToRead, nullptr);
}

void CUdpLink2Ram::mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) {
  if (tvr::config::StepsOn(pDebugTimer)) SnapshotDebugTimer(pDebugTimer, "mReadMessageFromDpr:1:Entered routine");
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  numCharsToRead = std::min<unsigned int>(numCharsToRead, sizeof mReadMessage);
  static_cast<void>(mReceiveMessage(mReadMessage, numCharsToRead, mRWTimeoutsMillisec, enMessageReceive, pDebugTimer));
}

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

bool CUdpLink2Ram::mTakeWaitingMessage(unsigned int waitMillisec, unsigned int* pNumCharsRead) {
  if (pNumCharsRead != nullptr) *pNumCharsRead = 0;
  if (mSocketDescriptorSaR < 0) return false;
  const long received = mReceiveMessage(mReadMessage, sizeof mReadMessage, waitMillisec, enStaleReceive, nullptr);
  if (received < 0) return false;
  if (pNumCharsRead != nullptr) *pNumCharsRead = static_cast<unsigned int>(received);
  return true;
}

void CUdpLink2Ram::mSetRWTimeouts() {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
}

// CUdpLink2Ram: the interrupt wait of the interrupt connection. The unit is armed with a write of 1 to
// the module's event register; when the event fires, the unit sends one notification datagram to the
// host that armed it: a header (interrupt bit, the event offset, one element) and the data byte 1.

namespace tvr::transport::udp {
namespace {

using tvr::protocol::StopsInScope;

bool MeasureIntTiming() { return iniOptions.option_Debug_MeasureIntTiming == 1; }

enum class Readiness { kNotification, kTimedOut, kStopped, kUnknown };

// A datagram without the interrupt bit is no notification: a late or duplicated reply to one of the
// connection's own reads (its probe, its version read) that came after them. It answers no arming, so
// it is taken off the socket and the wait goes on. Anything else is left for the notification check.
bool DroppedNonNotification(int socket) {
  std::array<BYTE, 2> command{};
  const ssize_t peeked = recv(socket, command.data(), command.size(), MSG_PEEK | MSG_DONTWAIT);
  if (peeked < 0) return false;
  if (peeked == static_cast<ssize_t>(command.size()) && (command[0] & MSGCMD_INTERRUPT) != 0) return false;
  return recv(socket, command.data(), command.size(), MSG_DONTWAIT) >= 0;
}

// Waits for a notification datagram or one of the waiting thread's stops, whichever comes first.
// Anything poll cannot settle is left to the connection's own readiness test, which reports it.
Readiness AwaitNotificationOrStop(int socket, unsigned int timeoutMs, const StopsInScope& stops) {
  using Clock = std::chrono::steady_clock;
  const bool unlimited = timeoutMs == UDP_WAIT_WITHOUT_LIMIT;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
  std::array<pollfd, 1 + StopsInScope::kMost> watch{};
  watch[0] = pollfd{socket, POLLIN, 0};
  nfds_t watched = 1;
  for (int i = 0; i < stops.count; ++i) {
    const int descriptor = stops.stops[static_cast<std::size_t>(i)]->Descriptor();
    if (descriptor >= 0) watch[watched++] = pollfd{descriptor, POLLIN, 0};
  }
  const bool stopsPolled = stops.AllPollable();
  for (;;) {
    if (stops.AnyStopped()) return Readiness::kStopped;
    int limit = -1;
    if (!unlimited) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      limit = left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
    }
    // A stop without a descriptor is seen between short polls.
    if (!stopsPolled && (limit < 0 || limit > 10)) limit = 10;
    const int ready = poll(watch.data(), watched, limit);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (watch[0].revents & (POLLNVAL | POLLERR)) != 0) return Readiness::kUnknown;
    if ((watch[0].revents & POLLIN) != 0 && !DroppedNonNotification(socket)) return Readiness::kNotification;
    if (stops.AnyStopped()) return Readiness::kStopped;
    if (!unlimited && Clock::now() >= deadline) return Readiness::kTimedOut;
  }
}

// The notification a unit sends for `moduleNum`'s event at `offset`, in header version `version`.
struct ExpectedNotification {
  std::array<BYTE, MESSAGE_HEADER_V1_SIZE> header{};
  int size = 0;
};

ExpectedNotification NotificationFor(WORD moduleNum, unsigned int offset, unsigned int version) {
  CDprMsgHeader expected;
  expected.SetMsgHeaderVer(version);
  expected.SetCmdWord(static_cast<WORD>((moduleNum & MSGCMD_MODULE_MASK) + MSGCMD_INTERRUPT));
  expected.SetOffsetAddress(offset);
  expected.SetNumDataElements(1);
  ExpectedNotification out;
  expected.ExportToMsgHeader(out.header.data());
  out.size = expected.GetMsgHeaderSize();
  return out;
}

}  // namespace
}  // namespace tvr::transport::udp

bool CUdpLink2Ram::mTakeQueuedNotifications(WORD moduleNum, unsigned int interruptEventReqOffset) {
  const unsigned int module = moduleNum & MSGCMD_MODULE_MASK;
  const bool armed = mArming[module] != enDisarmed;
  const ExpectedNotification expected =
      NotificationFor(moduleNum, interruptEventReqOffset, mWriteMsgHeader.GetMsgHeaderVer());
  bool answered = false;
  std::array<BYTE, MESSAGE_HEADER_V1_SIZE + 2> datagram{};
  for (;;) {
    const ssize_t received = recv(mSocketDescriptorSaR, datagram.data(), datagram.size(), MSG_DONTWAIT);
    if (received < 0) break;
    const bool isOurs = received == expected.size + 1 &&
                        std::memcmp(datagram.data(), expected.header.data(), static_cast<std::size_t>(expected.size)) == 0;
    answered = answered || (armed && isOurs);
  }
  if (answered) mArming[module] = enDisarmed;
  return answered;
}

void CUdpLink2Ram::mWait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                              unsigned int timeOutInMilliSeconds, int* pErrReturn) {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  if (pErrReturn != nullptr) *pErrReturn = 0;
  const StopsInScope stops = tvr::protocol::CurrentInterruptWaitStops();
  // A thread told to stop arms nothing more: it ends as a slice that ran out.
  if (stops.AnyStopped()) {
    mLastError = ekerneltimeout;
    if (pErrReturn != nullptr) *pErrReturn = mLastError;
    return;
  }
  // What waits on the socket before arming came after the last wait ended. While that wait's arming is
  // still outstanding on the unit, a notification of the module is the interrupt it armed for; once a
  // notification answered it, the unit is disarmed and anything more is a copy the network made.
  const unsigned int module = moduleNum & MSGCMD_MODULE_MASK;
  if (mTakeQueuedNotifications(moduleNum, interruptEventReqOffset)) return;

  // A wait its caller stopped left its arming on the unit, and the unit still holds it: arming again
  // could cross an interrupt answering the first arming, after which the unit would be armed while this
  // connection took it for disarmed, and would drop the next notification as a copy. A wait that ran out
  // its time arms again, in case its arming never reached the unit.
  if (mArming[module] != enArmedWaitStopped) {
    if (MeasureIntTiming()) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts)");
    WriteByteToDpr(moduleNum, static_cast<WORD>(interruptEventReqOffset), 1);
    if (MeasureIntTiming()) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts) - completed");
  }
  // Even a write that failed may have armed the unit.
  mArming[module] = enArmedWaitTimedOut;
  if (MeasureIntTiming()) {
    TimeStampFPrint("mWait_For_Module_Interrupt::mCanIRead(timeOutInMilliSeconds = %u (0x%08X))",
                    timeOutInMilliSeconds, timeOutInMilliSeconds);
  }
  // An interrupt that was never armed will never be notified: waiting would only run out the time.
  Readiness readiness = Readiness::kUnknown;
  if (mLastError == 0) readiness = AwaitNotificationOrStop(mSocketDescriptorSaR, timeOutInMilliSeconds, stops);
  if (readiness == Readiness::kStopped) {
    mArming[module] = enArmedWaitStopped;
    mLastError = ekerneltimeout;
  } else if (mLastError == 0) {
    const bool readable = readiness == Readiness::kNotification || (readiness == Readiness::kUnknown && mCanIRead(0));
    if (!readable) {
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
        mArming[module] = enDisarmed;
        const ExpectedNotification expected =
            NotificationFor(moduleNum, interruptEventReqOffset, mReadMsgHeader.GetMsgHeaderVer());
        if (expected.size != headerSize ||
            std::memcmp(mReadMessage, expected.header.data(), static_cast<std::size_t>(expected.size)) != 0) {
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
