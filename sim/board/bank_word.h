#pragma once
// A 16-bit register of a simulated bank. The simulator's timer and IRIG decoder change registers on their
// own threads, as a board's logic does under the host, so every word the simulator itself reads or
// writes goes through an atomic view of it (registers are 2-byte aligned,
// 32-bit ones 4-byte aligned).
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tvr::sim::board {

inline std::atomic_ref<std::uint16_t> BankWord(volatile std::uint8_t* bank, std::size_t offset) {
  auto* word = const_cast<std::uint8_t*>(bank + offset);
  return std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(word));
}

// A 32-bit register (4-byte aligned), such as a module's time-tag counter.
inline std::atomic_ref<std::uint32_t> BankDword(volatile std::uint8_t* bank, std::size_t offset) {
  auto* dword = const_cast<std::uint8_t*>(bank + offset);
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(dword));
}

}  // namespace tvr::sim::board
