#pragma once
// A simulated kernel driver for 7100-series boards, behind the kernel device layer's port. Each board has
// a node "/dev/morwel<n>", 9 banks at physical addresses of its own (banks 4 and 5 start inside a page),
// and memory that both the layer's mappings and the test see: mmap maps the board's memory at the file
// offset the layer asks for, so a write through either side shows on the other.
//
// Requests served: 1 (bank information), 5 (IRQ number), and the interrupt requests 2, 3, 4, 6, 8 and 9
// (simulated_interrupts.h), whose waits block without holding the driver's lock; DMA reads and writes
// (below). The timer of the register bank and the modules' time tags run when asked for (SimulateTimer,
// SimulateTimeTags); the IRIG-B decoder is live_irig_decoder.h.
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "board/kernel_port.h"
#include "sim/board/simulated_board_timer.h"
#include "sim/board/simulated_interrupts.h"
#include "sim/board/simulated_time_tags.h"

namespace tvr::sim::board {

struct SimulatedBank {
  uint32_t physicalAddress;
  uint32_t length;
};
using SimulatedBankLayout = std::array<SimulatedBank, 9>;

class SimulatedBoardDriver final : public tvr::board::KernelPort {
 public:
  // A plausible layout of a board whose bank 0 lies at base (a page boundary).
  static SimulatedBankLayout DefaultLayout(uint32_t base);
  static constexpr std::size_t kRegisterBank = 4;

  SimulatedBoardDriver();
  ~SimulatedBoardDriver() override;
  SimulatedBoardDriver(const SimulatedBoardDriver&) = delete;
  SimulatedBoardDriver& operator=(const SimulatedBoardDriver&) = delete;

  // A board of the 7100 series: signature 0x4000 with the device number's low nibble as unique ID,
  // interface revision 0x22, all module types 0.
  void AddBoard(int device);
  void AddBoard(int device, const SimulatedBankLayout& layout);

  // The board's own view of its memory.
  volatile uint8_t* BankMemory(int device, int bank);
  void SetWord(int device, int bank, std::size_t offset, uint16_t value);
  uint16_t Word(int device, int bank, std::size_t offset);
  void SetRegister(int device, std::size_t offset, uint16_t value) { SetWord(device, kRegisterBank, offset, value); }
  uint16_t Register(int device, std::size_t offset) { return Word(device, kRegisterBank, offset); }
  void SetSignature(int device, uint16_t signature);
  void SetModuleType(int device, int module, uint16_t moduleInfo);
  void SetFpgaRevision(int device, uint16_t revision);
  void SetBoardType(int device, uint16_t boardType);
  void SetIrqNumber(int device, uint32_t irq);

  // Faults: a missing node, a refused bank information request, a refused mmap.
  void SetNodePresent(int device, bool present);
  void FailBankInfo(int device, int bank, bool fail);
  void FailMmap(bool fail);
  // Fault: from now on the device's DMA transfers move this many bytes fewer than asked (0 to stop).
  void ShortenDma(int device, std::size_t missingBytes);

  // What the layer asked of the driver.
  struct MmapCall {
    int device;
    std::size_t length;
    off64_t offset;
  };
  int OpenCalls(int device) const;
  int BankInfoRequests(int device, int bank) const;
  std::vector<MmapCall> MmapCalls() const;
  // DMA: read and write move bytes between the caller and the board at the descriptor's position, set
  // by lseek64: its low 32 bits are the offset from bank 0's physical address, its high 32 bits the
  // repeat code (0 a range at an 8-aligned offset; 2, 4 or 8 one location of that many bytes, over and
  // over). Counts are multiples of 8 and every byte lies inside one bank; anything else fails with EINVAL
  // or EFAULT and moves nothing.
  struct DmaCall {
    int device;
    bool write;
    off64_t position;  // the file offset the transfer was made at
    std::size_t count;
    bool operator==(const DmaCall&) const = default;
  };
  std::vector<DmaCall> DmaCalls() const;
  int MunmapCalls() const;
  int OpenDescriptors() const;

  // Runs the register bank's timer of the board (simulated_board_timer.h) from now on; its reset values
  // are the registers as they are now. Mappings of the bank made before this call do not reach it.
  void SimulateTimer(int device);
  // The board's timer, or null while it is not simulated.
  SimulatedBoardTimer* Timer(int device);
  // Runs the time tags of the board's populated modules (simulated_time_tags.h) from now on. As for the
  // timer, mappings of the register bank made before this call do not see softwareReset stores.
  void SimulateTimeTags(int device);
  // The board's time tags, or null while they are not simulated.
  SimulatedTimeTags* TimeTags(int device);

  // Raise interrupts, read the counts, see who is blocked.
  SimulatedInterrupts& Interrupts() { return interrupts_; }

  int Open(const char* path, int flags) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* argument) override;
  void* Mmap(void* address, std::size_t length, int protection, int flags, int fd, off64_t offset) override;
  int Munmap(void* address, std::size_t length) override;
  off64_t Lseek64(int fd, off64_t offset, int whence) override;
  ssize_t Read(int fd, void* buffer, std::size_t count) override;
  ssize_t Write(int fd, const void* buffer, std::size_t count) override;

 private:
  struct Board;
  // A DMA read when writeFrom is null, else a write.
  ssize_t Dma(int fd, uint8_t* readInto, const uint8_t* writeFrom, std::size_t count);
  Board& BoardOf(int device);
  void WatchBankStores(Board& board, uint8_t* mapped, off64_t offset, std::size_t length);
  Board* BoardOfDescriptor(int fd);
  int InterruptRequest(int fd, unsigned long request, void* argument);

  mutable std::mutex mutex_;
  std::map<int, std::unique_ptr<Board>> boards_;
  std::map<int, int> descriptors_;  // descriptor -> device
  std::map<int, off64_t> positions_;
  std::vector<DmaCall> dmaCalls_;
  std::map<int, std::size_t> dmaShortfall_;  // device -> bytes each transfer leaves out
  std::vector<MmapCall> mmapCalls_;
  int munmapCalls_ = 0;
  bool failMmap_ = false;
  SimulatedInterrupts interrupts_;  // last: its waiters leave before anything else goes
};

}  // namespace tvr::sim::board
