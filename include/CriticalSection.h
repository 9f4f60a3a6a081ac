#ifndef TVR_CRITICAL_SECTION_H
#define TVR_CRITICAL_SECTION_H

// The library's one lock type: a thin wrapper over a default (non-recursive) POSIX mutex. A thread that
// holds it must not lock it again.
#include <pthread.h>

#include "TvrExport.h"

class TVR_API CCriticalSectionSynchronization {
 public:
  CCriticalSectionSynchronization();
  ~CCriticalSectionSynchronization();
  CCriticalSectionSynchronization(const CCriticalSectionSynchronization&) = delete;
  CCriticalSectionSynchronization& operator=(const CCriticalSectionSynchronization&) = delete;

  void Lock() const;
  void Unlock() const;

 private:
  mutable pthread_mutex_t crtiticalSection;
};

#endif
