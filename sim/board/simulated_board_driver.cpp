// The simulated board driver. Each board's memory is a memory file covering its physical window, so the
// layer's MAP_SHARED mappings and the board's own view are the same pages.
#include "sim/board/simulated_board_driver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "sim/board/bank_word.h"
#include "tvrsysio.h"

namespace tvr::sim::board {

namespace {
// Mapping granularity: windows are rounded to it, and mmap offsets must be multiples of it.
constexpr uint32_t kPage = 4096;
// Byte offsets inside the register bank where the setters below store their 16-bit words.
constexpr std::size_t kSignatureOffset = 0;
constexpr std::size_t kModuleInfoOffset = 8;
constexpr std::size_t kSecondModuleInfoOffset = 56;
constexpr std::size_t kFpgaRevisionOffset = 32;
constexpr std::size_t kBoardTypeOffset = 50;
}  // namespace

// A page of the register bank is watched for one observer; this one passes each store on to the timer
// and the time tags of the board, whichever run.
class RegisterStores final : public RegisterStoreObserver {
 public:
  // The smallest byte range covering both the timer's and the time tags' registers, so one watch
  // on a mapping serves whichever of them is running.
  static constexpr std::size_t kFirst = std::min(SimulatedBoardTimer::kFirstRegister, SimulatedTimeTags::kFirstRegister);
  static constexpr std::size_t kEnd = std::max(SimulatedBoardTimer::kEndRegisters, SimulatedTimeTags::kEndRegisters);

  // Runs on the thread that made the store. Either target may be null when only one simulation
  // runs, and each gets every offset in the watched range.
  void AfterStore(std::size_t bankOffset) override {
    if (SimulatedBoardTimer* timer = timer_.load()) timer->AfterStore(bankOffset);
    if (SimulatedTimeTags* timeTags = timeTags_.load()) timeTags->AfterStore(bankOffset);
  }
  // The atomics let AfterStore, running on a host thread, read the pointers while SimulateTimer,
  // SimulateTimeTags or StopSimulation replaces them.
  void Set(SimulatedBoardTimer* timer, SimulatedTimeTags* timeTags) {
    timer_.store(timer);
    timeTags_.store(timeTags);
  }
  // Mmap installs a watch only while this is true, so mappings made before either simulation
  // starts are never watched.
  bool Any() const { return timer_.load() != nullptr || timeTags_.load() != nullptr; }

 private:
  std::atomic<SimulatedBoardTimer*> timer_{nullptr};
  std::atomic<SimulatedTimeTags*> timeTags_{nullptr};
};

// Per-device state: the bank layout, the memory file and the driver's own shared mapping of it,
// fault switches and counters, and the optional simulations that write through that mapping.
struct SimulatedBoardDriver::Board {
  SimulatedBankLayout layout{};
  uint32_t windowBase = 0;  // page boundary at or below the lowest bank
  // Whole pages from windowBase to past the highest bank end; the memory file and the view both
  // have this size.
  std::size_t windowSize = 0;
  int memoryFd = -1;
  uint8_t* view = nullptr;
  bool present = true;
  uint32_t irq = 11;
  // Indexed by bank number 0 to 8, like the layout.
  std::array<bool, 9> failBankInfo{};
  std::array<int, 9> bankInfoRequests{};
  int openCalls = 0;
  std::unique_ptr<SimulatedBoardTimer> timer;
  std::unique_ptr<SimulatedTimeTags> timeTags;
  RegisterStores stores;

  ~Board() {
    StopSimulation();  // their threads write through the view
    if (view != nullptr) ::munmap(view, windowSize);
    if (memoryFd >= 0) ::close(memoryFd);
  }
  // Turns a physical address into a pointer into the view: with the default layout, bank 4 sits
  // 0x20010 bytes in. Precondition: bank is 0 to 8.
  volatile uint8_t* Bank(int bank) const { return view + (layout[bank].physicalAddress - windowBase); }
  // Unwatches first so no host store reaches a timer or time tags that is being destroyed, then
  // clears the forwarder's pointers, then destroys both.
  void StopSimulation() {
    UnwatchObserver(&stores);
    stores.Set(nullptr, nullptr);
    timer.reset();
    timeTags.reset();
  }
};

// Banks 4 and 5 do not start on a page boundary, so mapping them needs a page-aligned offset below
// their address.
SimulatedBankLayout SimulatedBoardDriver::DefaultLayout(uint32_t base) {
  return {{{base + 0x00000, 0x8000},
           {base + 0x08000, 0x8000},
           {base + 0x10000, 0x8000},
           {base + 0x18000, 0x8000},
           {base + 0x20010, 0x0200},  // the global register bank, 0x10 past a page boundary
           {base + 0x20800, 0x8000},  // half way into a page
           {base + 0x29000, 0x8000},
           {base + 0x31000, 0x8000},
           {base + 0x39000, 0x4000}}};
}

SimulatedBoardDriver::SimulatedBoardDriver() = default;
SimulatedBoardDriver::~SimulatedBoardDriver() {
  for (auto& [device, board] : boards_) board->StopSimulation();  // the timer raises interrupts: gone first
  // Each recorded descriptor is a duplicate of a board's memory file that Close was never called
  // for.
  for (const auto& [fd, device] : descriptors_) ::close(fd);
}

void SimulatedBoardDriver::AddBoard(int device) {
  // Default boards lie 0x100000 apart from 0xF0000000, so device 2's bank 0 is at 0xF0200000. No
  // two default windows, each 0x3D000 bytes, overlap.
  AddBoard(device, DefaultLayout(0xF0000000u + static_cast<uint32_t>(device) * 0x100000u));
  SetSignature(device, static_cast<uint16_t>(0x4000 | (device & 0x0F)));
  SetFpgaRevision(device, 0x22);
}

// Sizes the window from the lowest bank start to the highest bank end, backs it with an anonymous
// memory file, and maps that file shared. The test's view and every later host mapping of the same
// file offsets are therefore the same pages. A board already at this device number is replaced and
// destroyed.
void SimulatedBoardDriver::AddBoard(int device, const SimulatedBankLayout& layout) {
  auto board = std::make_unique<Board>();
  board->layout = layout;
  uint32_t low = UINT32_MAX;
  // Kept 64-bit so a bank that ends at the 4 GiB boundary does not wrap to 0.
  uint64_t high = 0;
  for (const SimulatedBank& bank : layout) {
    low = std::min(low, bank.physicalAddress);
    high = std::max<uint64_t>(high, uint64_t{bank.physicalAddress} + bank.length);
  }
  // Rounds down to a page. For device 0 the lowest bank is already on a boundary, so windowBase is
  // 0xF0000000.
  board->windowBase = low - low % kPage;
  // Rounds the span up to whole pages. For the default layout of device 0, high is 0xF003D000, so
  // the size is 0x3D000.
  board->windowSize = (high - board->windowBase + kPage - 1) / kPage * kPage;
  // On either failure the exception destroys the partly built board, whose destructor closes the
  // file if it was opened.
  board->memoryFd = ::memfd_create("tvr-simulated-board", MFD_CLOEXEC);
  if (board->memoryFd < 0 || ::ftruncate(board->memoryFd, static_cast<off_t>(board->windowSize)) != 0)
    throw std::runtime_error("simulated board: no memory file");
  void* view = ::mmap(nullptr, board->windowSize, PROT_READ | PROT_WRITE, MAP_SHARED, board->memoryFd, 0);
  if (view == MAP_FAILED) throw std::runtime_error("simulated board: cannot map its memory");
  board->view = static_cast<uint8_t*>(view);
  // Only the insertion needs the lock; the file and view belong to this board alone until now.
  std::lock_guard guard(mutex_);
  boards_[device] = std::move(board);
  // Uses try_emplace, so re-adding a device keeps its interrupt counts.
  interrupts_.AddDevice(device);
}

// The caller holds mutex_. Throws out_of_range for an unknown device.
SimulatedBoardDriver::Board& SimulatedBoardDriver::BoardOf(int device) {
  auto it = boards_.find(device);
  if (it == boards_.end()) throw std::out_of_range("simulated board: no such device");
  return *it->second;
}

// The caller holds mutex_. Returns null when the descriptor is unknown or its board is gone.
SimulatedBoardDriver::Board* SimulatedBoardDriver::BoardOfDescriptor(int fd) {
  auto it = descriptors_.find(fd);
  if (it == descriptors_.end()) return nullptr;
  auto board = boards_.find(it->second);
  return board == boards_.end() ? nullptr : board->second.get();
}

// The pointer is used after the lock is released. It stays valid until the board is replaced or
// the driver destroyed.
volatile uint8_t* SimulatedBoardDriver::BankMemory(int device, int bank) {
  std::lock_guard guard(mutex_);
  return BoardOf(device).Bank(bank);
}

void SimulatedBoardDriver::SetWord(int device, int bank, std::size_t offset, uint16_t value) {
  // BankWord makes this one atomic 16-bit access, the same kind the timer uses.
  BankWord(BankMemory(device, bank), offset).store(value);
}

uint16_t SimulatedBoardDriver::Word(int device, int bank, std::size_t offset) {
  return BankWord(BankMemory(device, bank), offset).load();
}

void SimulatedBoardDriver::SetSignature(int device, uint16_t signature) {
  SetRegister(device, kSignatureOffset, signature);
}

void SimulatedBoardDriver::SetModuleType(int device, int module, uint16_t moduleInfo) {
  // Modules 0 to 3 have consecutive words from offset 8, the rest from offset 56: module 5 lands
  // at 58.
  const std::size_t offset =
      module < 4 ? kModuleInfoOffset + 2 * module : kSecondModuleInfoOffset + 2 * (module - 4);
  SetRegister(device, offset, moduleInfo);
}

void SimulatedBoardDriver::SetFpgaRevision(int device, uint16_t revision) {
  SetRegister(device, kFpgaRevisionOffset, revision);
}

void SimulatedBoardDriver::SetBoardType(int device, uint16_t boardType) {
  SetRegister(device, kBoardTypeOffset, boardType);
}

void SimulatedBoardDriver::SimulateTimer(int device) {
  std::lock_guard guard(mutex_);
  Board& board = BoardOf(device);
  if (board.timer) return;
  board.timer = std::make_unique<SimulatedBoardTimer>(
      board.Bank(kRegisterBank), [this, device] { interrupts_.Raise(device, static_cast<int>(kRegisterBank)); });
  // Passes both current pointers, so starting one simulation keeps the other one forwarded.
  board.stores.Set(board.timer.get(), board.timeTags.get());
}

void SimulatedBoardDriver::SimulateTimeTags(int device) {
  std::lock_guard guard(mutex_);
  Board& board = BoardOf(device);
  if (board.timeTags) return;
  SimulatedTimeTags::ModuleBanks modules{};
  // Each module's entry is its bank's board-side pointer and that bank's length, taken from bank 0
  // upward by index.
  for (unsigned m = 0; m < modules.size(); ++m) modules[m] = {board.Bank(static_cast<int>(m)), board.layout[m].length};
  board.timeTags = std::make_unique<SimulatedTimeTags>(board.Bank(kRegisterBank), modules);
  board.stores.Set(board.timer.get(), board.timeTags.get());
}

SimulatedTimeTags* SimulatedBoardDriver::TimeTags(int device) {
  std::lock_guard guard(mutex_);
  return BoardOf(device).timeTags.get();
}

SimulatedBoardTimer* SimulatedBoardDriver::Timer(int device) {
  std::lock_guard guard(mutex_);
  return BoardOf(device).timer.get();
}

void SimulatedBoardDriver::SetIrqNumber(int device, uint32_t irq) {
  std::lock_guard guard(mutex_);
  // The TVR_IOCTL_IRQ_NUMBER request copies out this value, which is 11 until it is set here.
  BoardOf(device).irq = irq;
}

void SimulatedBoardDriver::SetNodePresent(int device, bool present) {
  std::lock_guard guard(mutex_);
  BoardOf(device).present = present;
}

void SimulatedBoardDriver::FailBankInfo(int device, int bank, bool fail) {
  std::lock_guard guard(mutex_);
  // at() throws for a bank outside 0 to 8.
  BoardOf(device).failBankInfo.at(static_cast<std::size_t>(bank)) = fail;
}

void SimulatedBoardDriver::FailMmap(bool fail) {
  std::lock_guard guard(mutex_);
  failMmap_ = fail;
}

int SimulatedBoardDriver::OpenCalls(int device) const {
  std::lock_guard guard(mutex_);
  auto it = boards_.find(device);
  // An unknown device reads as 0 rather than throwing.
  return it == boards_.end() ? 0 : it->second->openCalls;
}

int SimulatedBoardDriver::BankInfoRequests(int device, int bank) const {
  std::lock_guard guard(mutex_);
  auto it = boards_.find(device);
  return it == boards_.end() ? 0 : it->second->bankInfoRequests.at(static_cast<std::size_t>(bank));
}

std::vector<SimulatedBoardDriver::MmapCall> SimulatedBoardDriver::MmapCalls() const {
  std::lock_guard guard(mutex_);
  return mmapCalls_;
}

int SimulatedBoardDriver::MunmapCalls() const {
  std::lock_guard guard(mutex_);
  return munmapCalls_;
}

int SimulatedBoardDriver::OpenDescriptors() const {
  std::lock_guard guard(mutex_);
  return static_cast<int>(descriptors_.size());
}

int SimulatedBoardDriver::Open(const char* path, int flags) {
  std::lock_guard guard(mutex_);
  int device = -1;
  char rest = '\0';
  // sscanf returns 1 only when the number ends the path. "/dev/morwel3" matches; "/dev/morwel3x"
  // also fills rest, returns 2, and is refused.
  if (path == nullptr || std::sscanf(path, "/dev/morwel%d%c", &device, &rest) != 1) {
    errno = ENOENT;
    return -1;
  }
  auto it = boards_.find(device);
  if (it == boards_.end()) {
    errno = ENOENT;
    return -1;
  }
  Board& board = *it->second;
  // Counted before the presence and access checks, so failed opens of a known device count too.
  ++board.openCalls;
  if (!board.present) {
    errno = ENOENT;
    return -1;
  }
  // Only read-write opens are accepted; O_RDONLY and O_WRONLY get EACCES.
  if ((flags & O_ACCMODE) != O_RDWR) {
    errno = EACCES;
    return -1;
  }
  // A real descriptor of its own, so no number is ever shared with another open file.
  const int fd = ::fcntl(board.memoryFd, F_DUPFD_CLOEXEC, 0);
  // If fcntl fails, its -1 and errno pass through and nothing is recorded.
  if (fd >= 0) descriptors_[fd] = device;
  return fd;
}

int SimulatedBoardDriver::Close(int fd) {
  std::lock_guard guard(mutex_);
  // An unknown number is refused without calling the real close, so descriptors the driver never
  // handed out are left alone.
  if (descriptors_.erase(fd) == 0) {
    errno = EBADF;
    return -1;
  }
  // Drops the seek position, so a later descriptor that reuses the number starts at 0.
  positions_.erase(fd);
  return ::close(fd);
}

int SimulatedBoardDriver::Ioctl(int fd, unsigned long request, void* argument) {
  // Dispatched before taking mutex_: that lock is not recursive, and it must not be held while a
  // wait blocks.
  if (SimulatedInterrupts::Serves(request)) return InterruptRequest(fd, request, argument);
  std::lock_guard guard(mutex_);
  Board* board = BoardOfDescriptor(fd);
  if (board == nullptr) {
    errno = EBADF;
    return -1;
  }
  switch (request) {
    case TVR_IOCTL_BANK_INFO: {
      auto* info = static_cast<TvrBankInfo*>(argument);
      // dwBank is checked against the 9 banks before it is used as an index. An out-of-range bank
      // fails with EINVAL and is not counted.
      if (info == nullptr || info->dwBank >= board->layout.size()) {
        errno = EINVAL;
        return -1;
      }
      // Counted even when the failure switch then refuses the request.
      ++board->bankInfoRequests[info->dwBank];
      if (board->failBankInfo[info->dwBank]) {
        errno = EIO;
        return -1;
      }
      info->dwAddress = board->layout[info->dwBank].physicalAddress;
      info->dwLength = board->layout[info->dwBank].length;
      return 0;
    }
    case TVR_IOCTL_IRQ_NUMBER:
      if (argument == nullptr) {
        errno = EFAULT;
        return -1;
      }
      std::memcpy(argument, &board->irq, sizeof board->irq);
      return 0;
    default:
      errno = ENOTTY;
      return -1;
  }
}

// Served outside the driver's lock: a wait may block for as long as its time-out.
int SimulatedBoardDriver::InterruptRequest(int fd, unsigned long request, void* argument) {
  int device = -1;
  {
    std::lock_guard guard(mutex_);
    auto it = descriptors_.find(fd);
    if (it == descriptors_.end()) {
      errno = EBADF;
      return -1;
    }
    device = it->second;
  }
  // Serve takes only the interrupts' own lock and may block until a raise or its time-out.
  return interrupts_.Serve(device, request, argument);
}

// offset is a physical address, not a file offset. The file offset is its distance from
// windowBase.
void* SimulatedBoardDriver::Mmap(void* address, std::size_t length, int protection, int flags, int fd,
                                 off64_t offset) {
  std::lock_guard guard(mutex_);
  auto device = descriptors_.find(fd);
  Board* board = BoardOfDescriptor(fd);
  if (board == nullptr) {
    errno = EBADF;
    return MAP_FAILED;
  }
  // Recorded before any check, so refused calls appear in MmapCalls too.
  mmapCalls_.push_back({device->second, length, offset});
  // The driver maps board memory by physical page, shared, and nothing outside the board's window.
  const bool inWindow = offset >= board->windowBase && offset % kPage == 0 &&
                        static_cast<uint64_t>(offset) + length <= uint64_t{board->windowBase} + board->windowSize;
  // A mapping without MAP_SHARED is refused, since it would not share pages with the board's view.
  if (failMmap_ || !inWindow || (flags & MAP_SHARED) == 0) {
    errno = failMmap_ ? ENOMEM : EINVAL;
    return MAP_FAILED;
  }
  void* mapped = ::mmap(address, length, protection, flags, board->memoryFd,
                        static_cast<off_t>(offset - board->windowBase));
  // A watch is added only while a simulation runs, so mappings made earlier never get one.
  if (mapped != MAP_FAILED && board->stores.Any())
    WatchBankStores(*board, static_cast<uint8_t*>(mapped), offset, length);
  return mapped;
}

// The timer and the time tags hear of the host's stores to their registers through this mapping, when it
// covers them.
void SimulatedBoardDriver::WatchBankStores(Board& board, uint8_t* mapped, off64_t offset, std::size_t length) {
  const uint64_t bank = board.layout[kRegisterBank].physicalAddress;
  const auto from = static_cast<uint64_t>(offset);
  // Returns unless this mapping covers bytes kFirst to kEnd of the register bank. A mapping
  // covering only part of them gets no watch.
  if (bank + RegisterStores::kFirst < from || bank + RegisterStores::kEnd > from + length) return;
  // Watches those bytes at the register bank's own address inside this mapping.
  WatchRegisterStores(mapped + (bank - from), RegisterStores::kFirst, RegisterStores::kEnd, &board.stores);
}

int SimulatedBoardDriver::Munmap(void* address, std::size_t length) {
  std::lock_guard guard(mutex_);
  ++munmapCalls_;
  // Counted for any address. The watch is removed before the pages go, so no watch refers to an
  // unmapped range.
  UnwatchRegisterStores(address, length);
  return ::munmap(address, length);
}

off64_t SimulatedBoardDriver::Lseek64(int fd, off64_t offset, int whence) {
  std::lock_guard guard(mutex_);
  if (BoardOfDescriptor(fd) == nullptr) {
    errno = EBADF;
    return -1;
  }
  // Only absolute, non-negative positions are taken. Their meaning is decoded and checked by Dma,
  // not here.
  if (whence != SEEK_SET || offset < 0) {
    errno = EINVAL;
    return -1;
  }
  positions_[fd] = offset;
  return offset;
}

std::vector<SimulatedBoardDriver::DmaCall> SimulatedBoardDriver::DmaCalls() const {
  std::lock_guard guard(mutex_);
  return dmaCalls_;
}

void SimulatedBoardDriver::ShortenDma(int device, std::size_t missingBytes) {
  std::lock_guard guard(mutex_);
  // Kept per device rather than per board, so it survives replacing the board.
  dmaShortfall_[device] = missingBytes;
}

// Records the call, decodes the position, checks that every touched byte lies in one bank, then
// copies through the driver's own view so the board's memory sees it at once.
ssize_t SimulatedBoardDriver::Dma(int fd, uint8_t* readInto, const uint8_t* writeFrom, std::size_t count) {
  const bool write = writeFrom != nullptr;
  std::lock_guard guard(mutex_);
  Board* board = BoardOfDescriptor(fd);
  if (board == nullptr) {
    errno = EBADF;
    return -1;
  }
  const int device = descriptors_.at(fd);
  // operator[] gives a descriptor that was never seeked position 0.
  const off64_t position = positions_[fd];
  // Logged before validation, so failed transfers appear in DmaCalls too.
  dmaCalls_.push_back({device, write, position, count});

  // Position (2 << 32) | 0x100 decodes to repeat 2 and cardOffset 0x100.
  const uint64_t repeat = static_cast<uint64_t>(position) >> 32;
  const uint64_t cardOffset = static_cast<uint64_t>(position) & 0xFFFFFFFFu;
  const bool knownRepeat = repeat == 0 || repeat == 2 || repeat == 4 || repeat == 8;
  // A repeated transfer needs only its count to be a multiple of 8; its offset need not be
  // 8-aligned.
  if ((readInto == nullptr && writeFrom == nullptr) || !knownRepeat || count % 8 != 0 || (repeat == 0 && cardOffset % 8 != 0)) {
    errno = EINVAL;
    return -1;
  }
  // The bytes the engine reaches: the range, or the one repeated location.
  const uint64_t physical = uint64_t{board->layout[0].physicalAddress} + cardOffset;
  // A repeat touches only its repeat bytes at one address, whatever the count; a range touches
  // count bytes.
  const uint64_t span = repeat == 0 ? count : repeat;
  const auto bank = std::find_if(board->layout.begin(), board->layout.end(), [&](const SimulatedBank& b) {
    return physical >= b.physicalAddress && physical + span <= uint64_t{b.physicalAddress} + b.length;
  });
  if (bank == board->layout.end()) {
    errno = EFAULT;
    return -1;
  }

  // With a shortfall of 8, a 32-byte request moves 24. A shortfall at or above count moves 0 and
  // still returns success.
  const std::size_t moved = count - std::min(count, dmaShortfall_[device]);
  uint8_t* card = board->view + (physical - board->windowBase);
  // For a range the loop runs once with the whole amount. With repeat 2 and 16 bytes it copies the
  // same 2 card bytes 8 times, each to or from the next 2 caller bytes.
  const std::size_t unit = repeat == 0 ? moved : static_cast<std::size_t>(repeat);
  for (std::size_t done = 0; done < moved; done += unit) {
    // Caps only the last piece, when a shortfall leaves moved not a multiple of the repeat size.
    const std::size_t bytes = std::min(unit, moved - done);
    if (write)
      std::memcpy(card, writeFrom + done, bytes);
    else
      std::memcpy(readInto + done, card, bytes);
  }
  return static_cast<ssize_t>(moved);
}

ssize_t SimulatedBoardDriver::Read(int fd, void* buffer, std::size_t count) {
  return Dma(fd, static_cast<uint8_t*>(buffer), nullptr, count);
}

ssize_t SimulatedBoardDriver::Write(int fd, const void* buffer, std::size_t count) {
  return Dma(fd, nullptr, static_cast<const uint8_t*>(buffer), count);
}

}  // namespace tvr::sim::board
