// CUdpLink2Ram: the interrupt wait of the interrupt connection. The unit is armed with a write of 1 to
// the module's event register; when the event fires, the unit sends one notification datagram to the
// host that armed it: a header (interrupt bit, the event offset, one element) and the data byte 1.
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "IniOptions.h"
#include "UdpLink2Ram.h"
#include "protocol/interrupt_wait_stop.h"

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

using namespace tvr::transport::udp;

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
