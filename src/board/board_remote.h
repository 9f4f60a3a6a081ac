#pragma once
// The board API's road to Kivo units: module 4 of a unit through the bridge, by module handle.
#include "WinTypes.h"

namespace tvr::board {

// Whether the device is a Kivo unit rather than a board in the host's bus.
bool IsRemoteDevice(WORD device);
// One register of module 4: bind the handle, transfer the word at the byte offset, release. Answers 0 or
// the bind's status; on failure the word is not written.
int ReadRemoteRegister(WORD device, WORD offset, const char* description, WORD* value, int moduleHandle);
int WriteRemoteRegister(WORD device, WORD offset, const char* description, WORD value, int moduleHandle);
// Binds module 4 of the unit to a board handle's module handle for the handle's lifetime, and releases it.
// A failed bind leaves the bridge entry at its defaults.
int BindRemote(WORD device, int moduleHandle);
void ReleaseRemote(WORD device, int moduleHandle);
// Lets go of whatever remote binding the bridge entry still holds (a failed connect leaves the remote
// flag set), so that a local board's base address is used on the local path.
void UnbindRemote(int moduleHandle);

}  // namespace tvr::board
