// The wait for the first interrupt among several module handles, remote and local mixed: one
// notification thread per remote handle, one thread for all local modules, and the caller blocked on the
// call's condition until one of them reports or the deadline passes. The threads keep waiting in slices
// until unsubscribed, and the caller joins them all before the call's storage goes.
#include <pthread.h>
#include <time.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "bridge/communication_log.h"
#include "bridge/device_table.h"
#include "bridge/handle_use.h"
#include "bridge/interrupt_wait_call.h"

namespace tvr::bridge {
namespace {

// A handle takes part in at most one multiple wait at a time: its table entry holds that wait's thread
// and parameters.
std::array<std::atomic<bool>, REMOTE_DEVICE_HANDLE_COUNT> inWait{};

void LogRefusal(int status, int listIndex, int handle) {
  if (!tvr::diag::CommunicationLogOpen()) return;
  std::array<char, 256> text{};
  Get_Error_String_KIVO(status, static_cast<int>(text.size() - 1), text.data());
  LogLine line;
  if (!line) return;
  line.WithPrefix() << "b2drm: b2drmWait_For_Multiple_Interrupts_Vk error: errorNum=" << status << " " << text.data()
                    << " (handle_array[" << listIndex << "] = " << handle << ")" << std::endl;
}

// The list's handles as the call uses them, once it has checked every one.
struct CheckedList {
  int status = 0;
  int badIndex = -1;
  int localCount = 0;
};

CheckedList Check(int numints, const int* handles) {
  // An empty list has nothing that could end the wait.
  if (numints <= 0 || handles == nullptr) return {eBadHandle, -1, 0};
  if (numints > kMaxWaitHandles) return {eDeviceTooMany, kMaxWaitHandles, 0};
  std::bitset<REMOTE_DEVICE_HANDLE_COUNT> listed;
  CheckedList list;
  for (int i = 0; i < numints; ++i) {
    const int handle = handles[i];
    if (static_cast<unsigned>(handle) >= REMOTE_DEVICE_HANDLE_COUNT || listed.test(static_cast<std::size_t>(handle)))
      return {eBadHandle, i, 0};
    listed.set(static_cast<std::size_t>(handle));
    const t_RemoteDeviceInfo& entry = remoteDevices[handle];
    // Every device of the list must be open: a handle never bound, released, or whose connect failed.
    if (entry.allocated != 1) return {eDeviceNotConnected, i, 0};
    if (entry.remoteAccess) {
      if (entry.pHostToDeviceInterrupt == nullptr) return {eDeviceNotConnected, i, 0};
    } else if (++list.localCount > kMaxLocalWaitPairs) {
      return {eDeviceTooMany, i, 0};
    }
  }
  return list;
}

// Claims every handle for this call, or none: a handle already in another wait refuses the list.
int ClaimAll(int numints, const int* handles) {
  for (int i = 0; i < numints; ++i) {
    if (!inWait[static_cast<std::size_t>(handles[i])].exchange(true)) continue;
    for (int j = 0; j < i; ++j) inWait[static_cast<std::size_t>(handles[j])].store(false);
    return i;
  }
  return -1;
}

void ReleaseAll(int numints, const int* handles) {
  for (int i = 0; i < numints; ++i) inWait[static_cast<std::size_t>(handles[i])].store(false);
}

timespec DeadlineAfter(unsigned int milliseconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t nanoseconds = static_cast<int64_t>(now.tv_nsec) + static_cast<int64_t>(milliseconds % 1000) * 1000000;
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(static_cast<int64_t>(now.tv_sec) + milliseconds / 1000 + nanoseconds / 1000000000);
  deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return deadline;
}

// The call's condition and mutex, made for the call and destroyed at its end. The condition runs on
// the monotonic clock, so a change of the calendar time neither shortens nor stretches the wait.
class CallObjects {
 public:
  explicit CallObjects(InterruptWaitCall& call) : call_(call) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&call_.cv, &attributes);
    pthread_condattr_destroy(&attributes);
    pthread_mutex_init(&call_.mutex, nullptr);
  }
  ~CallObjects() {
    pthread_mutex_destroy(&call_.mutex);
    pthread_cond_destroy(&call_.cv);
  }
  CallObjects(const CallObjects&) = delete;
  CallObjects& operator=(const CallObjects&) = delete;

 private:
  InterruptWaitCall& call_;
};

// Blocks until a thread marks an interrupt or the deadline passes; the mark is tested before blocking.
void AwaitInterrupt(InterruptWaitCall& call, unsigned int timeout) {
  const timespec deadline = DeadlineAfter(timeout);
  pthread_mutex_lock(&call.mutex);
  while (!call.interrupted) {
    if (timeout == kNoTimeLimit) {
      pthread_cond_wait(&call.cv, &call.mutex);
    } else if (pthread_cond_timedwait(&call.cv, &call.mutex, &deadline) == ETIMEDOUT) {
      break;
    }
  }
  pthread_mutex_unlock(&call.mutex);
}

int WaitForListed(int numints, const int* handles, unsigned int timeout, unsigned long& fired) {
  InterruptWaitCall call;
  CallObjects objects(call);
  std::array<int16_t, kMaxWaitHandles> remoteIndexes{};
  int remoteCount = 0;
  std::array<t_TvrDevModPair, kMaxLocalWaitPairs> pairs{};
  int pairCount = 0;

  for (int i = 0; i < numints; ++i) {
    const int handle = handles[i];
    t_RemoteDeviceInfo& entry = remoteDevices[handle];
    call.indexOfHandle[static_cast<std::size_t>(handle)] = static_cast<int16_t>(i);
    if (!entry.remoteAccess) {
      const auto pair = static_cast<std::size_t>(pairCount++);
      pairs[pair] = {entry.currentDeviceNum, entry.currentModuleNum};
      call.indexOfPair[pair] = static_cast<int16_t>(i);
      call.handleOfPair[pair] = static_cast<int16_t>(handle);
      continue;
    }
    t_InterruptThreadParams& params = entry.intThreadParams;
    params.cv = &call.cv;
    params.handle = handle;
    std::atomic_ref<BOOL>(params.subscribe).store(1);
    if (pthread_create(&entry.hThread, nullptr, InterruptNotificationThread, &params) != 0) {
      std::atomic_ref<BOOL>(params.subscribe).store(0);
      continue;
    }
    remoteIndexes[static_cast<std::size_t>(remoteCount++)] = static_cast<int16_t>(i);
  }

  DWORD localFired = 0;
  t_PCIInterruptThreadParams local{pairCount, pairs.data(), kInterruptSlice, &localFired, &call.cv, 1};
  pthread_t localWaiter{};
  const bool localStarted =
      pairCount > 0 && pthread_create(&localWaiter, nullptr, Run_Tvr_Wait_For_Multiple_InterruptsThread, &local) == 0;

  AwaitInterrupt(call, timeout);

  // Unsubscribe everyone first, so the threads wind down together, then join each.
  for (int k = 0; k < remoteCount; ++k)
    std::atomic_ref<BOOL>(remoteDevices[handles[remoteIndexes[static_cast<std::size_t>(k)]]].intThreadParams.subscribe)
        .store(0);
  std::atomic_ref<BOOL>(local.subscribe).store(0);
  call.stop.Stop();
  for (int k = 0; k < remoteCount; ++k)
    pthread_join(remoteDevices[handles[remoteIndexes[static_cast<std::size_t>(k)]]].hThread, nullptr);
  if (localStarted) pthread_join(localWaiter, nullptr);

  pthread_mutex_lock(&call.mutex);
  fired = call.fired;
  const bool cancelled = call.cancelled;
  pthread_mutex_unlock(&call.mutex);
  return cancelled ? iIntCancelRcvd : 0;
}

}  // namespace
}  // namespace tvr::bridge

int b2drmWait_For_Multiple_Interrupts_Vk(int numints, int* handle_array, unsigned int timeout,
                                         unsigned long* pInterrupt_Bitfield) {
  using namespace tvr::bridge;
  const CheckedList list = Check(numints, handle_array);
  if (list.status != 0) {
    LogRefusal(list.status, list.badIndex, list.badIndex >= 0 && list.badIndex < numints && handle_array != nullptr
                                               ? handle_array[list.badIndex]
                                               : -1);
    return list.status;
  }
  if (const int busy = ClaimAll(numints, handle_array); busy >= 0) {
    LogRefusal(eDevNotReady, busy, handle_array[busy]);
    return eDevNotReady;
  }
  // The call uses every listed handle until it returns: a release waits for it (ending its wait at
  // once), so the entries stay as the call's threads found them.
  std::array<std::optional<HandleUse>, kMaxWaitHandles> uses;
  bool released = false;
  for (int i = 0; i < numints; ++i) released = !uses[static_cast<std::size_t>(i)].emplace(handle_array[i]).Entered() || released;
  unsigned long fired = 0;
  const int status = released ? iIntCancelRcvd : WaitForListed(numints, handle_array, timeout, fired);
  for (int i = 0; i < numints; ++i) uses[static_cast<std::size_t>(i)].reset();
  ReleaseAll(numints, handle_array);
  if (pInterrupt_Bitfield != nullptr) *pInterrupt_Bitfield = fired;
  return status;
}
