// USB discovery: the object's copy of the chip driver's device list, the scans over it, and the
// description of each attached unit by its interfaces' serial numbers and descriptions. A unit's FT2232H
// lists two data interfaces (type FT_DEVICE_2232H), A and B; some units add an FT-X power interface.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "Bulkwire.h"
#include "common/bounded_text.h"
#include "kivo/kivo_internal.h"

namespace tvr::kivo {
namespace {

constexpr DWORD kNoDevice = 0xFFFFFFFF;
constexpr char kNoUnitsText[] = "No Tavrin USB devices found.";

bool IsDataInterface(const FT_DEVICE_LIST_INFO_NODE& node) { return node.Type == FT_DEVICE_2232H; }

bool IsPowerInterface(const FT_DEVICE_LIST_INFO_NODE& node) {
  return node.Type == FT_DEVICE_X_SERIES && tvr::kivo::DescribesKivoUnit(node.Description);
}

// Whether the text GetDevSerNums wrote says that no unit is attached, also when the caller's buffer cut it.
bool SaysNoUnits(const char* text, unsigned int capacity) {
  const std::size_t length = std::strlen(text);
  const bool whole = length == sizeof kNoUnitsText - 1;
  const bool cut = length > 0 && length + 1 == capacity;
  return (whole || cut) && std::strncmp(text, kNoUnitsText, length) == 0;
}

// Drops the interface letter that ends a listed serial number or description (and the blank before a
// description's letter).
void DropInterfaceLetter(char* text, bool blankBefore) {
  std::size_t length = std::strlen(text);
  if (length <= 1) return;
  text[--length] = '\0';
  if (blankBefore && length > 0 && text[length - 1] == ' ') text[length - 1] = '\0';
}

// Scans again and gives the list index of interface nth (0: the first) of those that picks accepts.
bool FindNthInterface(CKIVOInterface& object, bool (*picks)(const FT_DEVICE_LIST_INFO_NODE&), unsigned nth,
                      DWORD* pIndex) {
  if (pIndex == nullptr) return false;
  *pIndex = kNoDevice;
  DWORD count = 0;
  if (!object.ScanForKivoDevices(&count)) return false;
  for (DWORD i = 0; i < count; ++i) {
    if (!picks(object.mpDevInfo[i])) continue;
    if (nth-- == 0) {
      *pIndex = i;
      return true;
    }
  }
  return false;
}

char LastCharacter(const char* text) {
  const std::size_t length = std::strlen(text);
  return length > 0 ? text[length - 1] : '\0';
}

}  // namespace
}  // namespace tvr::kivo

using namespace tvr::kivo;

int CKIVOInterface::ListUsbDeviceSerialNums_Kivo(unsigned int maxSerialNumsLen, char* pSerialNums) {
  if (pSerialNums == nullptr || maxSerialNumsLen == 0) return eFT_INVALID_ARGS;
  // The whole list first, in room for every interface the driver lists ("SERIAL", and a comma each), so
  // that a list longer than the caller's buffer is told apart from one that fits.
  DWORD listed = 0;
  if (FT_CreateDeviceInfoList(&listed) != FT_OK) listed = 0;
  std::vector<char> whole((static_cast<std::size_t>(listed) + 1) * (FT_SERIAL_NUMBER_LENGTH + 3) + sizeof kNoUnitsText);
  GetDevSerNums(static_cast<unsigned int>(whole.size()), whole.data());
  whole.back() = '\0';
  const std::span<char> out(pSerialNums, maxSerialNumsLen);
  if (SaysNoUnits(whole.data(), static_cast<unsigned int>(whole.size()))) {
    tvr::common::CopyText(out, whole.data());  // cut or not, the answer is the status
    return eNoUsbDevicesFound;
  }
  const std::size_t length = std::strlen(whole.data());
  if (length < maxSerialNumsLen) {
    tvr::common::CopyText(out, whole.data());
    return 0;
  }
  // A serial number cut short would name another unit, or none: the caller gets the whole serial
  // numbers that fit and a status that says the list goes on.
  std::size_t keep = 0;
  for (std::size_t i = 0; i < maxSerialNumsLen && i < length; ++i) {
    if (whole[i] == ',') keep = i;
  }
  whole[keep] = '\0';
  tvr::common::CopyText(out, whole.data());
  return eFT_INSUFFICIENT_RESOURCES;
}

bool CKIVOInterface::ScanForKivoDevices(DWORD* pNumDevs) {
  DWORD ignored = 0;
  DWORD& count = pNumDevs != nullptr ? *pNumDevs : ignored;
  count = 0;
  mListedInterfaces = 0;
  mCopiedInterfaces = 0;
  if (mpDevInfo == nullptr) return false;
  DWORD listed = 0;
  if (FT_CreateDeviceInfoList(&listed) != FT_OK || listed == 0) return false;
  // The copy holds what fits; the driver's list may be longer (the description scan reads it whole).
  DWORD copied = std::min<DWORD>(listed, KIVO_SCAN_LIST_LENGTH);
  if (FT_GetDeviceInfoList(mpDevInfo, &copied) != FT_OK) return false;
  mListedInterfaces = listed;
  mCopiedInterfaces = std::min<DWORD>(copied, KIVO_SCAN_LIST_LENGTH);
  count = mCopiedInterfaces;
  return count > 0;
}

bool CKIVOInterface::isDataUsbCableConnected() {
  DWORD index = 0;
  return GetDataDevNum(&index);
}

bool CKIVOInterface::isPowerUsbCableConnected() {
  DWORD index = 0;
  return GetPowerDevNum(&index);
}

bool CKIVOInterface::isMoreThanOneKivoUsbDevice() {
  DWORD count = 0;
  if (!ScanForKivoDevices(&count)) return false;
  const auto begin = mpDevInfo;
  const auto end = mpDevInfo + count;
  // Each unit lists two data interfaces; units with a power interface list one of those too.
  return std::count_if(begin, end, IsDataInterface) > 2 || std::count_if(begin, end, IsPowerInterface) > 1;
}

bool CKIVOInterface::GetDataDevNum(DWORD* pDataDevNum) {
  return FindNthInterface(*this, IsDataInterface, 0, pDataDevNum);
}

bool CKIVOInterface::GetData2DevNum(DWORD* pDataDevNum) {
  return FindNthInterface(*this, IsDataInterface, 1, pDataDevNum);
}

bool CKIVOInterface::GetPowerDevNum(DWORD* pPowerDevNum) {
  return FindNthInterface(*this, IsPowerInterface, 0, pPowerDevNum);
}

bool CKIVOInterface::GetDeviceInfoDetail(int devNum, t_KivoDataInfo* pKivoDataInfo, char* pConnectionType) {
  if (pConnectionType != nullptr) *pConnectionType = '?';
  if (devNum < 0 || pKivoDataInfo == nullptr) return false;
  char serial[FT_SERIAL_NUMBER_LENGTH] = {};
  char description[FT_DESCRIPTION_LENGTH] = {};
  if (FT_GetDeviceInfoDetail(static_cast<DWORD>(devNum), nullptr, nullptr, nullptr, nullptr, serial, description,
                             nullptr) != FT_OK)
    return false;
  tvr::common::CopyText(pKivoDataInfo->SerialNumber, serial);
  tvr::common::CopyText(pKivoDataInfo->Description, description);
  const char letter = LastCharacter(pKivoDataInfo->SerialNumber);
  if ((letter != 'A' && letter != 'B') || LastCharacter(pKivoDataInfo->Description) != letter) return false;
  if (pConnectionType != nullptr) *pConnectionType = letter;
  DropInterfaceLetter(pKivoDataInfo->SerialNumber, false);
  DropInterfaceLetter(pKivoDataInfo->Description, true);
  return true;
}

bool CKIVOInterface::GetUsbKivoDataInfo(int* pNumOfKivoDevices, t_KivoDataInfo* pKivoDataInfo) {
  return GetUsbKivoDataInfoBounded(KIVO_SCAN_LIST_LENGTH, pNumOfKivoDevices, pKivoDataInfo);
}

bool CKIVOInterface::GetUsbKivoDataInfoBounded(int maxEntries, int* pNumOfKivoDevices,
                                               t_KivoDataInfo* pKivoDataInfo) {
  if (pNumOfKivoDevices == nullptr) return false;
  *pNumOfKivoDevices = 0;
  if (maxEntries < 0 || (maxEntries > 0 && pKivoDataInfo == nullptr)) return false;
  DWORD count = 0;
  if (!ScanForKivoDevices(&count)) return false;
  int filled = 0;
  // The whole driver list, not only the copy: every unit is described by its interface A.
  for (DWORD i = 0; i < mListedInterfaces && filled < maxEntries; ++i) {
    DWORD type = 0;
    if (FT_GetDeviceInfoDetail(i, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr) != FT_OK) continue;
    if (type != FT_DEVICE_2232H) continue;
    t_KivoDataInfo detail;
    char connection = '?';
    if (!GetDeviceInfoDetail(static_cast<int>(i), &detail, &connection) || connection != 'A') continue;
    t_KivoDataInfo& out = pKivoDataInfo[filled++];
    tvr::common::CopyText(out.Description, detail.Description);
    tvr::common::CopyText(out.SerialNumber, detail.SerialNumber);
  }
  *pNumOfKivoDevices = filled;
  return true;
}
