/*
 * Makes stores to chosen register pages visible by mapping those pages read-only and catching the
 * resulting fault. A SIGSEGV on a watched page reopens it and sets the trap flag in the saved
 * context. The store then runs once and a SIGTRAP follows, whose handler clears the flag, closes
 * the page again if it is still watched, and passes the store's offset from the bank to the
 * observer. A fixed table of page slots is changed only under a mutex and read lock-free by the
 * handlers through atomics. The store in flight is kept per thread, and the handlers are installed
 * on the first watch call.
 */
#include "sim/board/register_store_trap.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>

namespace tvr::sim::board {
namespace {

constexpr std::uintptr_t kTrapFlag = 0x100;  // EFLAGS.TF: trap after the next instruction
constexpr std::size_t kMaxWatchedPages = 64;

// Page is stored last with release, so a handler that matches it also sees that slot's registers
// and observer.
struct WatchedPage {
  std::atomic<std::uintptr_t> page{0};  // 0 = free slot
  std::atomic<std::uintptr_t> registers{0};
  std::atomic<RegisterStoreObserver*> observer{nullptr};
};
std::array<WatchedPage, kMaxWatchedPages> watched;
std::mutex watchMutex;  // serialises changes to the table; the handlers only read it

// The store this thread is stepping over. Initial-exec TLS: no allocation when a handler touches it,
// also inside a preloaded library.
struct PendingStore {
  std::uintptr_t page;
  std::uintptr_t address;
  std::uintptr_t registers;
  RegisterStoreObserver* observer;
};
// A page of zero means this thread is not stepping over a store.
__attribute__((tls_model("initial-exec"))) thread_local PendingStore pending{};

struct sigaction previousSegv{};
struct sigaction previousTrap{};
std::once_flag handlersInstalled;

std::uintptr_t PageSize() {
  static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Hands a signal that is not ours to the handler installed before: its function, or the default action
// (restored, so the faulting instruction faults again and ends the process as it would have).
void Chain(const struct sigaction& previous, int signal, siginfo_t* info, void* context) {
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    ::signal(signal, SIG_DFL);
    // A single-step trap does not recur when the handler returns, unlike the faulting store, so it
    // is raised anew under the default action.
    if (signal == SIGTRAP) ::raise(SIGTRAP);
  }
}

void OnSegv(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // Masks the fault address down to its page: with 4096-byte pages, 0x7f0012345678 becomes
  // 0x7f0012345000.
  const std::uintptr_t page = address & ~(PageSize() - 1);
  for (const WatchedPage& slot : watched) {
    if (slot.page.load(std::memory_order_acquire) != page) continue;
    // If the page cannot be reopened, the fault is passed on as one that is not ours.
    if (::mprotect(reinterpret_cast<void*>(page), PageSize(), PROT_READ | PROT_WRITE) != 0) break;
    pending = {page, address, slot.registers.load(), slot.observer.load()};
    // When the handler returns the store runs, and the set flag raises SIGTRAP right after it.
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
    return;
  }
  Chain(previousSegv, signal, info, context);
}

void OnTrap(int signal, siginfo_t* info, void* context) {
  if (pending.page == 0) {
    Chain(previousTrap, signal, info, context);
    return;
  }
  // Clearing the flag stops the thread from trapping after every later instruction.
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] &= ~static_cast<greg_t>(kTrapFlag);
  // Pending is cleared before the observer runs, so a later trap is not mistaken for this store.
  const PendingStore store = pending;
  pending = {};
  // Closed again only while still watched: an unwatch in between leaves the page writable for good.
  for (const WatchedPage& slot : watched) {
    if (slot.page.load(std::memory_order_acquire) == store.page) {
      ::mprotect(reinterpret_cast<void*>(store.page), PageSize(), PROT_READ);
      break;
    }
  }
  // The offset is taken from the bank start: a bank at 0x10000 and a store at 0x10044 give 0x44.
  if (store.observer != nullptr) store.observer->AfterStore(store.address - store.registers);
}

void InstallHandlers() {
  struct sigaction action{};
  action.sa_sigaction = OnSegv;
  // SA_NODEFER keeps each signal unblocked inside its own handler, so the raise in Chain is
  // delivered at once rather than left pending.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGSEGV, &action, &previousSegv);
  action.sa_sigaction = OnTrap;
  ::sigaction(SIGTRAP, &action, &previousTrap);
}

}  // namespace

bool WatchRegisterStores(volatile std::uint8_t* registers, std::size_t first, std::size_t last,
                         RegisterStoreObserver* observer) {
  std::call_once(handlersInstalled, InstallHandlers);
  const auto base = reinterpret_cast<std::uintptr_t>(registers);
  const std::uintptr_t firstPage = (base + first) & ~(PageSize() - 1);
  // Last is exclusive, hence the minus one. A bank at 0x10000 with first 0 and last 0x2000 covers
  // the pages 0x10000 and 0x11000 at 4096 bytes a page.
  const std::uintptr_t lastPage = (base + last - 1) & ~(PageSize() - 1);
  std::lock_guard guard(watchMutex);
  for (std::uintptr_t page = firstPage; page <= lastPage; page += PageSize()) {
    WatchedPage* free = nullptr;
    for (WatchedPage& slot : watched) {
      if (slot.page.load() == 0) {
        free = &slot;
        break;
      }
    }
    // Pages set up earlier in this same call stay watched when it returns false.
    if (free == nullptr) return false;
    free->registers.store(base);
    free->observer.store(observer);
    free->page.store(page, std::memory_order_release);
    if (::mprotect(reinterpret_cast<void*>(page), PageSize(), PROT_READ) != 0) {
      // The slot is freed again when the page cannot be made read-only.
      free->page.store(0);
      return false;
    }
  }
  return true;
}

void UnwatchRegisterStores(const void* start, std::size_t length) {
  const auto from = reinterpret_cast<std::uintptr_t>(start);
  std::lock_guard guard(watchMutex);
  for (WatchedPage& slot : watched) {
    const std::uintptr_t page = slot.page.load();
    // Frees every slot whose page overlaps the range, leaving its protection as it is.
    if (page != 0 && page + PageSize() > from && page < from + length) slot.page.store(0);
  }
}

void UnwatchObserver(const RegisterStoreObserver* observer) {
  std::lock_guard guard(watchMutex);
  for (WatchedPage& slot : watched) {
    if (slot.observer.load() != observer || slot.page.load() == 0) continue;
    ::mprotect(reinterpret_cast<void*>(slot.page.load()), PageSize(), PROT_READ | PROT_WRITE);
    slot.page.store(0);
  }
}

}  // namespace tvr::sim::board
