#pragma once
// Open-addressing hash table of entry numbers, keyed by a 32-bit hash that the caller computes (the
// name's CRC-32). The table does not know the entries: lookups take a predicate that compares one.
// A registry is reparsed on every query, so building the index must cost a few allocations, not one
// per name.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace tvr::config {

class SlotTable {
 public:
  template <class Same>
  int Find(std::uint32_t hash, Same same) const {
    if (slots_.empty()) return -1;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.entry == kEmpty) return -1;
      if (slot.entry >= 0 && slot.hash == hash && same(slot.entry)) return slot.entry;
    }
  }

  // entry must not be in the table yet.
  void Insert(std::uint32_t hash, int entry) {
    if ((occupied_ + 1) * 2 > slots_.size()) Grow(0);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].entry != kEmpty) i = (i + 1) & mask;
    slots_[i] = Slot{hash, entry};
    ++occupied_;
  }

  void Erase(std::uint32_t hash, int entry) {
    if (slots_.empty()) return;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i].entry != kEmpty; i = (i + 1) & mask) {
      if (slots_[i].entry == entry) {
        slots_[i].entry = kErased;  // keeps the probe chains behind it intact
        return;
      }
    }
  }

  // Room for that many entries without growing.
  void Reserve(std::size_t entries) {
    if ((entries + 1) * 2 > slots_.size()) Grow(entries);
  }

  void Clear() {
    slots_.clear();
    occupied_ = 0;
  }

 private:
  static constexpr int kEmpty = -1;
  static constexpr int kErased = -2;
  struct Slot {
    std::uint32_t hash = 0;
    int entry = kEmpty;
  };

  void Grow(std::size_t atLeast) {
    std::vector<Slot> old;
    old.swap(slots_);
    std::size_t live = 0;
    for (const Slot& slot : old) live += slot.entry >= 0 ? 1 : 0;
    std::size_t size = 64;
    // A quarter full after growing, half full after a reservation; erased slots are dropped, so
    // deletions never pile up.
    while (size < std::max((live + 1) * 4, (atLeast + 1) * 2)) size *= 2;
    slots_.assign(size, Slot{});
    occupied_ = 0;
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.entry < 0) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].entry != kEmpty) i = (i + 1) & mask;
      slots_[i] = slot;
      ++occupied_;
    }
  }

  std::vector<Slot> slots_;
  std::size_t occupied_ = 0;  // live and erased slots: both lengthen probes
};

}  // namespace tvr::config
