// One word of a device's module in one call: bind the handle, transfer the word, release. The board API
// reaches every register of a unit this way outside an open board handle. On a network unit the call
// opens and closes a pair of UDP channels of its own; on a USB unit whose connection is open it shares
// that connection and leaves it open. The bind lives in a stand-in entry of the calling thread: the
// table's entry under the handle number, whoever holds it, is left as it was.
#include <array>

#include "IniOptions.h"
#include "Link2Ram.h"
#include "bridge/binding.h"
#include "bridge/communication_log.h"
#include "bridge/connection_log.h"
#include "common/bounded_text.h"
#include "TvrKivoMs.h"
#include "common/unit_facts.h"

namespace tvr::bridge {
namespace {

struct OneCallNames {
  OneCall call;
  const char* whoCalledFormat;
};
constexpr OneCallNames kRead{OneCall::kRead, "b2drmOpenReadWORDClose, working on remoteModuleHandle %d"};
constexpr OneCallNames kWrite{OneCall::kWrite, "b2drmOpenWriteWORDClose, working on remoteModuleHandle %d"};

// The calling thread's stand-in for a handle, from bind to release.
class StandInScope {
 public:
  explicit StandInScope(int handle) : previous_(standIn) {
    standIn = {handle, &entry_};
    remoteDevicesInit.InitRDevInstanceEntry(handle);
  }
  ~StandInScope() { standIn = previous_; }
  StandInScope(const StandInScope&) = delete;
  StandInScope& operator=(const StandInScope&) = delete;

 private:
  t_RemoteDeviceInfo entry_{};
  StandIn previous_;
};

int Bind(const OneCallNames& names, WORD device, WORD module, int handle) {
  if (iniOptions.option_Debug_WhoCalledInit == 0) return b2drmInitRemoteAccessToDevice(device, module, handle);
  std::array<char, 96> callerText{};
  common::FormatText(callerText, names.whoCalledFormat, handle);
  return b2drmInitRemoteAccessToDevicePlus(device, module, handle, callerText.data());
}

// Binds, runs the transfer, releases. The transfer answers the unit's status for it. The address handed
// to the entry points is the entry's base address plus the offset, so the offset reaches the unit as it
// is even when a caller left a base address on the handle.
template <class Transfer>
int BindTransferRelease(const OneCallNames& names, int device, int module, DWORD_PTR offset, int handle, Transfer&& transfer) {
  if (Entry(handle) == nullptr) return eBadHandle;
  // Only a number the registry can hold names a device, and a unit has modules 0..7.
  if (device < 0 || device > 0xFFFF) return eDeviceNotListedAsKivo;
  if (module < 0 || module > kHighestModule) return ekappluey;
  const WORD deviceNum = static_cast<WORD>(device);
  const WORD moduleNum = static_cast<WORD>(module);
  const StandInScope scope(handle);
  const t_RemoteDeviceInfo* entry = Entry(handle);
  if (const int status = Bind(names, deviceNum, moduleNum, handle); status != 0) {
    if (LoggingActive(*entry)) LogOneCallFailure(names.call, device, status);
    return status;
  }
  if (LoggingActive(*entry)) LogOneCallConnected(names.call, device);
  const CLink2Ram* channel = entry->pHostToDeviceRawMemory;
  const int status = channel != nullptr ? transfer(entry->baseAddress + offset, *channel) : eDevNotReady;
  b2drmReleaseRemoteAccessToDevice(deviceNum, moduleNum, handle);
  return status;
}

}  // namespace
}  // namespace tvr::bridge

using namespace tvr::bridge;

int b2drmOpenReadWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset, LPCSTR paramName, WORD* pData,
                           int remoteModuleHandle) {
  if (pData == nullptr) return ekappluey;
  return BindTransferRelease(kRead, deviceNum, moduleNum, offset, remoteModuleHandle,
                             [&](DWORD_PTR address, const CLink2Ram& channel) {
                               const WORD value = b2drmReadWordFromDpr(address, paramName, remoteModuleHandle);
                               const int status = channel.GetLastError();
                               if (status == 0) *pData = value;
                               return status;
                             });
}

int b2drmOpenWriteWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset, LPCSTR paramName, WORD data,
                            int remoteModuleHandle) {
  return BindTransferRelease(kWrite, deviceNum, moduleNum, offset, remoteModuleHandle,
                             [&](DWORD_PTR address, const CLink2Ram& channel) {
                               b2drmWriteWordToDpr(address, data, paramName, remoteModuleHandle);
                               return channel.GetLastError();
                             });
}

// Whether a device's unit can clear a module's end-of-message status as part of a buffer read: bit 0
// of the unit's OptionsReg. Local boards and unlisted devices cannot.

namespace tvr::bridge {
namespace {
constexpr DWORD_PTR kOptionsRegOffset = 0x110;
constexpr WORD kEomClearSupported = 0x0001;
using tvr::common::kOneShotHandleBase;
}  // namespace
}  // namespace tvr::bridge

BOOL b2drmIsCmdClearEOMStatusSupported(int deviceNumber) {
  if (deviceNumber < 0 || deviceNumber > kOneShotHandleBase) return 0;  // no device has a handle there
  WORD options = 0;
  const int status = b2drmOpenReadWORDClose(deviceNumber, tvr::common::kRegisterBankModule, kOptionsRegOffset,
                                            "pKivoModuleFour->OptionsReg", &options, kOneShotHandleBase - deviceNumber);
  if (status < 0) return 0;
  return (options & kEomClearSupported) != 0 ? 1 : 0;
}
