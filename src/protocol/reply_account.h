#pragma once
// What a connection knows about replies still on their way. A request that was sent again after the
// read window, or given up on, may still be answered: the unit answers every request it gets, and the
// network may only have been slow. Such a reply carries the header of its request, and a later request
// for the same location carries that very header, so on its own it cannot be told from the answer to
// the later one. The account remembers, by header, how many replies are owed, each entry for about two
// read windows; an owed reply that turns up is thrown away and crossed off.
//
// On version 1 connections whose unit echoes the header's debug byte, that byte carries a rolling tag
// per request, so that an old reply differs from the new one in its header; tags still owed a reply
// are not handed out again while the entry lasts.
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

#include "WinTypes.h"

namespace tvr::protocol {

class ReplyAccount {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kCapacity = 32;
  static constexpr std::size_t kMaxHeaderSize = 8;
  // The debug byte is the last byte of a version 1 header.
  static constexpr std::size_t kTagPosition = 7;

  // `count` more replies are owed to the request whose header is the first headerSize bytes of pHeader,
  // until `expiry`. A full account makes room by forgetting the entry that would expire first.
  void Owe(const BYTE* pHeader, std::size_t headerSize, unsigned int count, Clock::time_point expiry);
  // A received message whose header is owed a reply: crosses one off and answers true.
  bool TakeIfOwed(const BYTE* pMessage, std::size_t receivedSize, std::size_t headerSize);
  // When replies to this header are still owed: the time the last of its entries runs out.
  std::optional<Clock::time_point> OwedUntil(const BYTE* pHeader, std::size_t headerSize);
  bool Empty() const { return used_ == 0; }
  // Forgets every entry and stops tagging (the header version changed).
  void Reset();

  bool Tagged() const { return tagged_; }
  void SetTagged(bool tagged) { tagged_ = tagged; }
  // The next request's tag: rolls on by one, skipping tags that replies are still owed to.
  BYTE NextTag();

 private:
  struct Entry {
    std::array<BYTE, kMaxHeaderSize> header{};
    std::size_t headerSize = 0;
    unsigned int count = 0;
    Clock::time_point expiry{};
  };

  // Drops entries that ran out; answers false when nothing is left (so callers need no clock at all on
  // a connection that owes nothing).
  bool Prune(Clock::time_point now);
  Entry* Find(const BYTE* pHeader, std::size_t headerSize);
  bool TagOwed(BYTE tag) const;
  void Remove(std::size_t index);

  std::array<Entry, kCapacity> entries_{};
  std::size_t used_ = 0;
  bool tagged_ = false;
  BYTE lastTag_ = 0;
};

}  // namespace tvr::protocol
