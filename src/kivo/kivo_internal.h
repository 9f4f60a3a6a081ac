#pragma once
// Shared by the unit manager's files: the debug log every object of the process writes to, the
// programming time limit, and the USB unit kinds.
#include <chrono>

#include "KivoInterface.h"

namespace tvr::kivo {

// The shared debug log. An object joins it with Start and leaves with Stop; the file closes when the
// last object that started it stops, so one object's stop never takes it from another.
void StartDebugLog(const CKIVOInterface* owner, const char* fileName);
void StopDebugLog(const CKIVOInterface* owner);
// One line (a line end is added) when the object's debug is on and the log is open.
void DebugLine(const CKIVOInterface& object, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline constexpr char kDataChannelLogName[] = "KivoInterface_HostToRemoteDataChannel.log";
inline constexpr int kErrorTextLength = 255;

// How long the programming sequence waits for a unit that reports it is busy storing its network
// settings (10 s unless changed; tests shorten it).
void SetProgrammingTimeLimit(std::chrono::milliseconds limit);

// The device-type string a USB connect passes on for a serial text: by the serial's prefix
// ("TVR-Unknown" when none matches); for "*", the type of the single unit attached, or null when several
// units or no single recognised one are attached.
const char* UsbDeviceTypeFor(const char* serial);

// Whether a device-list description names one of the units (its first 15 characters are a device-type
// string).
bool DescribesKivoUnit(const char* description);

}  // namespace tvr::kivo
