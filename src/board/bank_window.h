#pragma once
// A mapped bank seen by the processor. Dual-port RAM is read and written in whole aligned 16-bit or
// 32-bit words, never byte by byte: bytes are moved by reading the words that hold them and, on a write,
// merging the new bytes into the old word and writing it back, so that neighbouring bytes keep their
// values. Offsets are from the bank's first byte, which is 32-bit aligned; callers keep every word
// inside the bank.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tvr::board {

class BankWindow {
 public:
  explicit BankWindow(volatile uint8_t* bankStart) : start_(bankStart) {}

  uint16_t Load16(uint64_t offset) const { return *Word<uint16_t>(offset); }
  uint32_t Load32(uint64_t offset) const { return *Word<uint32_t>(offset); }
  void Store16(uint64_t offset, uint16_t value) const { *Word<uint16_t>(offset) = value; }
  void Store32(uint64_t offset, uint32_t value) const { *Word<uint32_t>(offset) = value; }

  // count bytes from offset, through the 32-bit words that hold them.
  void ReadBytes(uint64_t offset, uint8_t* out, std::size_t count) const {
    ForEachWordPart(offset, count, [&](uint64_t word, std::size_t first, std::size_t bytes, std::size_t done) {
      const uint32_t value = Load32(word);
      std::memcpy(out + done, reinterpret_cast<const uint8_t*>(&value) + first, bytes);
    });
  }

  // count bytes to offset; partly covered words are read, merged and written back.
  void WriteBytes(uint64_t offset, const uint8_t* in, std::size_t count) const {
    ForEachWordPart(offset, count, [&](uint64_t word, std::size_t first, std::size_t bytes, std::size_t done) {
      uint32_t value = bytes == 4 ? 0 : Load32(word);
      std::memcpy(reinterpret_cast<uint8_t*>(&value) + first, in + done, bytes);
      Store32(word, value);
    });
  }

 private:
  template <typename T>
  volatile T* Word(uint64_t offset) const {
    return reinterpret_cast<volatile T*>(start_ + offset);
  }

  // Calls part(word offset, first byte inside the word, bytes inside the word, bytes before it).
  template <typename Part>
  static void ForEachWordPart(uint64_t offset, std::size_t count, Part part) {
    std::size_t done = 0;
    while (done < count) {
      const uint64_t position = offset + done;
      const uint64_t word = position - position % 4;
      const std::size_t first = static_cast<std::size_t>(position - word);
      const std::size_t bytes = std::min<std::size_t>(4 - first, count - done);
      part(word, first, bytes, done);
      done += bytes;
    }
  }

  volatile uint8_t* start_;
};

}  // namespace tvr::board
