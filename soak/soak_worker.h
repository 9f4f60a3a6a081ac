#pragma once
// One soak thread: a mix of the bridge's calls on handles of its own, bound to modules no other thread
// touches, each call checked against the simulated unit's memory while no restart can intervene.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "soak/soak_stats.h"

namespace tvr::soak {

// The unit as the checks see it, and the lock that keeps it from restarting across a call and its check.
class UnitSide {
 public:
  virtual ~UnitSide() = default;
  virtual std::uint16_t PeekWord(unsigned module, std::uint32_t offset) = 0;
  virtual std::uint8_t PeekByte(unsigned module, std::uint32_t offset) = 0;
  // Raises the module's interrupt once a host has armed it, giving up after a while; true when it was
  // raised. Called while a worker holds Hold(), so it takes no lock of its own.
  virtual bool RaiseWhenArmed(unsigned module) = 0;

  // Held across each call and its check. A pending restart goes first: readers wait for it to finish.
  std::shared_lock<std::shared_mutex> Hold();
  // Held while the unit restarts.
  std::unique_lock<std::shared_mutex> BeginRestart();
  void EndRestart() { restartPending_.store(false); }

 private:
  std::shared_mutex restart_;
  std::atomic<bool> restartPending_{false};
};

struct WorkerPlan {
  int device = 0;
  std::vector<unsigned> modules;  // the worker's own modules; a handle is bound to each
  int firstHandle = 0;            // handles firstHandle .. firstHandle + modules.size() + 1 are its own
  std::size_t slot = 0;           // its CallClock slot
  std::uint32_t seed = 1;
};

class Worker {
 public:
  Worker(const WorkerPlan& plan, UnitSide& unit, Stats& stats, CallClock& clock, std::atomic<std::int64_t>& budget);
  // Runs until the shared budget of calls is spent, then releases its handles.
  void Run();

 private:
  struct Handle {
    int number;
    unsigned module;
    bool bound;
  };

  void Step();
  void Bind(Handle& handle);
  void Release(Handle& handle);
  void Recover();
  int Status(const Handle& handle) const;
  std::uintptr_t Address(const Handle& handle, std::uint32_t offset) const;
  Outcome Verdict(bool ok, bool matches) const;
  // The verdict on a read of one location; a wrong value is described for the report, with the value
  // this thread last wrote or read there (a stale reply carries that one).
  Outcome CheckRead(Kind kind, const Handle& h, std::uint32_t offset, bool ok, std::uint32_t read,
                    std::uint32_t unit, Stats::Clock::time_point started);
  void Note(Kind kind, Outcome outcome, Stats::Clock::time_point started);

  void WriteThenReadWord(Handle& h);
  void ReadWordTwice(Handle& h);
  void WriteThenReadByte(Handle& h);
  void WriteThenReadDword(Handle& h);
  template <typename T>
  void Buffers(Handle& h);
  void OneCall(Handle& h);
  void InterruptWait(Handle& h);
  void BoardCalls(const Handle& h);
  void ConnectCycle();

  WorkerPlan plan_;
  UnitSide& unit_;
  Stats& stats_;
  CallClock& clock_;
  std::atomic<std::int64_t>& budget_;
  std::vector<Handle> handles_;
  Handle spare_;  // bound and released again and again
  int oneCallHandle_;
  std::mt19937 random_;
  int failuresInARow_ = 0;
  std::vector<std::uint64_t> raised_;     // interrupts raised per own module
  std::vector<std::uint64_t> delivered_;  // waits that reported one
  std::unordered_map<std::uint32_t, std::uint32_t> lastSeen_;  // by module << 16 | offset
};

}  // namespace tvr::soak
