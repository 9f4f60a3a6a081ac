#pragma once
// The IRIG-B decoder of a simulated board, live: a thread of its own keeps the decoder registers of the
// board's global register bank at the time of the host clock (the frame of the second before, as a
// decoder fed by an IRIG-B signal shows it), sets the time-available bit once the signal is locked, and
// notes the command flags the host writes to IRcommand.
//
// The host reads and writes a local board's registers as plain memory, with no driver call to watch, so
// the decoder finds a write to IRcommand on its next refresh: the word then differs from what it last
// published. It publishes with a compare-and-swap, so a host write that lands in between is never
// overwritten; a write that leaves the word exactly as it was goes unseen, as it changes nothing.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/board/simulated_board_driver.h"

namespace tvr::sim::board {

struct LiveIrigSettings {
  bool signalPresent = true;
  std::chrono::milliseconds lockDelay{0};  // time becomes available this long after the decoder starts
  std::function<std::chrono::system_clock::time_point()> wallClock;  // empty: the host clock
  std::chrono::milliseconds refreshPeriod{2};
  // Called on the refreshing thread with "IRcommand 0x0200" for each write seen and "time tags reset"
  // when flag 0x0100 resets the module time tags (those of the driver's SimulateTimeTags, when running).
  std::function<void(const std::string& event)> onEvent;
};

class LiveIrigDecoder {
 public:
  // The board must exist in the driver and outlive the decoder.
  LiveIrigDecoder(SimulatedBoardDriver& driver, int device, LiveIrigSettings settings = {});
  ~LiveIrigDecoder();
  LiveIrigDecoder(const LiveIrigDecoder&) = delete;
  LiveIrigDecoder& operator=(const LiveIrigDecoder&) = delete;

  // Refreshes every refreshPeriod on a thread until Stop (or destruction).
  void Start();
  void Stop();
  // One refresh now, for tests that drive the decoder themselves.
  void Refresh();
  void SetSignalPresent(bool present);

  // The command flags (bits 8..9) of every IRcommand write seen, in order.
  std::vector<std::uint16_t> CommandWrites() const;
  // Time-tag resets done by flag 0x0100 once IRIG time was in.
  std::uint64_t TimeTagResets() const;

 private:
  void RefreshLocked(std::chrono::steady_clock::time_point now, std::vector<std::string>& events);
  void Run();

  SimulatedBoardDriver& driver_;
  int device_;
  volatile std::uint8_t* bank_;
  LiveIrigSettings settings_;
  std::chrono::steady_clock::time_point startedAt_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
  std::uint16_t published_ = 0;  // the IRcommand word as the decoder last wrote it
  std::uint16_t flags_ = 0;      // command flags as last written by the host
  bool resetPending_ = false;
  std::vector<std::uint16_t> commandWrites_;
  std::uint64_t timeTagResets_ = 0;
};

}  // namespace tvr::sim::board
