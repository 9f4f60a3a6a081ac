#pragma once
// The modules of one unit bound to module handles of the bridge, each released when the session ends.
// Every access reports the status the data channel was left with, so that a unit that stops answering
// is an error and not a page of zeros.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kivoctl {

inline constexpr unsigned kModuleCount = 8;
inline constexpr unsigned kRegisterBankModule = 4;
inline constexpr std::uint32_t kModuleBytes = 0x10000;  // a module's dual-port memory, byte offsets 16 bits

class UnitSession {
 public:
  // Module handles 0..219 are left to the library's clients; a session takes eight of them, from
  // firstHandle on (a program that holds several units at once gives each its own eight).
  static constexpr int kDefaultFirstHandle = 200;
  explicit UnitSession(std::uint16_t device, int firstHandle = kDefaultFirstHandle)
      : device_(device), firstHandle_(firstHandle) {}
  ~UnitSession();
  UnitSession(const UnitSession&) = delete;
  UnitSession& operator=(const UnitSession&) = delete;

  // Binds the module (once); throws OperationFailure with the connect's status.
  void Bind(unsigned module);
  // Accesses at byte offsets of the module, which is bound first. Throw OperationFailure. Writes end
  // with a read, so that they return once the unit has them.
  void ReadBytes(unsigned module, std::uint16_t offset, std::span<std::uint8_t> out);
  void ReadWords(unsigned module, std::uint16_t offset, std::span<std::uint16_t> out);
  void WriteBytes(unsigned module, std::uint16_t offset, std::span<const std::uint8_t> bytes);
  void WriteWords(unsigned module, std::uint16_t offset, std::span<const std::uint16_t> words);
  // The message-header version the module's connection speaks (negotiated with the unit at connect).
  unsigned HeaderVersion(unsigned module);
  // Waits on the module's interrupt channel for its next interrupt; answers the library's status (0, or
  // the time-out status when none came within timeoutMs; 0xFFFFFFFF waits without limit).
  int WaitForInterrupt(unsigned module, std::uint32_t timeoutMs);
  // The module's interrupt counter, read on its data channel. Throws OperationFailure.
  std::uint32_t InterruptCount(unsigned module);

  std::uint16_t Device() const { return device_; }

 private:
  int HandleOf(unsigned module);
  void Check(unsigned module, const char* what);
  void ConfirmWrites(unsigned module);

  std::uint16_t device_;
  int firstHandle_;
  std::array<bool, kModuleCount> bound_{};
};

}  // namespace kivoctl
