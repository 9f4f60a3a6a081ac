#pragma once
// The simulated Kivo unit, independent of how requests reach it: eight modules of dual-port memory,
// module 4 as the global register bank, the populated modules' running time tags (register_map.h),
// interrupt arming and notification, and counters. Front ends
// (the UDP server, a simulated USB engine) hand it request datagrams and deliver what it answers.
// Every public operation is thread-safe.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/unit/module_memory.h"
#include "sim/unit/module_time_tags.h"
#include "sim/unit/register_bank.h"
#include "sim/unit/unit_config.h"
#include "sim/unit/wire_header.h"

namespace tvr::sim::unit {

// The sender of a request as the front end knows it; notifications go back to it. The UDP server uses
// the IPv4 address and port (host order); other front ends number their channels in `port`.
struct ClientAddress {
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
  friend bool operator==(const ClientAddress&, const ClientAddress&) = default;
};

struct Notification {
  ClientAddress to;
  std::vector<std::uint8_t> bytes;
};

struct RequestCounters {
  std::uint64_t byteReads = 0;
  std::uint64_t wordReads = 0;  // including those with the end-of-message clear
  std::uint64_t eomClearReads = 0;
  std::uint64_t byteWrites = 0;
  std::uint64_t wordWrites = 0;
  std::uint64_t headerV0 = 0;  // accepted requests by header version
  std::uint64_t headerV1 = 0;
  std::uint64_t interruptChannel = 0;                   // accepted requests carrying the interrupt-channel bit
  std::uint64_t rejectedHeader = 0;                     // unparsable header, unknown version, unused or misplaced bits
  std::uint64_t rejectedLength = 0;                     // body size does not match the element count
  std::uint64_t rejectedOffset = 0;                     // offset beyond the 64 KiB of a module
  std::uint64_t rejectedSize = 0;                       // request or reply above the unit's message limit
  std::uint64_t rejectedVersion = 0;                    // a strict unit's requests in the version it does not announce
  std::uint64_t arms = 0;                               // interrupt arming writes
  std::uint64_t interrupts = 0;                         // interrupts raised, all modules
  std::uint64_t notifications = 0;                      // notifications issued to arming hosts
  std::array<std::uint64_t, kModuleCount> eomClears{};  // per module

  std::uint64_t Reads() const { return byteReads + wordReads; }
  std::uint64_t Writes() const { return byteWrites + wordWrites; }
  std::uint64_t Rejected() const {
    return rejectedHeader + rejectedLength + rejectedOffset + rejectedSize + rejectedVersion;
  }
};

class UnitModel {
 public:
  using Clock = std::chrono::steady_clock;

  explicit UnitModel(const UnitConfig& config = {});
  UnitModel(const UnitModel&) = delete;
  UnitModel& operator=(const UnitModel&) = delete;

  // Handles one request datagram from `from`. Answers true with `reply` filled for a read; false for a
  // write (no reply) and for a request the unit drops (counted under rejected*).
  bool HandleRequest(std::span<const std::uint8_t> datagram, const ClientAddress& from,
                     std::vector<std::uint8_t>& reply);

  // Raises the interrupt of `module`: bumps its counter and answers one notification per host that
  // armed it (then disarmed). With `eventOffset`, the notifications carry that offset instead of the
  // module's own, as a misbehaving unit would send. A module out of range raises nothing.
  std::vector<Notification> TriggerInterrupt(unsigned module, std::optional<std::uint32_t> eventOffset = {});
  // Raises `module`'s interrupt every `period` (0 stops).
  void SetPeriodicInterrupt(unsigned module, std::chrono::milliseconds period);
  // Runs time-driven behaviour due by now (the bank's timer, periodic interrupts); answers the
  // notifications it produced. NextDeadline() says when it next needs to run.
  std::vector<Notification> Poll();
  std::optional<Clock::time_point> NextDeadline() const;

  // Test and control access, without the wire; a module's time tag reads and loads as over the wire.
  std::uint8_t PeekByte(unsigned module, std::uint32_t offset) const;
  std::uint16_t PeekWord(unsigned module, std::uint32_t offset) const;
  void PokeByte(unsigned module, std::uint32_t offset, std::uint8_t value);
  void PokeWord(unsigned module, std::uint32_t offset, std::uint16_t value);
  void SetAnnouncedHeaderVersion(unsigned version);
  unsigned AnnouncedHeaderVersion() const;
  void SetStrictHeaderVersion(bool strict);
  void SetIrigAvailable(bool available);
  void SetModuleType(unsigned module, std::uint16_t type);
  unsigned ArmedHosts(unsigned module) const;
  std::uint32_t InterruptCount(unsigned module) const;  // raised since power-up

  // Power off and on: every module's memory is lost, the register bank comes up with what the unit
  // stored (network settings), and no host is armed any more.
  void PowerCycle();

  RequestCounters Counters() const;
  RegisterBankState RegisterState() const;

 private:
  struct Armer {
    ClientAddress host;
    unsigned version;
  };
  static constexpr std::size_t kMaxArmersPerModule = 16;

  bool HandleLocked(std::span<const std::uint8_t> datagram, const ClientAddress& from, std::vector<std::uint8_t>& reply,
                    Clock::time_point now);
  bool SpeaksVersionOf(const WireHeader& header) const;
  void NoteArming(unsigned module, std::uint32_t offset, std::size_t length, const ClientAddress& from,
                  unsigned version);
  void RaiseLocked(unsigned module, std::uint64_t times, std::optional<std::uint32_t> eventOffset,
                   std::vector<Notification>& out);
  std::vector<Notification> PollLocked(Clock::time_point now);
  bool KeepsTimeTag(unsigned module) const;
  // Puts the module's time-tag count in its memory before [offset, offset + length) is read or written.
  void ShowTimeTagLocked(unsigned module, std::uint32_t offset, std::size_t length, Clock::time_point now) const;
  // After a write of [offset, offset + length): the counter counts on from what the host wrote.
  void LoadTimeTagLocked(unsigned module, std::uint32_t offset, std::size_t length, Clock::time_point now);

  mutable std::mutex mutex_;
  UnitConfig config_;
  std::unique_ptr<std::array<ModuleMemory, kModuleCount>> memory_;  // 512 KiB: kept off the stack
  // Time tags are settled when read, so reads of a const model move them (and the bank's pending reset).
  mutable ModuleTimeTags timeTags_;
  mutable RegisterBank bank_;
  std::array<std::vector<Armer>, kModuleCount> armers_{};
  std::array<std::uint32_t, kModuleCount> interruptCounts_{};
  std::array<std::chrono::milliseconds, kModuleCount> periods_{};
  std::array<Clock::time_point, kModuleCount> nextPeriodic_{};
  RequestCounters counters_;
};

}  // namespace tvr::sim::unit
