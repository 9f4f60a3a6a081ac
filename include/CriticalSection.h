#ifndef TVR_CRITICAL_SECTION_H
#define TVR_CRITICAL_SECTION_H

/** @file CriticalSection.h
 * The library's one lock type, CCriticalSectionSynchronization. It guards a connection's transactions,
 * the USB interrupt reads of the whole process and the library's process-wide tables.
 */
#include <pthread.h>

#include "TvrExport.h"

/** A mutual-exclusion lock: a thin wrapper over one default (non-recursive) POSIX mutex.
 *
 * A thread that holds it must not lock it again. It cannot be copied.
 *
 * @par Threads
 * Any thread may lock and unlock it; only the thread that locked it may unlock it.
 */
class TVR_API CCriticalSectionSynchronization {
 public:
  /** Makes the mutex with default attributes.
   * @par On failure
   * The result of the mutex call is not examined.
   * @par Threads
   * Any thread.
   */
  CCriticalSectionSynchronization();
  /** Destroys the mutex; it must not be held.
   * @par On failure
   * The result of the mutex call is not examined.
   * @par Threads
   * Any thread, once no other thread can use the lock.
   */
  ~CCriticalSectionSynchronization();
  CCriticalSectionSynchronization(const CCriticalSectionSynchronization&) = delete;
  CCriticalSectionSynchronization& operator=(const CCriticalSectionSynchronization&) = delete;

  /** Blocks until the calling thread holds the mutex. Callable on a const object.
   * @par On failure
   * The result of the mutex call is not examined.
   * @par Threads
   * Any thread that does not already hold it.
   */
  void Lock() const;
  /** Releases the mutex. Callable on a const object.
   * @par On failure
   * The result of the mutex call is not examined.
   * @par Threads
   * Only the thread that holds it.
   */
  void Unlock() const;

 private:
  mutable pthread_mutex_t crtiticalSection;
};

#endif
