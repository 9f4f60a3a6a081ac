// USB discovery. This build carries no USB device layer: no interface is ever listed, so every scan
// answers that nothing is attached and the resets find nothing to cycle.
#include "common/bounded_text.h"
#include "kivo/kivo_internal.h"

namespace {
constexpr DWORD kNoDevice = 0xFFFFFFFF;
constexpr char kNoUnitsText[] = "No Tavrin USB devices found.";
}  // namespace

int CKIVOInterface::ListUsbDeviceSerialNums_Kivo(unsigned int maxSerialNumsLen, char* pSerialNums) {
  if (pSerialNums != nullptr && maxSerialNumsLen > 0) tvr::CopyText({pSerialNums, maxSerialNumsLen}, kNoUnitsText);
  return eNoUsbDevicesFound;
}

bool CKIVOInterface::ScanForKivoDevices(DWORD* pNumDevs) {
  if (pNumDevs != nullptr) *pNumDevs = 0;
  return false;
}

bool CKIVOInterface::isDataUsbCableConnected() { return false; }
bool CKIVOInterface::isPowerUsbCableConnected() { return false; }
bool CKIVOInterface::isMoreThanOneKivoUsbDevice() { return false; }

bool CKIVOInterface::GetDataDevNum(DWORD* pDataDevNum) {
  if (pDataDevNum != nullptr) *pDataDevNum = kNoDevice;
  return false;
}

bool CKIVOInterface::GetData2DevNum(DWORD* pDataDevNum) {
  if (pDataDevNum != nullptr) *pDataDevNum = kNoDevice;
  return false;
}

bool CKIVOInterface::GetPowerDevNum(DWORD* pPowerDevNum) {
  if (pPowerDevNum != nullptr) *pPowerDevNum = kNoDevice;
  return false;
}

bool CKIVOInterface::GetDeviceInfoDetail(int /*devNum*/, t_KivoDataInfo* /*pKivoDataInfo*/, char* pConnectionType) {
  if (pConnectionType != nullptr) *pConnectionType = '?';
  return false;
}

bool CKIVOInterface::GetUsbKivoDataInfo(int* pNumOfKivoDevices, t_KivoDataInfo* pKivoDataInfo) {
  return GetUsbKivoDataInfoBounded(KIVO_SCAN_LIST_LENGTH, pNumOfKivoDevices, pKivoDataInfo);
}

bool CKIVOInterface::GetUsbKivoDataInfoBounded(int /*maxEntries*/, int* pNumOfKivoDevices,
                                               t_KivoDataInfo* /*pKivoDataInfo*/) {
  if (pNumOfKivoDevices != nullptr) *pNumOfKivoDevices = 0;
  return false;
}

bool CKIVOInterface::ResetKivoUsbPower() { return false; }
bool CKIVOInterface::ResetKivoUsbData() { return false; }
