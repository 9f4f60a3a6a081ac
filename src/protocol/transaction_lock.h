#pragma once
// Holds a connection's transaction lock for one memory-access operation, with an early release for the
// steps (timing lines, step timer) that follow the operation outside the lock. An operation run inside
// another one (the throttle's inserted read) finds the lock held already and leaves it to its owner.
#include "CriticalSection.h"

namespace tvr::protocol {

class TransactionLock {
 public:
  explicit TransactionLock(const CCriticalSectionSynchronization& lock, bool alreadyHeld = false)
      : lock_(lock), held_(!alreadyHeld) {
    if (held_) lock_.Lock();
  }
  ~TransactionLock() { Release(); }
  TransactionLock(const TransactionLock&) = delete;
  TransactionLock& operator=(const TransactionLock&) = delete;

  void Release() {
    if (held_) lock_.Unlock();
    held_ = false;
  }

 private:
  const CCriticalSectionSynchronization& lock_;
  bool held_;
};

}  // namespace tvr::protocol
