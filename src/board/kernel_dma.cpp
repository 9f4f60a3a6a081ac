// DMA transfers. The driver learns where to transfer from the descriptor's file position, which every
// transfer on the device shares: the seek and the read or write that follows it are made under the
// device's transfer lock, and so are the read-modify-write of head and tail words, so that transfers
// from several threads never see each other's position or half-merged words.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "board/bank_window.h"
#include "board/kernel_devices.h"
#include "board/kernel_dma_plan.h"
#include "board/kernel_port.h"

namespace tvr::board {
namespace {

enum class Direction { kRead, kWrite };

std::array<std::mutex, TVR_MAX_KERNEL_DEVICES> transferLocks;

// One 16-bit or 32-bit access, as the module's memory or register expects it.
void MoveUnit(Direction direction, const BankWindow& bank, uint64_t offset, uint64_t unit, uint8_t* data) {
  if (unit == 4) {
    uint32_t value = 0;
    if (direction == Direction::kRead) {
      value = bank.Load32(offset);
      std::memcpy(data, &value, sizeof value);
    } else {
      std::memcpy(&value, data, sizeof value);
      bank.Store32(offset, value);
    }
  } else {
    uint16_t value = 0;
    if (direction == Direction::kRead) {
      value = bank.Load16(offset);
      std::memcpy(data, &value, sizeof value);
    } else {
      std::memcpy(&value, data, sizeof value);
      bank.Store16(offset, value);
    }
  }
}

// The 8-byte block that is not worth a system call: 16-bit or 32-bit units by module type, consecutive
// for a range, all at the one location of a repetitive transfer.
void MoveBlockOfEight(Direction direction, const BankWindow& bank, const DmaPlan& plan, uint8_t* data) {
  const uint64_t unit = plan.wideModule ? 4 : 2;
  const uint64_t start = plan.bulkOffset - plan.bulkOffset % unit;
  for (uint64_t i = 0; i < 8 / unit; ++i) {
    const uint64_t offset = plan.repeatCode == kDmaRange ? start + i * unit : start;
    MoveUnit(direction, bank, offset, unit, data + i * unit);
  }
}

// The odd elements of a repetitive transfer, each one access to the repeated location.
void MoveOddElements(Direction direction, const BankWindow& bank, const DmaPlan& plan, uint8_t* data) {
  for (uint64_t i = 0; i < plan.oddElements; ++i)
    MoveUnit(direction, bank, plan.bulkOffset, plan.elementBytes, data + i * plan.elementBytes);
}

// Bytes through the 32-bit words that hold them (head and tail of a range).
void MoveBytes(Direction direction, const BankWindow& bank, uint64_t offset, uint64_t count, uint8_t* data) {
  if (direction == Direction::kRead)
    bank.ReadBytes(offset, data, count);
  else
    bank.WriteBytes(offset, data, count);
}

// Bytes the driver moved: the bulk at the plan's file offset, or nothing when the seek fails.
uint64_t DriverTransfer(Direction direction, int descriptor, const DmaPlan& plan, uint8_t* data) {
  const auto position = static_cast<off64_t>(plan.fileOffset);
  if (Kernel().Lseek64(descriptor, position, SEEK_SET) != position) return 0;
  const ssize_t moved = direction == Direction::kRead ? Kernel().Read(descriptor, data, plan.bulkBytes)
                                                      : Kernel().Write(descriptor, data, plan.bulkBytes);
  return moved < 0 ? 0 : static_cast<uint64_t>(moved);
}

int Transfer(Direction direction, int device, int module, PVOID buffer, unsigned long length,
             unsigned long address, int repeatCode) {
  if (!DeviceNumberInRange(device) || !BankNumberInRange(module)) return ekernelbadparam;
  EnsureKernelTableInitialized();
  const bool wide = IsWideModuleType(DevInfo[device].dwDPRType[module]);
  if (!DmaLengthAllowed(repeatCode, length, wide)) return edmarefused;
  const t_devinfo* record = OpenDeviceRecord(device);
  if (record == nullptr) return ekerneldevicenotopen;
  if (buffer == nullptr && length > 0) return ekernelbadpointer;

  // The bank's mapping and its recorded offset on the card are both needed: without them the file
  // offset would point at the wrong memory.
  if (record->physMem[module] == nullptr) return edmarefused;
  auto* bankStart = static_cast<volatile uint8_t*>(record->physMem[module]) + record->dwPhysAdjustFactor[module];
  if (reinterpret_cast<uintptr_t>(bankStart) % 4 != 0) return edmarefused;
  const std::optional<DmaPlan> plan =
      PlanDmaTransfer({.repeatCode = repeatCode,
                       .length = length,
                       .address = address,
                       .bankLength = record->dwLength[module] - record->dwPhysAdjustFactor[module],
                       .bankOffset = record->offsetFromStartOfCard[module],
                       .wideModule = wide});
  if (!plan) return edmarefused;

  const BankWindow bank(bankStart);
  auto* data = static_cast<uint8_t*>(buffer);
  const std::lock_guard lock(transferLocks[static_cast<std::size_t>(device)]);

  MoveBytes(direction, bank, address, plan->headBytes, data);
  data += plan->headBytes;
  MoveOddElements(direction, bank, *plan, data);
  data += plan->oddElements * plan->elementBytes;

  uint64_t moved = 0;
  if (plan->BulkThroughDriver()) {
    moved = DriverTransfer(direction, record->iHandle, *plan, data);
  } else if (plan->bulkBytes == 8) {
    MoveBlockOfEight(direction, bank, *plan, data);
    moved = 8;
  }
  if (moved != plan->bulkBytes) return edmaincomplete;
  data += plan->bulkBytes;

  MoveBytes(direction, bank, plan->bulkOffset + plan->bulkBytes, plan->tailBytes, data);
  return 0;
}

}  // namespace
}  // namespace tvr::board

using tvr::board::Direction;

int PerformRepetitiveDMARead(int device, int module, PVOID buffer, unsigned long length, unsigned long address,
                             int repeatCode) {
  return tvr::board::Transfer(Direction::kRead, device, module, buffer, length, address, repeatCode);
}

int PerformRepetitiveDMAWrite(int device, int module, PVOID buffer, unsigned long length, unsigned long address,
                              int repeatCode) {
  return tvr::board::Transfer(Direction::kWrite, device, module, buffer, length, address, repeatCode);
}

int PerformDMARead(int device, int module, PVOID buffer, unsigned long length, unsigned long address) {
  return PerformRepetitiveDMARead(device, module, buffer, length, address, tvr::board::kDmaRange);
}

int PerformDMAWrite(int device, int module, PVOID buffer, unsigned long length, unsigned long address) {
  return PerformRepetitiveDMAWrite(device, module, buffer, length, address, tvr::board::kDmaRange);
}

int IsDMASupported(int /*device*/) { return 1; }
