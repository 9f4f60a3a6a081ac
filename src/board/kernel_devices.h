#pragma once
// Shared by the kernel device layer's files: the record checks and the bank information request.
#include <mutex>

#include "deviceio.h"

namespace tvr::board {

// The driver maps whole pages; a bank's physical address need not be page aligned.
inline constexpr DWORD kKernelPageSize = 4096;

inline bool DeviceNumberInRange(int device) { return device >= 0 && device < TVR_MAX_KERNEL_DEVICES; }
inline bool BankNumberInRange(int bank) { return bank >= 0 && bank < TVR_BANKS_PER_BOARD; }

// Held while a device record is opened, closed, mapped or unmapped, so threads that open the same board
// at once share one device node and one mapping of each bank. Recursive: opening a device reads its
// module types through the record it is filling in.
std::recursive_mutex& KernelTableLock();

// Runs mInitialize once, lazily.
void EnsureKernelTableInitialized();

// The record of an open device in range, after the lazy initialisation; null otherwise.
t_devinfo* OpenDeviceRecord(int device);

// Request 1 for one bank of the open device; false when the driver refuses it.
bool RequestBankInfo(const t_devinfo& record, int bank, TvrBankInfo& info);

// Unmaps one bank if it is mapped.
void UnmapBank(t_devinfo& record, int bank);

}  // namespace tvr::board
