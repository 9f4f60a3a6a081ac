// libtvr_boardsim_preload.so: simulated 7100-series boards under an unchanged program. Loaded with
// LD_PRELOAD, it answers the system calls that the kernel device layer makes on "/dev/morwel<n>" nodes
// and their descriptors and mappings (open, close, ioctl, mmap, munmap, lseek64, read, write) for the
// boards it simulates, and hands every other call to the C library. Each board has a live IRIG-B decoder.
//
// Configured by the environment when the first board node is opened:
//   TVR_SIM_BOARDS               device numbers of the simulated boards, comma separated ("25")
//   TVR_SIM_BOARD_SIGNATURE      boardSigId of every board (default 0x4000 | device's low nibble)
//   TVR_SIM_BOARD_REVISION       fpgaRevision (default 0x22, the first with timers and IRIG-B)
//   TVR_SIM_BOARD_IRIG           "live" (default): IRIG-B time from the host clock; "none": no signal
//   TVR_SIM_BOARD_IRIG_DELAY_MS  the decoder locks this long after the board is first opened
//   TVR_SIM_BOARD_LOG            a file that receives one line per event: "open /dev/morwel25",
//                                "close /dev/morwel25", "IRcommand 0x0200", "time tags reset",
//                                "interrupt 25 3" (then "interrupt refused 25 3" for an unknown pair)
//   TVR_SIM_BOARD_TIMER          "1": the register bank's timer and watchdog run (simulated_board_timer.h)
//   TVR_SIM_BOARD_MODULE_TYPES   module type words of modules 0..7, comma separated ("4,4,5,13,0,5");
//                                missing ones are 0 (empty). With any module populated, the modules'
//                                time tags run (simulated_time_tags.h)
//   TVR_SIM_BOARD_INTERRUPTS     a FIFO whose lines "<device> <module>" each raise one interrupt
//                                (interrupt_control_fifo.h)
// A program (or a test that loads this library) raises one directly with the exported
// tvr_sim_board_raise_interrupt(device, module): 0 when raised, -1 for an unknown device or module;
// tvr_sim_board_global_resets(device) answers the watchdog's global resets so far (-1: no timer).
// A node whose device is not listed is left to the system (which has no such node here).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sim/board/interrupt_control_fifo.h"
#include "sim/board/live_irig_decoder.h"
#include "sim/board/simulated_board_driver.h"
#include "sim/unit/register_map.h"

namespace {

using tvr::sim::board::InterruptControlFifo;
using tvr::sim::board::InterruptLine;
using tvr::sim::board::LiveIrigDecoder;
using tvr::sim::board::LiveIrigSettings;
using tvr::sim::board::SimulatedBoardDriver;

// Calls made while the shim works (the driver's own memory file, the log) go straight to the C library.
thread_local bool inShim = false;

class ShimScope {
 public:
  ShimScope() : outer_(inShim) { inShim = true; }
  ~ShimScope() { inShim = outer_; }
  ShimScope(const ShimScope&) = delete;
  ShimScope& operator=(const ShimScope&) = delete;

 private:
  bool outer_;
};

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

#define TVR_NEXT(name) \
  static const auto next_##name = Next<decltype(&::name)>(#name)

// Descriptors of simulated nodes, checked on every read and write of the process without a lock.
constexpr int kMaxDescriptor = 4096;
std::array<std::atomic<bool>, kMaxDescriptor> simulatedDescriptor{};

bool IsSimulated(int fd) { return fd >= 0 && fd < kMaxDescriptor && simulatedDescriptor[fd].load(); }

// Set while the boards exist: only then can a munmap concern one of their mappings.
std::atomic<bool> boardsAlive{false};

unsigned long EnvNumber(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  return end != nullptr && *end == '\0' ? value : fallback;
}

class Boards {
 public:
  static Boards& Instance() {
    static Boards boards;
    return boards;
  }

  // The device number of a simulated board's node, or -1.
  int DeviceOfNode(const char* path) const {
    int device = -1;
    char rest = '\0';
    if (path == nullptr || std::sscanf(path, "/dev/morwel%d%c", &device, &rest) != 1) return -1;
    return decoders_.count(device) != 0 ? device : -1;
  }

  int Open(const char* path, int flags, int device) {
    const int fd = driver_.Open(path, flags);
    if (fd < 0) return fd;
    if (fd >= kMaxDescriptor) {
      driver_.Close(fd);
      errno = EMFILE;
      return -1;
    }
    {
      std::lock_guard guard(mutex_);
      devices_[fd] = device;
    }
    simulatedDescriptor[fd] = true;
    Log("open /dev/morwel" + std::to_string(device));
    return fd;
  }

  int Close(int fd) {
    int device = -1;
    {
      std::lock_guard guard(mutex_);
      auto it = devices_.find(fd);
      if (it != devices_.end()) {
        device = it->second;
        devices_.erase(it);
      }
    }
    simulatedDescriptor[fd] = false;
    const int result = driver_.Close(fd);
    if (device >= 0) Log("close /dev/morwel" + std::to_string(device));
    return result;
  }

  void* Mmap(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
    void* mapping = driver_.Mmap(address, length, protection, flags, fd, offset);
    if (mapping != MAP_FAILED) {
      std::lock_guard guard(mutex_);
      mappings_[mapping] = length;
    }
    return mapping;
  }

  // Answers false when the range is not a mapping of a simulated board.
  bool Munmap(void* address, size_t length, int* result) {
    {
      std::lock_guard guard(mutex_);
      if (mappings_.erase(address) == 0) return false;
    }
    *result = driver_.Munmap(address, length);
    return true;
  }

  SimulatedBoardDriver& Driver() { return driver_; }

  // Logged first, so that a log reader who sees a waiter wake also sees the line.
  bool RaiseInterrupt(int device, int module) {
    const std::string pair = std::to_string(device) + " " + std::to_string(module);
    Log("interrupt " + pair);
    const bool raised = driver_.Interrupts().Raise(device, module);
    if (!raised) Log("interrupt refused " + pair);
    return raised;
  }

  long long GlobalResets(int device) {
    if (decoders_.count(device) == 0) return -1;
    const tvr::sim::board::SimulatedBoardTimer* timer = driver_.Timer(device);
    return timer != nullptr ? static_cast<long long>(timer->GlobalResets()) : -1;
  }

 private:
  Boards() {
    const ShimScope scope;
    if (const char* log = std::getenv("TVR_SIM_BOARD_LOG"); log != nullptr && *log != '\0')
      logFd_ = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const char* list = std::getenv("TVR_SIM_BOARDS");
    std::string devices = list != nullptr ? list : "";
    const bool live = std::getenv("TVR_SIM_BOARD_IRIG") == nullptr ||
                      std::strcmp(std::getenv("TVR_SIM_BOARD_IRIG"), "none") != 0;
    for (std::size_t start = 0; start < devices.size();) {
      std::size_t end = devices.find(',', start);
      if (end == std::string::npos) end = devices.size();
      const std::string item = devices.substr(start, end - start);
      start = end + 1;
      char* rest = nullptr;
      const long device = std::strtol(item.c_str(), &rest, 10);
      if (item.empty() || *rest != '\0' || device < 0 || device > 255 || decoders_.count(static_cast<int>(device)))
        continue;
      AddBoard(static_cast<int>(device), live);
    }
    if (const char* fifo = std::getenv("TVR_SIM_BOARD_INTERRUPTS"); fifo != nullptr && *fifo != '\0')
      control_ = std::make_unique<InterruptControlFifo>(
          fifo, [this](const InterruptLine& line) { RaiseInterrupt(line.device, line.module); },
          [this](const std::string& event) { Log(event); });
    boardsAlive = true;
  }

  // At exit. Descriptors and mappings the program still holds go back to the C library's calls, which
  // the driver's own teardown then makes.
  ~Boards() {
    const ShimScope scope;
    control_.reset();
    boardsAlive = false;
    for (std::atomic<bool>& flag : simulatedDescriptor) flag = false;
    for (auto& [device, decoder] : decoders_) decoder->Stop();
    if (logFd_ >= 0) ::close(logFd_);
    logFd_ = -1;
  }

  void AddBoard(int device, bool live) {
    driver_.AddBoard(device);
    driver_.SetSignature(device, static_cast<uint16_t>(EnvNumber("TVR_SIM_BOARD_SIGNATURE", 0x4000u | (device & 0xF))));
    driver_.SetFpgaRevision(device, static_cast<uint16_t>(EnvNumber("TVR_SIM_BOARD_REVISION", 0x22)));
    if (EnvNumber("TVR_SIM_BOARD_TIMER", 0) == 1) driver_.SimulateTimer(device);
    if (SetModuleTypes(device)) driver_.SimulateTimeTags(device);
    LiveIrigSettings settings;
    settings.signalPresent = live;
    settings.lockDelay = std::chrono::milliseconds(EnvNumber("TVR_SIM_BOARD_IRIG_DELAY_MS", 0));
    settings.onEvent = [this](const std::string& event) { Log(event); };
    auto decoder = std::make_unique<LiveIrigDecoder>(driver_, device, settings);
    decoder->Start();
    decoders_[device] = std::move(decoder);
  }

  // From TVR_SIM_BOARD_MODULE_TYPES; true when a module is populated.
  bool SetModuleTypes(int device) {
    const char* list = std::getenv("TVR_SIM_BOARD_MODULE_TYPES");
    if (list == nullptr) return false;
    bool populated = false;
    int module = 0;
    for (const char* item = list; *item != '\0' && module < 8; ++module) {
      char* end = nullptr;
      const unsigned long type = std::strtoul(item, &end, 0);
      if (end == item || (*end != ',' && *end != '\0') || type > 0xFFFF) break;
      driver_.SetModuleType(device, module, static_cast<uint16_t>(type));
      populated = populated || tvr::sim::unit::HasTimeTag(static_cast<unsigned>(module), static_cast<uint16_t>(type));
      item = *end == ',' ? end + 1 : end;
    }
    return populated;
  }

  void Log(const std::string& event) {
    const ShimScope scope;
    std::lock_guard guard(logMutex_);
    if (logFd_ < 0) return;
    const std::string line = event + "\n";
    [[maybe_unused]] const ssize_t written = ::write(logFd_, line.data(), line.size());
  }

  SimulatedBoardDriver driver_;
  std::map<int, std::unique_ptr<LiveIrigDecoder>> decoders_;
  std::mutex mutex_;  // devices_ and mappings_
  std::map<int, int> devices_;
  std::map<void*, size_t> mappings_;
  std::mutex logMutex_;
  int logFd_ = -1;
  std::unique_ptr<InterruptControlFifo> control_;
};

int OpenNode(const char* path, int flags, mode_t mode, int (*next)(const char*, int, ...)) {
  if (!inShim && path != nullptr && std::strncmp(path, "/dev/morwel", 11) == 0) {
    const ShimScope scope;
    Boards& boards = Boards::Instance();
    if (const int device = boards.DeviceOfNode(path); device >= 0) return boards.Open(path, flags, device);
  }
  return next(path, flags, mode);
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  TVR_NEXT(open);
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenNode(path, flags, mode, next_open);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  TVR_NEXT(open64);
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenNode(path, flags, mode, next_open64);
}

__attribute__((visibility("default"))) int close(int fd) {
  TVR_NEXT(close);
  if (!inShim && IsSimulated(fd)) {
    const ShimScope scope;
    return Boards::Instance().Close(fd);
  }
  return next_close(fd);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) noexcept {
  TVR_NEXT(ioctl);
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (!inShim && IsSimulated(fd)) {
    const ShimScope scope;
    return Boards::Instance().Driver().Ioctl(fd, request, argument);
  }
  return next_ioctl(fd, request, argument);
}

__attribute__((visibility("default"))) void* mmap64(void* address, size_t length, int protection, int flags, int fd,
                                                    off64_t offset) noexcept {
  TVR_NEXT(mmap64);
  if (!inShim && IsSimulated(fd)) {
    const ShimScope scope;
    return Boards::Instance().Mmap(address, length, protection, flags, fd, offset);
  }
  return next_mmap64(address, length, protection, flags, fd, offset);
}

__attribute__((visibility("default"))) void* mmap(void* address, size_t length, int protection, int flags, int fd,
                                                  off_t offset) noexcept {
  TVR_NEXT(mmap);
  if (!inShim && IsSimulated(fd)) {
    const ShimScope scope;
    return Boards::Instance().Mmap(address, length, protection, flags, fd, offset);
  }
  return next_mmap(address, length, protection, flags, fd, offset);
}

__attribute__((visibility("default"))) int munmap(void* address, size_t length) noexcept {
  TVR_NEXT(munmap);
  if (!inShim && boardsAlive) {
    const ShimScope scope;
    int result = 0;
    if (Boards::Instance().Munmap(address, length, &result)) return result;
  }
  return next_munmap(address, length);
}

__attribute__((visibility("default"))) off64_t lseek64(int fd, off64_t offset, int whence) noexcept {
  TVR_NEXT(lseek64);
  if (!inShim && IsSimulated(fd)) {
    const ShimScope scope;
    return Boards::Instance().Driver().Lseek64(fd, offset, whence);
  }
  return next_lseek64(fd, offset, whence);
}

__attribute__((visibility("default"))) off_t lseek(int fd, off_t offset, int whence) noexcept {
  TVR_NEXT(lseek);
  if (!inShim && IsSimulated(fd)) {
    const ShimScope scope;
    return Boards::Instance().Driver().Lseek64(fd, offset, whence);
  }
  return next_lseek(fd, offset, whence);
}

__attribute__((visibility("default"))) ssize_t read(int fd, void* buffer, size_t count) {
  TVR_NEXT(read);
  if (!inShim && IsSimulated(fd)) {
    const ShimScope scope;
    return Boards::Instance().Driver().Read(fd, buffer, count);
  }
  return next_read(fd, buffer, count);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer, size_t count) {
  TVR_NEXT(write);
  if (!inShim && IsSimulated(fd)) {
    const ShimScope scope;
    return Boards::Instance().Driver().Write(fd, buffer, count);
  }
  return next_write(fd, buffer, count);
}

__attribute__((visibility("default"))) int tvr_sim_board_raise_interrupt(int device, int module) {
  const ShimScope scope;
  return Boards::Instance().RaiseInterrupt(device, module) ? 0 : -1;
}

__attribute__((visibility("default"))) long long tvr_sim_board_global_resets(int device) {
  const ShimScope scope;
  return Boards::Instance().GlobalResets(device);
}

}  // extern "C"
