#pragma once
// The interrupt side of the simulated board driver: a test (or a simulated timer) raises an interrupt of
// one module of one board, and the driver's blocking requests (6, 8, 9) end when one arrives or their
// time-out passes; requests 2, 3 and 4 report the counts and the channel shadow.
//
// Every line (modules 0..8 of a board, and the board as a whole, which every module's interrupt also
// raises) latches an interrupt that no waiter has taken yet, so an interrupt raised just before a wait
// begins ends that wait at once instead of being lost. Every waiter blocked on a line when it is raised
// wakes. A time-out of 0xFFFFFFFF ms means no limit; deadlines are formed in 64 bits.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>

namespace tvr::sim::board {

class SimulatedInterrupts {
 public:
  static constexpr int kModules = 9;
  static constexpr int kBoardAsAWhole = 255;
  static constexpr uint32_t kNoTimeLimit = 0xFFFFFFFFu;

  SimulatedInterrupts() = default;
  // Wakes every waiter (their requests fail with EINTR) and waits until all have left.
  ~SimulatedInterrupts();
  SimulatedInterrupts(const SimulatedInterrupts&) = delete;
  SimulatedInterrupts& operator=(const SimulatedInterrupts&) = delete;

  // True for the request codes served here.
  static bool Serves(unsigned long request);

  void AddDevice(int device);
  // One interrupt of a module (0..8) of a board; false (and nothing raised) for an unknown pair.
  bool Raise(int device, int module);

  // Serves one request on a descriptor of the device, with the contract of ioctl (-1 and errno).
  int Serve(int device, unsigned long request, void* argument);
  // Fault: every request served here fails with EIO until cleared.
  void FailRequests(bool fail);

  // What the driver counted, and how many requests are blocked right now.
  uint32_t TotalCount(int device) const;
  uint32_t ChannelCount(int device, int module) const;
  int BlockedWaiters() const;

 private:
  static constexpr int kBoardLine = kModules;  // the line every interrupt of the board raises

  struct Line {
    uint64_t raised = 0;  // interrupts ever raised on the line
    bool pending = false;  // raised and not yet taken by a waiter
  };
  struct Device {
    std::array<Line, kModules + 1> lines{};
    std::array<uint32_t, kModules> channelCounts{};
    uint32_t total = 0;
    uint8_t shadow = 0;  // modules 0..7 that interrupted since the shadow was last read
  };
  struct Watch {
    int device;
    int line;
  };

  // Blocks until a watched line fires or the time-out passes; bit i of the result is watches[i].
  // 0 = timed out; -1 = the driver is going away.
  int64_t WaitForAny(std::span<const Watch> watches, uint32_t timeoutMs);
  int WaitForModule(int device, void* argument);
  int WaitForMultiple(void* argument);
  const Device* Find(int device) const;

  mutable std::mutex mutex_;
  std::condition_variable raised_;
  std::condition_variable left_;  // a waiter left, for the destructor
  std::map<int, Device> devices_;
  int blocked_ = 0;
  bool closing_ = false;
  bool failRequests_ = false;
};

}  // namespace tvr::sim::board
