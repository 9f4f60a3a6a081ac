/*
 * Tracks owed replies by header in a fixed, unordered table of at most kCapacity entries, each
 * with a count and an expiry. Owe adds to an entry or makes a new one, TakeIfOwed crosses one
 * reply off, and OwedUntil reports when an entry runs out. Each of them first prunes expired
 * entries, so nothing past its expiry is ever matched. NextTag rolls a tag through 1 to 255,
 * skipping any tag that sits in a header still owed a reply.
 */
#include "protocol/reply_account.h"

#include <algorithm>
#include <cstring>

namespace tvr::protocol {

// i only advances when nothing was removed, because Remove moves the last entry into slot i and
// that entry must be checked too.
bool ReplyAccount::Prune(Clock::time_point now) {
  for (std::size_t i = 0; i < used_;) {
    if (entries_[i].expiry <= now) {
      Remove(i);
    } else {
      ++i;
    }
  }
  return used_ != 0;
}

void ReplyAccount::Remove(std::size_t index) {
  entries_[index] = entries_[used_ - 1];
  --used_;
}

ReplyAccount::Entry* ReplyAccount::Find(const BYTE* pHeader, std::size_t headerSize) {
  for (std::size_t i = 0; i < used_; ++i) {
    Entry& e = entries_[i];
    if (e.headerSize == headerSize && std::memcmp(e.header.data(), pHeader, headerSize) == 0) return &e;
  }
  return nullptr;
}

void ReplyAccount::Owe(const BYTE* pHeader, std::size_t headerSize, unsigned int count, Clock::time_point expiry) {
  if (pHeader == nullptr || count == 0 || headerSize == 0 || headerSize > kMaxHeaderSize) return;
  Prune(Clock::now());
  // Owing the same header again adds the counts and keeps the later expiry: 1 owed until t+5s,
  // then 2 more owed until t+3s, gives 3 owed until t+5s.
  if (Entry* e = Find(pHeader, headerSize)) {
    e->count += count;
    e->expiry = std::max(e->expiry, expiry);
    return;
  }
  // Only reached with every slot in use, so the search over the whole array sees live entries
  // only.
  if (used_ == kCapacity) {
    const auto first = std::min_element(entries_.begin(), entries_.end(),
                                        [](const Entry& a, const Entry& b) { return a.expiry < b.expiry; });
    Remove(static_cast<std::size_t>(first - entries_.begin()));
  }
  Entry& e = entries_[used_++];
  std::memcpy(e.header.data(), pHeader, headerSize);
  e.headerSize = headerSize;
  e.count = count;
  e.expiry = expiry;
}

bool ReplyAccount::TakeIfOwed(const BYTE* pMessage, std::size_t receivedSize, std::size_t headerSize) {
  if (used_ == 0 || pMessage == nullptr || receivedSize < headerSize) return false;
  if (!Prune(Clock::now())) return false;
  Entry* e = Find(pMessage, headerSize);
  if (e == nullptr) return false;
  if (--e->count == 0) Remove(static_cast<std::size_t>(e - entries_.data()));
  return true;
}

std::optional<ReplyAccount::Clock::time_point> ReplyAccount::OwedUntil(const BYTE* pHeader, std::size_t headerSize) {
  if (used_ == 0 || !Prune(Clock::now())) return std::nullopt;
  const Entry* e = Find(pHeader, headerSize);
  if (e == nullptr) return std::nullopt;
  return e->expiry;
}

void ReplyAccount::Reset() {
  used_ = 0;
  tagged_ = false;
}

// Shorter headers carry no tag at this position and never block one.
bool ReplyAccount::TagOwed(BYTE tag) const {
  for (std::size_t i = 0; i < used_; ++i) {
    const Entry& e = entries_[i];
    if (e.headerSize > kTagPosition && e.header[kTagPosition] == tag) return true;
  }
  return false;
}

BYTE ReplyAccount::NextTag() {
  // 0 is what an untagged request carries; it is never handed out. At most 32 tags are owed, so one of
  // the 255 others is always free.
  const bool anyOwed = used_ != 0 && Prune(Clock::now());
  do {
    lastTag_ = static_cast<BYTE>(lastTag_ == 0xFF ? 1 : lastTag_ + 1);
  } while (anyOwed && TagOwed(lastTag_));
  return lastTag_;
}

}  // namespace tvr::protocol
