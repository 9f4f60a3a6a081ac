#pragma once
// What binding and releasing a handle share: handle information and the rule that a
// channel object is deleted only by the last entry that holds it.
#include "CriticalSection.h"
#include "TvrKivoMs.h"
#include "bridge/device_table.h"
#include "common/unit_facts.h"

namespace tvr::bridge {

using tvr::common::kHighestModule;
using tvr::common::kRegisterBankModule;

inline void HandleInfo(int handle, const char* description) {
  if (HandleInfoRequested()) Log_HnI_Info(handle, description);
}

// Whether an entry other than `handle` holds one of the handle's channels (handles of one USB unit share
// them). Caller holds the release lock.
bool ChannelsHeldElsewhere(int handle);
// Deletes the handle's channels unless another entry holds them, and forgets them, so that binding an
// already bound handle again leaves nothing behind. Takes the release lock.
void DropChannels(int handle);

// The type of a unit's module: 0 for the global register bank, else bits 0..4 of its module information
// word in the bank, read through the data channel; 31 (not read) for a module number a unit cannot have.
int ReadModuleType(CLink2Ram& dataChannel, WORD module);

}  // namespace tvr::bridge
