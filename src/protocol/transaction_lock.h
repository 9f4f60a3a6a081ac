#pragma once
// Holds a connection's transaction lock for one memory-access operation, with an early release for the
// steps (timing lines, step timer) that follow the operation outside the lock.
#include "CriticalSection.h"

namespace tvr::protocol {

class TransactionLock {
 public:
  explicit TransactionLock(const CCriticalSectionSynchronization& lock) : lock_(lock) { lock_.Lock(); }
  ~TransactionLock() { Release(); }
  TransactionLock(const TransactionLock&) = delete;
  TransactionLock& operator=(const TransactionLock&) = delete;

  void Release() {
    if (held_) lock_.Unlock();
    held_ = false;
  }

 private:
  const CCriticalSectionSynchronization& lock_;
  bool held_ = true;
};

}  // namespace tvr::protocol
