// Binding module handles to Kivo units is the bridge's connection lifecycle, which the library does not
// offer yet. Until it does, no device is treated as a Kivo unit: every device number names a board in
// the host's bus, and a unit listed in the registry is reported as a kernel device that cannot be opened.
// These bodies become the bridge's b2drmIsRemoteDevice, b2drmOpenReadWORDClose, b2drmOpenWriteWORDClose,
// b2drmInitRemoteAccessToDevice and b2drmReleaseRemoteAccessToDevice on module 4.
#include "board/board_remote.h"

#include "Link2Ram_Error.h"

namespace tvr::board::remote {

bool IsRemoteDevice(WORD /*device*/) { return false; }

int ReadRegister(WORD /*device*/, WORD /*offset*/, const char* /*description*/, WORD* /*value*/,
                 int /*moduleHandle*/) {
  return eDeviceNotListedAsKivo;
}

int WriteRegister(WORD /*device*/, WORD /*offset*/, const char* /*description*/, WORD /*value*/,
                  int /*moduleHandle*/) {
  return eDeviceNotListedAsKivo;
}

int Bind(WORD /*device*/, int /*moduleHandle*/) { return eDeviceNotListedAsKivo; }

void Release(WORD /*device*/, int /*moduleHandle*/) {}

}  // namespace tvr::board::remote
