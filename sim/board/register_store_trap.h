#pragma once
// Side effects of register stores on a simulated board. The host writes a local board's registers as
// plain memory, so a store that leaves a word as it was (the watchdog's keep-alive writes the preload
// back unchanged) shows in no comparison. Here the pages that hold such registers are mapped read-only
// in the host's mappings: a store faults, the page is opened for exactly that one instruction (the CPU's
// single-step flag), closed again, and the observer hears of it on the storing thread before the next
// instruction runs, as a register with side effects would act. Reads cost nothing.
//
// x86-64 Linux only. The handlers of SIGSEGV and SIGTRAP chain to those installed before them for
// faults that are not ours. Two threads storing to the same page at the same instant may let the second
// store through unseen while the page is open; tests drive a board's timer from one thread.
#include <cstddef>
#include <cstdint>

namespace tvr::sim::board {

class RegisterStoreObserver {
 public:
  // Called on the storing thread (inside a signal handler, which the observer must respect: no
  // allocation) with the byte offset of the store from the watched register bank's start.
  virtual void AfterStore(std::size_t bankOffset) = 0;

 protected:
  ~RegisterStoreObserver() = default;
};

// Watches the pages holding [registers + first, registers + last) of a host mapping whose register bank
// starts at `registers`. False when the table of watched pages is full or the pages cannot be protected.
bool WatchRegisterStores(volatile std::uint8_t* registers, std::size_t first, std::size_t last,
                         RegisterStoreObserver* observer);
// Stops watching every page of [start, start + length), before that range is unmapped.
void UnwatchRegisterStores(const void* start, std::size_t length);
// Stops watching every page that reports to the observer, before it goes.
void UnwatchObserver(const RegisterStoreObserver* observer);

}  // namespace tvr::sim::board
