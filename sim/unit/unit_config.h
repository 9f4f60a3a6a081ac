#pragma once
// What a simulated unit is at power-up: its identity registers, the module types in its slots, the
// header version it announces, and the knobs tests turn (IRIG lock, clock source, message limit).
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "sim/unit/module_memory.h"

namespace tvr::sim::unit {

struct UnitIdentity {
  std::uint16_t familyCode = 0x4E00;  // high byte of boardSigId: a 7100-series signature
  std::uint8_t uniqueId = 0x01;       // low byte of boardSigId
  std::uint16_t boardType = 0xE553;
  std::uint16_t fpgaRevision = 0x0231;  // hardware revision 0x23, minor 1
  std::uint16_t serialNumber = 1553;
  std::uint16_t firmwareMajor = 3;
  std::uint16_t firmwareMinor = 12;
  std::array<std::uint8_t, 6> mac{0x02, 0x54, 0x56, 0x00, 0x15, 0x53};  // locally administered
  std::uint32_t ipAddress = 0xC0A80114;                                 // 192.168.1.20, host order
};

struct UnitConfig {
  UnitIdentity identity;
  // Bits 2..0 of the CommOptions register: 0 announces version 0 headers, 1 to 6 version 1.
  unsigned headerVersion = 0;
  // A unit answers every request in the header version it came in. A strict one drops requests not in
  // the version it announces, except the two reads a host makes before it knows that version: the
  // probe of byte 0 of module 0 and the read of CommOptions. A host that never switches shows up.
  bool strictHeaderVersion = false;
  // A unit answers a read with the request's header, the version 1 debug byte included. One that does
  // not echo that byte answers with it cleared, as earlier firmware may.
  bool echoesDebugByte = true;
  // A unit keeps each module's 32-bit interrupt counter (types 4, 5 and 13). One that does not leaves the
  // counter where it is and only notifies, as some firmware does.
  bool countsInterrupts = true;
  // Module type (bits 0..4 of the module information words) per slot; 4 for the register bank's own
  // slot is not required: the bank's interrupt is the timer's and uses the type 4 offsets.
  std::array<std::uint16_t, kModuleCount> moduleTypes{4, 4, 5, 13, 0, 5, 0, 0};
  bool supportsEomClear = true;  // OptionsReg bit 0
  bool irigAvailable = true;
  std::chrono::milliseconds irigLockDelay{0};  // IRIG time becomes available this long after power-up
  // Wall clock for the IRIG decoder; empty means the host clock.
  std::function<std::chrono::system_clock::time_point()> wallClock;
  // Largest request or reply datagram the unit handles (its network buffer). Larger ones are dropped.
  std::size_t maxMessageSize = 1471;
  // Network programming: status reads that still show "in progress", and whether it ends failed.
  unsigned netProgrammingBusyReads = 3;
  bool netProgrammingFails = false;
  // A unit whose flash never finishes: the status stays "in progress" for good.
  bool netProgrammingStuck = false;
  // powerStatus of the battery record at power-up (active-low flags): power and comm ports powered,
  // comm port enumerated, battery installed.
  std::uint16_t powerStatus = 0xBEAF;
};

// Where a module type keeps its interrupt event request byte and its 32-bit interrupt counter. Types
// other than 4, 5 and 13 are armed at offset 0 and keep no counter.
struct InterruptOffsets {
  std::uint32_t event;
  std::optional<std::uint32_t> counter;
};
InterruptOffsets InterruptOffsetsForType(std::uint16_t moduleType);
// The offsets a module uses: by its type, except the register bank, whose timer interrupt uses type 4's.
std::optional<InterruptOffsets> InterruptOffsetsForModule(unsigned module, const UnitConfig& config);

}  // namespace tvr::sim::unit
