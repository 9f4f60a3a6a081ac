// Interrupt lines, counts and blocking waits of the simulated boards.
#include "sim/board/simulated_interrupts.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "tvrsysio.h"

namespace tvr::sim::board {

namespace {

// 255 selects the board as a whole in a multi-wait request; any other value must be a module
// number.
bool ModuleOrBoard(int module) { return (module >= 0 && module < SimulatedInterrupts::kModules) || module == 255; }

int Fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

// Wakes every waiter, each of which sees closing_ and returns -1, then blocks until the last has
// left so none touches freed state.
SimulatedInterrupts::~SimulatedInterrupts() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  raised_.notify_all();
  left_.wait(lock, [this] { return blocked_ == 0; });
}

bool SimulatedInterrupts::Serves(unsigned long request) {
  switch (request) {
    case TVR_IOCTL_INTERRUPT_COUNT:
    case TVR_IOCTL_CHANNEL_INTERRUPT_COUNT:
    case TVR_IOCTL_INTERRUPT_CHANNELS:
    case TVR_IOCTL_WAIT_FOR_INTERRUPT:
    case TVR_IOCTL_WAIT_FOR_MODULE_INTERRUPT:
    case TVR_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS:
      return true;
    default:
      return false;
  }
}

void SimulatedInterrupts::AddDevice(int device) {
  std::lock_guard guard(mutex_);
  devices_.try_emplace(device);
}

// Each raise counts on the module's line and on the board's line, so a board-wide wait sees any
// module. Only modules below 8 fit the 8-bit shadow read back by INTERRUPT_CHANNELS.
bool SimulatedInterrupts::Raise(int device, int module) {
  if (module < 0 || module >= kModules) return false;
  {
    std::lock_guard guard(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end()) return false;
    Device& board = it->second;
    for (Line* line : {&board.lines[static_cast<std::size_t>(module)], &board.lines[kBoardLine]}) {
      ++line->raised;
      line->pending = true;
    }
    ++board.channelCounts[static_cast<std::size_t>(module)];
    ++board.total;
    if (module < 8) board.shadow = static_cast<uint8_t>(board.shadow | (1u << module));
  }
  // Notified after the lock is released; each waiter rechecks its own lines.
  raised_.notify_all();
  return true;
}

const SimulatedInterrupts::Device* SimulatedInterrupts::Find(int device) const {
  auto it = devices_.find(device);
  return it == devices_.end() ? nullptr : &it->second;
}

uint32_t SimulatedInterrupts::TotalCount(int device) const {
  std::lock_guard guard(mutex_);
  const Device* board = Find(device);
  return board == nullptr ? 0 : board->total;
}

uint32_t SimulatedInterrupts::ChannelCount(int device, int module) const {
  std::lock_guard guard(mutex_);
  const Device* board = Find(device);
  if (board == nullptr || module < 0 || module >= kModules) return 0;
  return board->channelCounts[static_cast<std::size_t>(module)];
}

void SimulatedInterrupts::FailRequests(bool fail) {
  std::lock_guard guard(mutex_);
  failRequests_ = fail;
}

int SimulatedInterrupts::BlockedWaiters() const {
  std::lock_guard guard(mutex_);
  return blocked_;
}

// Returns a mask with bit i set for each watch that fired, 0 on time-out or a zero-time-out poll,
// and -1 once closing. Precondition: every watched device is known, since at() throws otherwise.
int64_t SimulatedInterrupts::WaitForAny(std::span<const Watch> watches, uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  std::vector<uint64_t> seen;
  seen.reserve(watches.size());
  // Takes the counts as they stand now, so a raise that another waiter takes still wakes this one.
  for (const Watch& watch : watches) seen.push_back(devices_.at(watch.device).lines[watch.line].raised);

  // A line fired when it holds an interrupt nobody took, or was raised since this wait began (another
  // waiter may have taken it first).
  auto fired = [&] {
    int64_t mask = 0;
    for (std::size_t i = 0; i < watches.size(); ++i) {
      const Line& line = devices_.at(watches[i].device).lines[watches[i].line];
      if (line.pending || line.raised != seen[i]) mask |= int64_t{1} << i;
    }
    return mask;
  };

  int64_t mask = fired();
  // A timeout of 0 only polls.
  if (mask == 0 && timeoutMs != 0 && !closing_) {
    ++blocked_;
    // Each predicate check refreshes mask, so on waking it holds exactly the lines that fired.
    auto ended = [&] { return closing_ || (mask = fired()) != 0; };
    if (timeoutMs == kNoTimeLimit) {
      raised_.wait(lock, ended);
    } else {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t{timeoutMs});
      raised_.wait_until(lock, deadline, ended);
    }
    --blocked_;
    if (closing_) {
      left_.notify_all();
      return -1;
    }
  }
  // Clearing pending takes the interrupt: a later wait on the same line blocks until a new raise.
  for (std::size_t i = 0; i < watches.size(); ++i)
    if ((mask >> i) & 1) devices_.at(watches[i].device).lines[watches[i].line].pending = false;
  return mask;
}

int SimulatedInterrupts::WaitForModule(int device, void* argument) {
  if (argument == nullptr) return Fail(EFAULT);
  TvrIRQRequest request;
  std::memcpy(&request, argument, sizeof request);
  // Module numbers only; this request cannot reach the board-wide line.
  if (request.nModule >= static_cast<uint32_t>(kModules)) return Fail(EINVAL);
  const Watch watch{device, static_cast<int>(request.nModule)};
  const int64_t mask = WaitForAny({&watch, 1}, request.timeout);
  if (mask < 0) return Fail(EINTR);
  request.timedOut = mask == 0 ? 1 : 0;
  std::memcpy(argument, &request, sizeof request);
  return 0;
}

int SimulatedInterrupts::WaitForMultiple(void* argument) {
  if (argument == nullptr) return Fail(EFAULT);
  TvrMultipleIRQMultipleDeviceRequest request;
  std::memcpy(&request, argument, sizeof request);
  // numpairs must be from 1 to TVR_MAX_DEVMOD_PAIRS.
  if (request.numpairs < 1 || request.numpairs > TVR_MAX_DEVMOD_PAIRS) return Fail(EINVAL);
  std::vector<Watch> watches;
  {
    std::lock_guard guard(mutex_);
    for (uint32_t i = 0; i < request.numpairs; ++i) {
      const t_TvrDevModPair& pair = request.DevModPairs[i];
      // Every pair is checked before any wait, so one bad pair fails the whole request without
      // waiting.
      if (Find(pair.nDevice) == nullptr || !ModuleOrBoard(pair.nModule)) return Fail(EINVAL);
      watches.push_back({pair.nDevice, pair.nModule == kBoardAsAWhole ? kBoardLine : pair.nModule});
    }
  }
  const int64_t mask = WaitForAny(watches, request.timeout);
  if (mask < 0) return Fail(EINTR);
  // Bit i answers pair i of the request.
  request.modulesInterrupting = static_cast<uint32_t>(mask);
  request.timedOut = mask == 0 ? 1 : 0;
  std::memcpy(argument, &request, sizeof request);
  return 0;
}

// Checks the device and the failure switch under the lock, releases it, and only then may block;
// count requests retake the lock below.
int SimulatedInterrupts::Serve(int device, unsigned long request, void* argument) {
  {
    std::lock_guard guard(mutex_);
    if (Find(device) == nullptr) return Fail(ENODEV);
    if (failRequests_) return Fail(EIO);
  }
  switch (request) {
    case TVR_IOCTL_WAIT_FOR_INTERRUPT: {
      const Watch watch{device, kBoardLine};
      // Waits on the board-wide line with no limit; the interrupt it takes is cleared.
      return WaitForAny({&watch, 1}, kNoTimeLimit) < 0 ? Fail(EINTR) : 0;
    }
    case TVR_IOCTL_WAIT_FOR_MODULE_INTERRUPT:
      return WaitForModule(device, argument);
    case TVR_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS:
      return WaitForMultiple(argument);
    default:
      break;
  }

  if (argument == nullptr) return Fail(EFAULT);
  std::lock_guard guard(mutex_);
  Device& board = devices_.at(device);
  switch (request) {
    case TVR_IOCTL_INTERRUPT_COUNT:
      std::memcpy(argument, &board.total, sizeof board.total);
      return 0;
    case TVR_IOCTL_CHANNEL_INTERRUPT_COUNT: {
      uint32_t channel = 0;
      std::memcpy(&channel, argument, sizeof channel);
      if (channel >= static_cast<uint32_t>(kModules)) return Fail(EINVAL);
      std::memcpy(argument, &board.channelCounts[channel], sizeof(uint32_t));
      return 0;
    }
    case TVR_IOCTL_INTERRUPT_CHANNELS:
      // Reading the shadow clears it, so a second read straight after returns 0.
      std::memcpy(argument, &board.shadow, sizeof board.shadow);
      board.shadow = 0;
      return 0;
    default:
      return Fail(ENOTTY);
  }
}

}  // namespace tvr::sim::board
