#pragma once
// The one poll loop of a unit: a thread that reads the unit once per refresh and publishes what it found
// as a snapshot, which every open page then fetches; pages never cause a read themselves. Each pass
// reads the register bank's first 64 bytes (one request), the interrupt counter of each module that
// keeps one (one request each, at most seven), the watched ranges and the plotted values (WatchList caps
// them). A pass stops at the first failure; while the unit does not answer, each pass tries the bank
// read alone. Writes of the page run on this thread between passes.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "scope/poke_request.h"
#include "scope/unit_snapshot.h"
#include "scope/watch_list.h"
#include "unit_session.h"

namespace kivoctl::scope {

class UnitPoller {
 public:
  // firstHandle: the first of eight module handles of the bridge this unit's modules are bound to.
  // bindLock: held while any poller binds or releases (the bridge's table is not locked).
  UnitPoller(std::string name, std::uint16_t device, int firstHandle, std::chrono::milliseconds refresh,
             std::mutex& bindLock);
  ~UnitPoller();
  UnitPoller(const UnitPoller&) = delete;
  UnitPoller& operator=(const UnitPoller&) = delete;

  void Start();
  void Stop();

  std::shared_ptr<const UnitSnapshot> Latest() const;
  WatchList& Watches() { return watches_; }
  // Queues the write for the loop and waits for its outcome; no answer within `timeout` is a failure.
  PokeResult Poke(const PokeRequest& request, std::chrono::milliseconds timeout);

 private:
  struct QueuedPoke {
    PokeRequest request;
    std::promise<PokeResult> outcome;
  };
  static constexpr std::size_t kMaxQueuedPokes = 4;

  void Run();
  void Pass(UnitSnapshot& next);
  void ReadAll(UnitSnapshot& next);
  void Bind(unsigned module);
  void RunPokes();
  PokeResult Write(const PokeRequest& request);

  std::string name_;
  std::uint16_t device_;
  int firstHandle_;
  std::chrono::milliseconds refresh_;
  std::mutex& bindLock_;
  std::unique_ptr<UnitSession> session_;
  WatchList watches_;

  mutable std::mutex mutex_;  // latest_, pokes_, stop_
  std::condition_variable wake_;
  std::shared_ptr<const UnitSnapshot> latest_;
  std::deque<QueuedPoke> pokes_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kivoctl::scope
