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

namespace {

using tvr::protocol::InterruptWaitStop;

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

// Waits for a notification datagram or the waiting thread's stop (if it answers to one), whichever comes
// first. Anything poll cannot settle is left to the connection's own readiness test, which reports it.
Readiness AwaitNotificationOrStop(int socket, unsigned int timeoutMs, const InterruptWaitStop* stop) {
  using Clock = std::chrono::steady_clock;
  const bool unlimited = timeoutMs == UDP_WAIT_WITHOUT_LIMIT;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
  const int stopDescriptor = stop != nullptr ? stop->Descriptor() : -1;
  for (;;) {
    if (stop != nullptr && stop->Stopped()) return Readiness::kStopped;
    int limit = -1;
    if (!unlimited) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      limit = left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
    }
    // A stop without a descriptor is seen between short polls.
    if (stop != nullptr && stopDescriptor < 0 && (limit < 0 || limit > 10)) limit = 10;
    std::array<pollfd, 2> watch{pollfd{socket, POLLIN, 0}, pollfd{stopDescriptor, POLLIN, 0}};
    const int ready = poll(watch.data(), stopDescriptor < 0 ? 1 : 2, limit);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (watch[0].revents & (POLLNVAL | POLLERR)) != 0) return Readiness::kUnknown;
    if ((watch[0].revents & POLLIN) != 0 && !DroppedNonNotification(socket)) return Readiness::kNotification;
    if (stop != nullptr && stop->Stopped()) return Readiness::kStopped;
    if (!unlimited && Clock::now() >= deadline) return Readiness::kTimedOut;
  }
}

}  // namespace

void CUdpLink2Ram::mWait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                              unsigned int timeOutInMilliSeconds, int* pErrReturn) {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  if (pErrReturn != nullptr) *pErrReturn = 0;
  const InterruptWaitStop* stop = tvr::protocol::CurrentInterruptWaitStop();
  // A thread told to stop arms nothing more: it ends as a slice that ran out.
  if (stop != nullptr && stop->Stopped()) {
    mLastError = ekerneltimeout;
    if (pErrReturn != nullptr) *pErrReturn = mLastError;
    return;
  }

  if (MeasureIntTiming()) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts)");
  WriteByteToDpr(moduleNum, static_cast<WORD>(interruptEventReqOffset), 1);
  if (MeasureIntTiming()) {
    TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts) - completed");
    TimeStampFPrint("mWait_For_Module_Interrupt::mCanIRead(timeOutInMilliSeconds = %u (0x%08X))",
                    timeOutInMilliSeconds, timeOutInMilliSeconds);
  }
  // An interrupt that was never armed will never be notified: waiting would only run out the time.
  Readiness readiness = Readiness::kUnknown;
  if (mLastError == 0) readiness = AwaitNotificationOrStop(mSocketDescriptorSaR, timeOutInMilliSeconds, stop);
  if (readiness == Readiness::kStopped) {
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
        CDprMsgHeader expected;
        expected.SetMsgHeaderVer(mReadMsgHeader.GetMsgHeaderVer());
        expected.SetCmdWord(static_cast<WORD>((moduleNum & MSGCMD_MODULE_MASK) + MSGCMD_INTERRUPT));
        expected.SetOffsetAddress(interruptEventReqOffset);
        expected.SetNumDataElements(1);
        BYTE expectedBytes[MESSAGE_HEADER_V1_SIZE] = {};
        expected.ExportToMsgHeader(expectedBytes);
        const int expectedSize = expected.GetMsgHeaderSize();
        if (expectedSize != headerSize || std::memcmp(mReadMessage, expectedBytes, static_cast<std::size_t>(expectedSize)) != 0) {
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
