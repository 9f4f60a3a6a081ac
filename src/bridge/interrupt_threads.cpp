// The threads of a multiple-interrupt wait: one per remote handle, waiting on its interrupt channel in
// slices, and one for all local modules, waiting through the kernel layer's multiple-interrupt wait in
// slices. Both keep waiting while subscribed, so every module is watched for the whole time-out.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "bridge/communication_log.h"
#include "bridge/device_table.h"
#include "bridge/interrupt_wait_call.h"
#include "bridge/local_interrupt_wait.h"

namespace tvr::bridge {
namespace {

std::array<std::atomic<uint64_t>, REMOTE_DEVICE_HANDLE_COUNT> delivered{};
std::array<std::atomic<uint64_t>, REMOTE_DEVICE_HANDLE_COUNT> notificationWaits{};

// A wait that ends without an interrupt well before its slice is up found the channel unable to wait
// (a unit unplugged or gone, a socket closed). Retrying at once would spin; one quick retry is allowed,
// since a USB wait also ends early when it files another module's reply, and after that the thread
// sits out the rest of each slice (woken by the caller's stop).
class FailureBackoff {
 public:
  void Begin() noexcept { started_ = Clock::now(); }
  void After(int status, const tvr::protocol::InterruptWaitStop& stop) noexcept {
    const auto elapsed = Clock::now() - started_;
    if (status == 0 || elapsed >= kSlice / 2) {
      quickEnds_ = 0;
      return;
    }
    if (++quickEnds_ < 2) return;
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(kSlice - elapsed).count();
    if (rest > 0) stop.SleepFor(static_cast<unsigned int>(rest));
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSlice{kInterruptSlice};
  Clock::time_point started_{};
  int quickEnds_ = 0;
};

bool Subscribed(BOOL& subscribe) noexcept { return std::atomic_ref<BOOL>(subscribe).load() != 0; }

template <typename Print>
void LogBare(Print print) {
  LogLine line;
  if (line) print(line.stream());
}

}  // namespace

int InterruptWaitCall::Notify(int listIndex) noexcept {
  pthread_mutex_lock(&mutex);
  interrupted = true;
  if (listIndex >= 0 && listIndex < 64) fired |= 1ul << listIndex;
  const int result = pthread_cond_signal(&cv);
  pthread_mutex_unlock(&mutex);
  // The call ends at its first interrupt: the other threads stop now, not once the caller has woken.
  // An interrupt one of them would have seen meanwhile stays in its channel for that handle's next wait.
  stop.Stop();
  return result;
}

void InterruptWaitCall::Cancel(int listIndex) noexcept {
  pthread_mutex_lock(&mutex);
  interrupted = true;
  cancelled = true;
  if (listIndex >= 0 && listIndex < 64) fired &= ~(1ul << listIndex);
  pthread_cond_signal(&cv);
  pthread_mutex_unlock(&mutex);
  stop.Stop();
}

uint64_t InterruptsDelivered(int handle) noexcept {
  return static_cast<unsigned>(handle) < delivered.size() ? delivered[handle].load() : 0;
}

void CountDelivered(int handle) noexcept {
  if (static_cast<unsigned>(handle) < delivered.size()) delivered[handle].fetch_add(1);
}

uint64_t NotificationWaits(int handle) noexcept {
  return static_cast<unsigned>(handle) < notificationWaits.size() ? notificationWaits[handle].load() : 0;
}

}  // namespace tvr::bridge

void* InterruptNotificationThread(void* pThreadParams) {
  using namespace tvr::bridge;
  auto* params = static_cast<t_InterruptThreadParams*>(pThreadParams);
  if (params == nullptr) return nullptr;
  t_RemoteDeviceInfo* entry = Entry(params->handle);
  if (entry == nullptr || params->cv == nullptr) return nullptr;
  std::atomic_ref<BOOL>(params->running).store(1);
  InterruptWaitCall* call = InterruptWaitCall::From(params->cv);
  // The channel's wait answers to the caller's stop, so unsubscribing ends it at once.
  const tvr::protocol::StopScope answersTo(&call->stop);
  FailureBackoff backoff;

  while (Subscribed(params->subscribe) && !call->stop.Stopped()) {
    backoff.Begin();
    notificationWaits[static_cast<std::size_t>(params->handle)].fetch_add(1);
    const int status = b2drmWaitForModuleInterrupt(params->handle, kInterruptSlice);
    // Released (or gone) under the call: the call ends, as a single wait on the handle would.
    if (status == iIntCancelRcvd || status == eDeviceNotConnected) {
      call->Cancel(call->indexOfHandle[static_cast<std::size_t>(params->handle)]);
      break;
    }
    backoff.After(status, call->stop);
    if (status == 0) {
      CountDelivered(params->handle);
      const int signalled = call->Notify(call->indexOfHandle[static_cast<std::size_t>(params->handle)]);
      if (!entry->debugOn) continue;
      if (signalled != 0) {
        LogBare([&](std::ostream& out) {
          out << "b2drm: InterruptNotificationThread Error: The call to pthread_cond_signal failed with error "
              << signalled << std::endl;
        });
      } else {
        LogBare([&](std::ostream& out) {
          out << "b2drm: InterruptNotificationThread Error: The call to pthread_cond_signal for cv "
              << static_cast<const void*>(params->cv) << " Succeeded!" << std::endl;
        });
      }
    } else if (status != ekerneltimeout && entry->debugOn) {
      LogBare([&](std::ostream& out) {
        out << "b2drm: InterruptNotificationThread Error: The call to b2drmWaitForModuleInterrupt returned error "
            << status << std::endl;
      });
    }
  }
  if (entry->debugOn) {
    LogBare([](std::ostream& out) {
      out << "b2drm: InterruptNotificationThread Status: Exiting the Interrupt Notification thread ( ThreadID = 0x"
          << std::hex << static_cast<uintmax_t>(pthread_self()) << std::dec << ")" << std::endl;
    });
  }
  std::atomic_ref<BOOL>(params->running).store(0);
  return nullptr;
}

void* Run_Tvr_Wait_For_Multiple_InterruptsThread(void* pThreadParams) {
  using namespace tvr::bridge;
  auto* params = static_cast<t_PCIInterruptThreadParams*>(pThreadParams);
  if (params == nullptr || params->cv == nullptr || params->pdwInterruptBitfield == nullptr) return nullptr;
  InterruptWaitCall* call = InterruptWaitCall::From(params->cv);
  const int pairs = params->numDevModulePairs;
  do {
    const int status = WaitForLocalInterrupts(pairs, params->DevModPairs, params->dwTimeout, params->pdwInterruptBitfield);
    if (status == ekerneltimeout) continue;
    if (status < 0) return reinterpret_cast<void*>(intptr_t{-1});
    const DWORD mask = *params->pdwInterruptBitfield;
    for (int pair = 0; pair < pairs && pair < 32; ++pair) {
      if (((mask >> pair) & 1u) == 0) continue;
      const int listIndex = call->indexOfPair[static_cast<std::size_t>(pair)];
      CountDelivered(call->handleOfPair[static_cast<std::size_t>(pair)]);
      const int signalled = call->Notify(listIndex);
      if (signalled != 0) {
        LogBare([&](std::ostream& out) {
          out << "b2drm: Run_Tvr_Wait_For_Multiple_InterruptsThread Error: The call to pthread_cond_signal failed "
                 "with error "
              << signalled << std::endl;
        });
      }
    }
  } while (Subscribed(params->subscribe) && !call->stop.Stopped());
  return nullptr;
}
