#pragma once
// How one DMA transfer is split between the processor and the driver, decided before anything moves.
// The driver's DMA engine moves 8-byte units at 8-byte aligned card offsets; what falls outside (a
// ragged head and tail, the odd elements of a repetitive transfer, a single 8-byte block that is not
// worth a system call) goes through the bank's mapping. Pure arithmetic, no access.
#include <cstdint>
#include <optional>

namespace tvr::board {

// Repeat codes of the driver's file offset (its high 32 bits).
inline constexpr int kDmaRange = 0;
inline constexpr int kDmaRepeat16 = 2;
inline constexpr int kDmaRepeat32 = 4;
inline constexpr int kDmaRepeat64 = 8;

// Modules of these types have 32-bit memory; all others are moved in 16-bit units.
inline bool IsWideModuleType(uint32_t moduleType) { return moduleType == 0x1A || moduleType == 0x1C; }

// The length rule of a repeat code: false when the driver would refuse the request.
bool DmaLengthAllowed(int repeatCode, uint64_t length, bool wideModule);

struct DmaRequest {
  int repeatCode;
  uint64_t length;
  uint64_t address;      // byte offset inside the module's bank
  uint64_t bankLength;   // bytes of the bank behind its mapping
  uint32_t bankOffset;   // the bank's physical address minus bank 0's
  bool wideModule;
};

struct DmaPlan {
  int repeatCode;
  bool wideModule;
  uint64_t headBytes;      // range transfers: bytes up to the first 8-aligned card offset
  uint64_t oddElements;    // repeat codes 2 and 4: elements moved at the location before the bulk
  uint64_t elementBytes;   // their size: 2 or 4
  uint64_t bulkOffset;     // bank offset of the bulk: after the head, or the repeated location
  uint64_t fileOffset;     // the driver's file offset of the bulk
  uint64_t bulkBytes;      // a multiple of 8
  uint64_t tailBytes;      // under 8, moved from bulkOffset + bulkBytes

  bool BulkThroughDriver() const { return bulkBytes > 15; }
};

// The plan of a request whose length rule holds; nothing when the repeat code is unknown, the head is
// longer than the request, a repeated location is not aligned to its element, or any byte the plan
// touches (through the mapping or the driver) lies outside the bank or beyond a 32-bit card offset.
std::optional<DmaPlan> PlanDmaTransfer(const DmaRequest& request);

}  // namespace tvr::board
