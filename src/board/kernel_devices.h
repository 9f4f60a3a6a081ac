#pragma once
// The kernel device table (kernel_devices.cpp) as the other files of the kernel device layer use it.
#include "deviceio.h"

namespace tvr::board {

inline bool DeviceNumberInRange(int device) { return device >= 0 && device < TVR_MAX_KERNEL_DEVICES; }
inline bool BankNumberInRange(int bank) { return bank >= 0 && bank < TVR_BANKS_PER_BOARD; }

// Runs mInitialize once, lazily.
void EnsureKernelTableInitialized();

// The record of an open device in range, after the lazy initialisation; null otherwise.
t_devinfo* OpenDeviceRecord(int device);

}  // namespace tvr::board
