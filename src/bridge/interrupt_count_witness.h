#pragma once
// A notification on a network interrupt connection carries nothing that tells one interrupt from another
// (no sequence number, no tag), so a copy of one made by the network, or the unit's answer to an arming
// the network duplicated, would pass for the next interrupt. The module's interrupt counter is the
// witness: a notification counts as an interrupt only when the counter shows one that the handle has not
// reported yet. USB interfaces neither duplicate nor reorder blocks and are taken as they are.
#include "TvrKivoMs.h"

namespace tvr::bridge {

class InterruptCountWitness {
 public:
  InterruptCountWitness(int handle, t_RemoteDeviceInfo& entry);

  // Reads the counter before the first arming on this handle's interrupt connection, so that the first
  // notification can be judged too.
  void Prime();
  // True when the notification just taken stands for an interrupt not reported yet, or when the counter
  // cannot be read (the notification is then believed, as without a witness).
  bool Confirms();

 private:
  bool active_;
  int handle_;
  t_RemoteDeviceInfo& entry_;
};

// Reads the module's interrupt counter on the entry's data connection, holding exclusiveIntCount; answers
// the connection's status, or eDeviceNotConnected when it has none. `whileHeld`, when given, runs before
// the section is let go, while the connection's last error is still this read's.
int ReadInterruptCounter(const t_RemoteDeviceInfo& entry, DWORD* count,
                         void (*whileHeld)(const CLink2Ram& channel, int status, DWORD count) = nullptr);

// The handle's entry was reset: what it last saw of a counter belongs to a connection that is gone.
void ForgetInterruptCount(int handle) noexcept;

}  // namespace tvr::bridge
