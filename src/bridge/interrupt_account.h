#pragma once
// What a handle has accounted for of its module's interrupt counter. A notification alone ends a wait:
// the unit's counter is never asked on that path. Only when a wait is about to end without one does the
// counter get read, once, on modules that have one (types 4, 5 and 13): an interrupt it shows beyond what
// this handle has accounted for was raised and never reported here (its notification or its arming was
// lost on the way), and ends the wait as an interrupt. A unit or module whose counter does not move never
// shows more than was accounted for, so it never produces an interrupt this way.
#include "TvrKivoMs.h"

namespace tvr::bridge {

class InterruptAccount {
 public:
  InterruptAccount(int handle, const t_RemoteDeviceInfo& entry);

  // Before the arming: the first wait on the handle's interrupt connection takes the counter as it
  // stands, so that interrupts raised before anyone waited are not reported.
  void Prime();
  // A notification ended the wait: one interrupt more is accounted for.
  void Notified();
  // The wait is ending without a notification: true (and accounted for) when the counter shows an
  // interrupt never reported on this handle.
  bool RecoversLost();
  // A notification ended the wait: true when it is the late notification of an interrupt already
  // reported from the counter, which must not be reported twice. Only for a short while after such a
  // report is the counter read to tell (once per notification); otherwise nothing is asked.
  bool IsLateNotificationOfRecovered();

 private:
  bool active_;
  int handle_;
  const t_RemoteDeviceInfo& entry_;
};

// Reads the module's interrupt counter on the entry's data connection, holding exclusiveIntCount; answers
// the connection's status, or eDeviceNotConnected when it has none. `whileHeld`, when given, runs before
// the section is let go, while the connection's last error is still this read's.
int ReadInterruptCounter(const t_RemoteDeviceInfo& entry, DWORD* count,
                         void (*whileHeld)(const CLink2Ram& channel, int status, DWORD count) = nullptr);

// The handle's entry was reset: what it accounted for belongs to a connection that is gone.
void ForgetInterruptCount(int handle) noexcept;

}  // namespace tvr::bridge
