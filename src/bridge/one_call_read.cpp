// Binding a handle to a Kivo unit is the connection lifecycle's job, and this library does not bind
// remote handles yet: every bind fails as for a device that the registry does not list as a Kivo unit,
// and nothing is read. The lifecycle's b2drmOpenReadWORDClose takes this call's place.
#include "bridge/one_call_read.h"

namespace tvr::bridge {

int OpenReadWordClose(int /*device*/, int /*module*/, DWORD_PTR /*offset*/, LPCSTR /*paramName*/, WORD* /*data*/,
                      int /*handle*/) {
  return eDeviceNotListedAsKivo;
}

}  // namespace tvr::bridge
