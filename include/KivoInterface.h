#ifndef TVR_KIVO_INTERFACE_H
#define TVR_KIVO_INTERFACE_H

// CKIVOInterface: the management front for one Kivo unit at a time. Connect it by registry device
// number, USB serial number or IP address and port; then read and change the unit's own settings
// through its global register bank (module 4). It holds one data-channel connection of its own and
// no interrupt channel.
#include <atomic>

#include "KivoFlags.h"
#include "Link2Ram.h"
#include "Link2Ram_Error.h"
#include "RegTools.h"
#include "TvrExport.h"
#include "UdpLink2Ram.h"
#include "WinTypes.h"
#include "ftd2xx.h"
#include "tvr7100.h"

#define KIVO_INFO_TEXT_LENGTH 64
#define KIVO_SCAN_LIST_LENGTH 10
#define KIVO_ADDRESS_TEXT_LENGTH 20

// One attached unit as a USB scan describes it.
struct TVR_API t_KivoDataInfo {
  t_KivoDataInfo();
  char Manufacturer[KIVO_INFO_TEXT_LENGTH];
  char ManufacturerId[KIVO_INFO_TEXT_LENGTH];
  char Description[KIVO_INFO_TEXT_LENGTH];
  char SerialNumber[KIVO_INFO_TEXT_LENGTH];
};

namespace tvr::kivo {
class ChannelUse;
}

class TVR_API CKIVOInterface {
 public:
  CKIVOInterface();
  ~CKIVOInterface();
  CKIVOInterface(const CKIVOInterface&) = delete;
  CKIVOInterface& operator=(const CKIVOInterface&) = delete;

  // Connection. Each answers 0 or a library status; a new connect first drops the current one.
  int DevConnect_Kivo(int deviceNumber);
  int USBConnect_Kivo(const char* pSerialNumUSB);
  int NETConnect_Kivo(const char* pIPAddr, eKivoUDPport KivoUDPport);
  int Disconnect_Kivo();

  // USB discovery. A scan copies at most KIVO_SCAN_LIST_LENGTH entries of the driver's list into mpDevInfo
  // and gives their number in *pNumDevs, so mpDevInfo[0 .. *pNumDevs - 1] is always safe to read. The
  // power interface is a unit's FT-X chip: an entry of type FT_DEVICE_X_SERIES whose description begins
  // with one of the units' device-type strings. The serial list answers eFT_INSUFFICIENT_RESOURCES when
  // the buffer cannot hold it whole, with the serial numbers that fit whole (never one cut short).
  int ListUsbDeviceSerialNums_Kivo(unsigned int maxSerialNumsLen, char* pSerialNums);
  bool ScanForKivoDevices(DWORD* pNumDevs);
  bool isDataUsbCableConnected();
  bool isPowerUsbCableConnected();
  bool GetDataDevNum(DWORD* pDataDevNum);
  bool GetData2DevNum(DWORD* pDataDevNum);
  bool GetPowerDevNum(DWORD* pPowerDevNum);
  bool GetDeviceInfoDetail(int devNum, t_KivoDataInfo* pKivoDataInfo, char* pConnectionType);
  // One element per attached unit, by its interface A, from the whole driver list. The first form writes
  // at most KIVO_SCAN_LIST_LENGTH elements (an array of that many is always enough); the bounded form
  // writes at most maxEntries and refuses a negative count.
  bool GetUsbKivoDataInfo(int* pNumOfKivoDevices, t_KivoDataInfo* pKivoDataInfo);
  bool GetUsbKivoDataInfoBounded(int maxEntries, int* pNumOfKivoDevices, t_KivoDataInfo* pKivoDataInfo);
  bool isMoreThanOneKivoUsbDevice();

  // Registry look-ups. pDeviceType holds TVR_REG_TEXT_LENGTH characters; pConnectType at least 4 bytes.
  bool GetRegDeviceType(int deviceNumber, char* pDeviceType);
  bool GetRegConnectType(int deviceNumber, char* pConnectType);

  // Debug log, shared by every object of the process; it stays open while any object has it started.
  void KivoStartDebug(const char* pDebugFileName);
  void KivoStopDebug();

  // "%cTVR%04X0%05d" into a buffer of at least 15 bytes.
  int TvrSerNumToUsbSerString(WORD tvrSerialNum, eUsbConnector kivoUsbConnector, eKivoProtocol kivoProtocol,
                              char* pUsbSerialString);

  // Registers of any module.
  int PeekWORD_Kivo(int moduleNum, WORD offset, WORD* pData);
  int PokeWORD_Kivo(int moduleNum, WORD offset, WORD data);
  int PeekBYTE_Kivo(int moduleNum, WORD offset, BYTE* pData);
  int PokeBYTE_Kivo(int moduleNum, WORD offset, BYTE data);
  int PeekWORDBuffer_Kivo(int moduleNum, WORD size, WORD offset, WORD* pData);
  int PokeWORDBuffer_Kivo(int moduleNum, WORD size, WORD offset, WORD* pData);

  // The unit's settings and state. A failed read answers its status and leaves the outputs as they were.
  int GetNetInfo_Kivo(char* pIPAddr, char* pMACAddr, eKivoUDPport* pKivoUDPport);
  int SetNetInfo_Kivo(const char* pIPAddr, const char* pMACAddr);
  int GetTvrSerialNumber_Kivo(WORD* pTvrSerialNum);
  int GetFirmwareRev_Kivo(WORD* pFWrevMajor, WORD* pFWrevMinor);
  int GetHardwareRev_Kivo(WORD* pHWrevMajor, WORD* pHWrevMinor);
  int GetDebugLevel_Kivo(WORD* pDebugLevel);
  int SetDebugLevel_Kivo(WORD debugLevel);
  int GetKIVOstatus_Kivo(WORD* pKIVOstatus);
  void GetLastH2DErrorMsg_Kivo(char* pErrorMsg);
  bool IsBatteryInstalled_Kivo();
  int GetKivoBatteryStatus_Kivo(t_BatteryInfo* pKivoBatteryStatus, t_KivoPowerFlags* pKivoPowerFlags);
  int GetKivoPowerFlags_Kivo(t_KivoPowerFlags* pKivoPowerFlags);
  void InterpretKivoPowerFlags_KIVO(WORD powerStatus, t_KivoPowerFlags* pKivoPowerFlags);
  bool ResetKivoUsbPower();
  bool ResetKivoUsbData();

  // Exchanges the two 16-bit halves of a 32-bit value.
  DWORD mWordEndian(DWORD word);

  t_Tvr7100MemoryMap* mpKivoModuleFour;
  int mDeviceNum;
  char mSerialNumUSB[KIVO_ADDRESS_TEXT_LENGTH];
  char mIPAddr[KIVO_ADDRESS_TEXT_LENGTH];
  eKivoUDPport mKivoUDPport;
  bool mDebugOn;
  bool mConnected;
  CLink2Ram* mpHostToDeviceRawMemory;
  // The copy of the driver's device list taken by the last scan: KIVO_SCAN_LIST_LENGTH entries, null
  // only when they could not be allocated (every scan then answers false).
  FT_DEVICE_LIST_INFO_NODE* mpDevInfo;

 private:
  DWORD mListedInterfaces = 0;  // the driver's whole list at the last scan, copied or not
  DWORD mCopiedInterfaces = 0;  // of them, the entries in mpDevInfo
  // Calls using the connection, and a disconnect under way: Disconnect_Kivo waits for those calls
  // (other threads') before it deletes the connection, and calls made meanwhile answer
  // eDeviceNotConnected.
  std::atomic<int> mCallsInFlight{0};
  std::atomic<int> mDisconnecting{0};
  friend class tvr::kivo::ChannelUse;
};

#endif
