// FT_CreateDeviceInfoList, FT_GetDeviceInfoList and FT_GetDeviceInfoDetail: one list per process, taken
// afresh by each create and read by the other two.
#include <cstring>

#include "common/bounded_text.h"
#include "usbdriver/ft_interfaces.h"

namespace tvr::usbdriver {
namespace {

// Held by every reader of gList and by its replacement.
std::mutex gListMutex;
// Holds the last successful FT_CreateDeviceInfoList. It is emptied when one fails.
std::vector<tvr::usbdriver::ListedInterface> gList;

}  // namespace
}  // namespace tvr::usbdriver

using namespace tvr::usbdriver;

// The backend is enumerated before the lock is taken, so readers are blocked only for the swap. On
// failure the old list is dropped, so FT_Open by index cannot reach entries that are no longer
// current. *lpdwNumDevs is written only on success.
extern "C" FT_STATUS FT_CreateDeviceInfoList(LPDWORD lpdwNumDevs) {
  return tvr::usbdriver::Guarded([&]() -> FT_STATUS {
    std::vector<tvr::usbdriver::ListedInterface> listed;
    const FT_STATUS status = tvr::usbdriver::ListInterfaces(&listed);
    std::lock_guard lock(gListMutex);
    if (status != FT_OK) {
      gList.clear();
      return status;
    }
    gList = std::move(listed);
    if (lpdwNumDevs != nullptr) *lpdwNumDevs = static_cast<DWORD>(gList.size());
    return FT_OK;
  });
}

// *lpdwNumDevs is the caller's capacity on entry and the count copied on return. For example, room
// for 2 with 3 listed copies 2 nodes and reports 2.
extern "C" FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* pDest, LPDWORD lpdwNumDevs) {
  if (pDest == nullptr || lpdwNumDevs == nullptr) return FT_INVALID_PARAMETER;
  std::lock_guard lock(gListMutex);
  const std::size_t count = std::min<std::size_t>(*lpdwNumDevs, gList.size());
  for (std::size_t i = 0; i < count; ++i) pDest[i] = gList[i].node;
  *lpdwNumDevs = static_cast<DWORD>(count);
  return FT_OK;
}

// The fields are as they were when the list was made. ftHandle is the handle that was live then,
// not necessarily now. An index past the end gives FT_DEVICE_NOT_FOUND, and each null out pointer
// is skipped.
extern "C" FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, LPDWORD lpdwFlags, LPDWORD lpdwType, LPDWORD lpdwID,
                                            LPDWORD lpdwLocId, LPVOID lpSerialNumber, LPVOID lpDescription,
                                            FT_HANDLE* pftHandle) {
  std::lock_guard lock(gListMutex);
  if (dwIndex >= gList.size()) return FT_DEVICE_NOT_FOUND;
  const FT_DEVICE_LIST_INFO_NODE& node = gList[dwIndex].node;
  if (lpdwFlags != nullptr) *lpdwFlags = node.Flags;
  if (lpdwType != nullptr) *lpdwType = node.Type;
  if (lpdwID != nullptr) *lpdwID = node.ID;
  if (lpdwLocId != nullptr) *lpdwLocId = node.LocId;
  if (lpSerialNumber != nullptr)
    tvr::common::CopyText(std::span<char>(static_cast<char*>(lpSerialNumber), FT_SERIAL_NUMBER_LENGTH), node.SerialNumber);
  if (lpDescription != nullptr)
    tvr::common::CopyText(std::span<char>(static_cast<char*>(lpDescription), FT_DESCRIPTION_LENGTH), node.Description);
  if (pftHandle != nullptr) *pftHandle = node.ftHandle;
  return FT_OK;
}

// The list as FT_Open sees it.
namespace tvr::usbdriver {
// Copies the entry under the lock, so the caller can use it after another create replaces gList.
bool ListedAt(DWORD index, ListedInterface* listed) {
  std::lock_guard lock(gListMutex);
  if (index >= gList.size()) return false;
  *listed = gList[index];
  return true;
}
}  // namespace tvr::usbdriver
