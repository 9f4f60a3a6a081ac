#pragma once
// What one multiple-interrupt wait shares with its threads. The notification threads and the local
// waiter are handed only the condition's address (the records of the exported interface hold nothing
// else), so the condition is the call's first member and the call is found from it.
//
// A thread that sees an interrupt marks it under the call's mutex before signalling: the caller tests the
// mark before it blocks and after each wake-up, so an interrupt that comes before the caller blocks is
// never lost. The caller joins every thread before the call's storage goes, so nothing signals a
// destroyed condition. Ending the call stops the threads' transport waits at once (the stop), so the
// joins take no further slice.
#include <pthread.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "TvrKivoMs.h"
#include "protocol/interrupt_wait_stop.h"

namespace tvr::bridge {

inline constexpr int kMaxWaitHandles = 288;
inline constexpr int kMaxLocalWaitPairs = 257;
inline constexpr DWORD kInterruptSlice = 100;  // milliseconds of each wait the threads make
inline constexpr unsigned int kNoTimeLimit = 0xFFFFFFFFu;

struct InterruptWaitCall {
  pthread_cond_t cv;
  pthread_mutex_t mutex;
  bool interrupted = false;      // under mutex
  bool cancelled = false;        // under mutex: a listed handle was released during the call
  unsigned long fired = 0;       // under mutex; bit i for the call's handle_array[i], i < 64
  std::array<int16_t, REMOTE_DEVICE_HANDLE_COUNT> indexOfHandle{};  // where a handle stands in the list
  std::array<int16_t, kMaxLocalWaitPairs> indexOfPair{};            // where a local pair's handle stands
  std::array<int16_t, kMaxLocalWaitPairs> handleOfPair{};
  tvr::protocol::InterruptWaitStop stop;  // set when the caller stops wanting interrupts

  static InterruptWaitCall* From(pthread_cond_t* cv) noexcept { return reinterpret_cast<InterruptWaitCall*>(cv); }

  // Marks the interrupt of the handle at listIndex and wakes the caller; the signalling call's result.
  int Notify(int listIndex) noexcept;
  // Ends the call because the handle at listIndex was released.
  void Cancel(int listIndex) noexcept;
};
static_assert(offsetof(InterruptWaitCall, cv) == 0);

// Interrupts delivered to waiting callers, per handle, since the library started.
uint64_t InterruptsDelivered(int handle) noexcept;
void CountDelivered(int handle) noexcept;
// Waits the notification threads made on a handle's interrupt channel, since the library started.
uint64_t NotificationWaits(int handle) noexcept;

}  // namespace tvr::bridge
