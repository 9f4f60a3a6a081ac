/*
 * Wraps one pthread mutex: the constructor initialises it with default attributes, the destructor
 * destroys it, and Lock and Unlock pass straight to it.
 */
#include "CriticalSection.h"

CCriticalSectionSynchronization::CCriticalSectionSynchronization() {
  pthread_mutex_init(&crtiticalSection, nullptr);
}

CCriticalSectionSynchronization::~CCriticalSectionSynchronization() {
  pthread_mutex_destroy(&crtiticalSection);
}

void CCriticalSectionSynchronization::Lock() const { pthread_mutex_lock(&crtiticalSection); }

void CCriticalSectionSynchronization::Unlock() const { pthread_mutex_unlock(&crtiticalSection); }
