// CKIVOInterface, whole: connections, the unit's identity, register access, power, network settings,
// registry look-ups and the debug log switches, USB discovery and port resets.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

#include "Bulkwire.h"
#include "common/bounded_text.h"
#include "common/dotted_quad.h"
#include "common/unit_facts.h"
#include "config/unit_record.h"
#include "kivo/channel_use.h"
#include "kivo/kivo_internal.h"
#include "kivo/register_offsets.h"
#include "transport/channel_factory.h"

using namespace tvr::kivo;

// ---- Making and dropping the object's one data-channel connection: by registry device number or by IP
// address and port. Channels come from the transport's channel factory, as the bridge's do.

namespace tvr::kivo {
namespace {

constexpr char kFirewallHint[] = "MAKE SURE YOUR FIREWALL IS OFF !!!!!";

struct FailureText {
  char text[kErrorTextLength + 1]{};
  explicit FailureText(int code) { Get_Error_String_KIVO(code, kErrorTextLength, text); }
};

// Takes the attempt's channel when it is ready; otherwise answers its code (the caller's attempt still
// holds the channel, for its additional error text, and deletes it).
int Adopt(CKIVOInterface& object, tvr::transport::ChannelAttempt& attempt) {
  if (!attempt.Ready()) return attempt.LastError() != 0 ? attempt.LastError() : ekappluey;
  object.mpHostToDeviceRawMemory = attempt.channel.release();
  object.mConnected = true;
  if (object.mDebugOn) object.mpHostToDeviceRawMemory->EnableErrorLog(kDataChannelLogName);
  return 0;
}

int OpenNet(CKIVOInterface& object, const tvr::config::UnitRecord& unit, int deviceNumber) {
  tvr::transport::ChannelAttempt attempt =
      tvr::transport::FindConnectionRow(CONNECT_TYPE_NET)->open(unit, tvr::transport::ChannelRole::kData);
  const int code = Adopt(object, attempt);
  if (code == 0) return 0;
  const FailureText why(code);
  if (deviceNumber >= 0) {
    DebugLine(object, "Failed to initialize NET Data-Channel connection [IP=%s, UDP Port=%u] on deviceNum [%d] because: errorNum=%d %s",
              unit.net.ipAddress.data(), unit.net.port, deviceNumber, code, why.text);
  } else {
    DebugLine(object, "Failed to initialize NET Data-Channel connection [IP=%s, UDP Port=%u] because: errorNum=%d %s",
              unit.net.ipAddress.data(), unit.net.port, code, why.text);
  }
  DebugLine(object, "%s", kFirewallHint);
  return eNetKivoDeviceNotFound;
}

int OpenUsb(CKIVOInterface& object, const tvr::config::UnitRecord& unit, int deviceNumber) {
  tvr::transport::ChannelAttempt attempt =
      tvr::transport::FindConnectionRow(CONNECT_TYPE_USB)->open(unit, tvr::transport::ChannelRole::kData);
  const int code = Adopt(object, attempt);
  if (code == 0) return 0;
  const FailureText why(code);
  if (deviceNumber >= 0) {
    DebugLine(object, "Failed to initialize USB Data-Channel connection [VID=%s, PID=%s] on deviceNum [%d] because: errorNum=%d %s",
              unit.usb.vendorIdText.data(), unit.usb.productIdText.data(), deviceNumber, code, why.text);
  } else {
    DebugLine(object, "Failed to initialize USB Data-Channel connection (having USB Serial Number=%s) because: errorNum=%d %s",
              unit.usb.serialNumber.data(), code, why.text);
  }
  if (code == eFT_DEVICE_NOT_FOUND && attempt.channel != nullptr) {
    // The channel's additional text names the units that are attached instead.
    char attached[LINK2RAM_DBG_INFO_LENGTH + 1]{};
    attempt.channel->GetLastErrorAdditionalDbgInfo(LINK2RAM_DBG_INFO_LENGTH, attached);
    DebugLine(object, "b2drm: b2drmInitRemoteAccessToDevice Additional error info: %s", attached);
  }
  return eUsbKivoDeviceNotFound;
}

}  // namespace
}  // namespace tvr::kivo

t_KivoDataInfo::t_KivoDataInfo() : Manufacturer{}, ManufacturerId{}, Description{}, SerialNumber{} {}

CKIVOInterface::CKIVOInterface()
    : mpKivoModuleFour(nullptr),
      mDeviceNum(-1),
      mSerialNumUSB{},
      mIPAddr{},
      mKivoUDPport(enInvalidPort),
      mDebugOn(false),
      mConnected(false),
      mpHostToDeviceRawMemory(nullptr),
      mpDevInfo(new (std::nothrow) FT_DEVICE_LIST_INFO_NODE[KIVO_SCAN_LIST_LENGTH]{}) {}

CKIVOInterface::~CKIVOInterface() {
  Disconnect_Kivo();
  tvr::kivo::StopDebugLog(this);
  delete[] mpDevInfo;
}

int CKIVOInterface::DevConnect_Kivo(int deviceNumber) {
  // Calls on other threads wait outside while the connection is replaced.
  const tvr::kivo::ChannelUse::Closed closed(*this);
  if (mConnected) Disconnect_Kivo();
  mDeviceNum = deviceNumber;
  if (deviceNumber < 0 || deviceNumber > 0xFFFF) return eDeviceNotListedAsKivo;
  const tvr::config::UnitRecord unit = tvr::config::ReadUnitRecord(static_cast<WORD>(deviceNumber));
  if (!unit.remote) return eDeviceNotListedAsKivo;
  if (unit.connectionStatus < 0) return unit.connectionStatus;
  switch (unit.connectionType) {
    case CONNECT_TYPE_USB:
      if (unit.usb.status < 0) return unit.usb.status;
      if (unit.UsbStatus() != 0) return eMissingUsbRegData;
      return OpenUsb(*this, unit, deviceNumber);
    case CONNECT_TYPE_NET:
      if (unit.net.status < 0) return unit.net.status;
      if (unit.NetStatus() != 0) return eMissingNetRegData;
      return OpenNet(*this, unit, deviceNumber);
    default:
      return eInvalidKivoConnectType;
  }
}

int CKIVOInterface::USBConnect_Kivo(const char* pSerialNumUSB) {
  // Calls on other threads wait outside while the connection is replaced.
  const tvr::kivo::ChannelUse::Closed closed(*this);
  if (mConnected) Disconnect_Kivo();
  if (pSerialNumUSB == nullptr || tvr::common::BoundedLength(pSerialNumUSB, sizeof mSerialNumUSB) >= sizeof mSerialNumUSB)
    return eUsbKivoDeviceNotFound;
  tvr::common::CopyText(mSerialNumUSB, pSerialNumUSB);
  const char* typeString = tvr::kivo::UsbDeviceTypeFor(mSerialNumUSB);
  if (typeString == nullptr) return eUsbKivoDeviceNotFound;  // "*" with no single recognised unit
  tvr::config::UnitRecord unit;
  unit.remote = true;
  unit.connectionType = CONNECT_TYPE_USB;
  unit.usb.vendorId = 0x0403;
  unit.usb.productId = 0x6010;
  tvr::common::CopyText(unit.usb.vendorIdText, "0403");
  tvr::common::CopyText(unit.usb.productIdText, "6010");
  tvr::common::CopyText(unit.usb.serialNumber, mSerialNumUSB);
  tvr::common::CopyText(unit.deviceType, typeString);
  return OpenUsb(*this, unit, -1);
}

int CKIVOInterface::NETConnect_Kivo(const char* pIPAddr, eKivoUDPport KivoUDPport) {
  // Calls on other threads wait outside while the connection is replaced.
  const tvr::kivo::ChannelUse::Closed closed(*this);
  if (mConnected) Disconnect_Kivo();
  // A text that does not fit the member, or is no dotted IPv4 address, names no unit; a destination of
  // 0.0.0.0 would take whoever answers first.
  if (pIPAddr == nullptr || tvr::common::BoundedLength(pIPAddr, sizeof mIPAddr) >= sizeof mIPAddr) return eNetKivoDeviceNotFound;
  const DWORD address = tvr::common::ParseDottedQuad(pIPAddr);
  // A C caller may pass any int as the port: it is read as its integer, since C++ may not load an
  // enumeration value outside the type's range.
  std::underlying_type_t<eKivoUDPport> port = 0;
  std::memcpy(&port, &KivoUDPport, sizeof port);
  const bool portInRange = port > 0 && port <= 0xFFFF;
  mKivoUDPport = portInRange ? static_cast<eKivoUDPport>(port) : enInvalidPort;
  tvr::common::CopyText(mIPAddr, pIPAddr);
  if (address == 0 || !portInRange) return eNetKivoDeviceNotFound;
  tvr::config::UnitRecord unit;
  unit.remote = true;
  unit.connectionType = CONNECT_TYPE_NET;
  tvr::common::CopyText(unit.net.ipAddress, mIPAddr);
  unit.net.port = static_cast<WORD>(port);
  unit.net.address = address;
  return OpenNet(*this, unit, -1);
}

int CKIVOInterface::Disconnect_Kivo() {
  // Calls still using the connection on other threads end before it goes.
  const tvr::kivo::ChannelUse::Closed closed(*this);
  if (mConnected) {
    delete mpHostToDeviceRawMemory;
    mpHostToDeviceRawMemory = nullptr;
  }
  mDeviceNum = -1;
  mKivoUDPport = enInvalidPort;
  mSerialNumUSB[0] = '\0';
  mIPAddr[0] = '\0';
  mDebugOn = false;
  mConnected = false;
  return 0;
}

// ---- The unit's serial number, revisions, debug level, status word and the text of the last error.

namespace tvr::kivo {
namespace {

void ReportFailure(const CKIVOInterface& object, const char* what, int code) {
  char text[kErrorTextLength + 1]{};
  Get_Error_String_KIVO(code, kErrorTextLength, text);
  DebugLine(object, "%s%s", what, text);
}

// One word of the register bank into *pOut, only when it was read.
int ReadBankWord(CKIVOInterface& object, WORD offset, WORD* pOut, const char* failureText) {
  if (pOut == nullptr) return eFT_INVALID_ARGS;
  const int status = object.PeekWORD_Kivo(kBank, offset, pOut);
  if (status != 0) ReportFailure(object, failureText, status);
  return status;
}

}  // namespace
}  // namespace tvr::kivo

int CKIVOInterface::GetTvrSerialNumber_Kivo(WORD* pTvrSerialNum) {
  return ReadBankWord(*this, kSerialNumber, pTvrSerialNum,
                      "Error in GetTvrSerialNumber_Kivo while attempting to read the Tavrin serial number: ");
}

int CKIVOInterface::GetFirmwareRev_Kivo(WORD* pFWrevMajor, WORD* pFWrevMinor) {
  if (pFWrevMajor == nullptr || pFWrevMinor == nullptr) return eFT_INVALID_ARGS;
  constexpr char kFailure[] = "Error in GetFirmwareRev_Kivo while attempting to read the Major or Minor Firmware Revision: ";
  WORD major = 0, minor = 0;
  int status = ReadBankWord(*this, kFwRevMajor, &major, kFailure);
  if (status == 0) status = ReadBankWord(*this, kFwRevMinor, &minor, kFailure);
  if (status != 0) return status;  // both or neither: a half-read revision is no revision
  *pFWrevMajor = major;
  *pFWrevMinor = minor;
  return 0;
}

int CKIVOInterface::GetHardwareRev_Kivo(WORD* pHWrevMajor, WORD* pHWrevMinor) {
  if (pHWrevMajor == nullptr || pHWrevMinor == nullptr) return eFT_INVALID_ARGS;
  WORD revision = 0;
  const int status = ReadBankWord(*this, kFpgaRevision, &revision,
                                  "Error in GetHardwareRev_Kivo while attempting to read the FPGA Revision: ");
  if (status != 0) return status;
  *pHWrevMajor = static_cast<WORD>(revision >> 4);
  *pHWrevMinor = static_cast<WORD>(revision & 0xF);
  return 0;
}

int CKIVOInterface::GetDebugLevel_Kivo(WORD* pDebugLevel) {
  return ReadBankWord(*this, kDebugLevel, pDebugLevel,
                      "Error in GetDebugLevel_Kivo while attempting to read the Debug Level: ");
}

int CKIVOInterface::SetDebugLevel_Kivo(WORD debugLevel) {
  const int status = PokeWORD_Kivo(kBank, kDebugLevel, debugLevel);
  if (status != 0)
    ReportFailure(*this, "Error in SetDebugLevel_Kivo while attempting to write the Debug Level: ", status);
  return status;
}

int CKIVOInterface::GetKIVOstatus_Kivo(WORD* pKIVOstatus) {
  return ReadBankWord(*this, kStatus, pKIVOstatus, "Error in GetKIVOstatus_Kivo while attempting to read the Status: ");
}

void CKIVOInterface::GetLastH2DErrorMsg_Kivo(char* pErrorMsg) {
  if (pErrorMsg == nullptr) return;
  const tvr::kivo::ChannelUse use(*this);
  if (!use.Entered() || mpHostToDeviceRawMemory == nullptr) {
    tvr::common::CopyText({pErrorMsg, kErrorTextLength}, "<CLink2Ram object does not exist>");
    return;
  }
  Get_Error_String_KIVO(mpHostToDeviceRawMemory->GetLastError(), kErrorTextLength, pErrorMsg);
}

// ---- Register reads and writes on any module of the connected unit, each one engine transaction. A failed
// read leaves the caller's output as it was.

namespace tvr::kivo {
namespace {

// Module numbers a unit has; anything else is refused before a request is made.
bool ValidModule(int moduleNum) noexcept { return moduleNum >= 0 && moduleNum <= tvr::common::kHighestModule; }

// eDeviceNotConnected without a connection; eFT_INVALID_ARGS for a module the unit does not have or a
// missing buffer; 0 when the request may go out.
int Refusal(const CKIVOInterface& object, int moduleNum, const void* pData) {
  if (!object.mConnected || object.mpHostToDeviceRawMemory == nullptr) return eDeviceNotConnected;
  if (!ValidModule(moduleNum) || pData == nullptr) return eFT_INVALID_ARGS;
  return 0;
}

WORD Module(int moduleNum) { return static_cast<WORD>(moduleNum); }

// The single-register reads and writes differ only in their width: BYTE or WORD.
template <typename T>
constexpr const char* kWidthName = sizeof(T) == sizeof(WORD) ? "WORD" : "BYTE";

template <typename T>
int Peek(CKIVOInterface& object, const char* routine, int moduleNum, WORD offset, T* pData) {
  const tvr::kivo::ChannelUse use(object);
  if (!use.Entered()) return eDeviceNotConnected;
  if (const int refused = Refusal(object, moduleNum, pData)) return refused;
  CLink2Ram& channel = *object.mpHostToDeviceRawMemory;
  T value;
  if constexpr (sizeof(T) == sizeof(WORD)) {
    value = channel.ReadWordFromDpr(Module(moduleNum), offset);
  } else {
    value = channel.ReadByteFromDpr(Module(moduleNum), offset);
  }
  const int status = channel.GetLastError();
  if (status == 0) *pData = value;
  if (status == 0)
    DebugLine(object, "[%s] Info: Read %s from [module %d, offset 0x%x] = 0x%x", routine, kWidthName<T>, moduleNum,
              offset, value);
  else
    DebugLine(object, "[%s] Error: Failed to read %s from [module %d, offset 0x%x] = 0x%x", routine, kWidthName<T>,
              moduleNum, offset, value);
  return status;
}

template <typename T>
int Poke(CKIVOInterface& object, const char* routine, int moduleNum, WORD offset, T data) {
  const tvr::kivo::ChannelUse use(object);
  if (!use.Entered()) return eDeviceNotConnected;
  if (const int refused = Refusal(object, moduleNum, &data)) return refused;
  CLink2Ram& channel = *object.mpHostToDeviceRawMemory;
  if constexpr (sizeof(T) == sizeof(WORD)) {
    channel.WriteWordToDpr(Module(moduleNum), offset, data);
  } else {
    channel.WriteByteToDpr(Module(moduleNum), offset, data);
  }
  const int status = channel.GetLastError();
  if (status == 0)
    DebugLine(object, "[%s] Info: Wrote %s to [module %d, offset 0x%x] = 0x%x", routine, kWidthName<T>, moduleNum,
              offset, data);
  else
    DebugLine(object, "[%s] Error: Failed to write %s to [module %d, offset 0x%x] = 0x%x", routine, kWidthName<T>,
              moduleNum, offset, data);
  return status;
}

}  // namespace
}  // namespace tvr::kivo

int CKIVOInterface::PeekWORD_Kivo(int moduleNum, WORD offset, WORD* pData) {
  return Peek(*this, "PeekWORD_Kivo", moduleNum, offset, pData);
}

int CKIVOInterface::PokeWORD_Kivo(int moduleNum, WORD offset, WORD data) {
  return Poke(*this, "PokeWORD_Kivo", moduleNum, offset, data);
}

int CKIVOInterface::PeekBYTE_Kivo(int moduleNum, WORD offset, BYTE* pData) {
  return Peek(*this, "PeekBYTE_Kivo", moduleNum, offset, pData);
}

int CKIVOInterface::PokeBYTE_Kivo(int moduleNum, WORD offset, BYTE data) {
  return Poke(*this, "PokeBYTE_Kivo", moduleNum, offset, data);
}

int CKIVOInterface::PeekWORDBuffer_Kivo(int moduleNum, WORD size, WORD offset, WORD* pData) {
  const tvr::kivo::ChannelUse use(*this);
  if (!use.Entered()) return eDeviceNotConnected;
  if (const int refused = Refusal(*this, moduleNum, pData)) return refused;
  // Read into a buffer of our own first, so that a failed read leaves the caller's words as they were.
  std::vector<WORD> words(size);
  mpHostToDeviceRawMemory->ReadWordBufferFromDpr(Module(moduleNum), offset, words.data(), size, 0);
  const int status = mpHostToDeviceRawMemory->GetLastError();
  if (status == 0) {
    for (unsigned i = 0; i < size; ++i) pData[i] = words[i];
    DebugLine(*this, "[PeekWORDBuffer_Kivo] Info: Read WORD buffer from [module %d, beginning at offset 0x%x]",
              moduleNum, offset);
  } else {
    DebugLine(*this, "[PeekWORDBuffer_Kivo] Error: Failed to read WORD buffer from [module %d, beginning at offset 0x%x]",
              moduleNum, offset);
  }
  return status;
}

int CKIVOInterface::PokeWORDBuffer_Kivo(int moduleNum, WORD size, WORD offset, WORD* pData) {
  const tvr::kivo::ChannelUse use(*this);
  if (!use.Entered()) return eDeviceNotConnected;
  if (const int refused = Refusal(*this, moduleNum, pData)) return refused;
  mpHostToDeviceRawMemory->WriteWordBufferToDpr(Module(moduleNum), offset, pData, size);
  const int status = mpHostToDeviceRawMemory->GetLastError();
  if (status == 0)
    DebugLine(*this, "[PokeWORDBuffer_Kivo] Info: Wrote WORD buffer to [module %d, offset 0x%x]", moduleNum, offset);
  else
    DebugLine(*this, "[PokeWORDBuffer_Kivo] Error: Failed to write WORD buffer to [module %d, offset 0x%x]", moduleNum,
              offset);
  return status;
}

// ---- Battery and power state: the battery record of the register bank and its active-low flag word.

namespace tvr::kivo {
namespace {

struct FlagBit {
  bool t_KivoPowerFlags::*flag;
  WORD mask;
};

constexpr std::array<FlagBit, 9> kFlagBits{{
    {&t_KivoPowerFlags::flag_PowerPortHasPower, 0x0010},
    {&t_KivoPowerFlags::flag_PowerPortExceedsSafeCurrent, 0x0020},
    {&t_KivoPowerFlags::flag_PowerPortExceedsSafeChargerCurrent, 0x0002},
    {&t_KivoPowerFlags::flag_PowerPortExceedsSafePcUsbCurrent, 0x0008},
    {&t_KivoPowerFlags::flag_CommPortEnumerated, 0x0100},
    {&t_KivoPowerFlags::flag_CommPortHasPower, 0x0040},
    {&t_KivoPowerFlags::flag_CommPortExceedsSafeCurrent, 0x0080},
    {&t_KivoPowerFlags::flag_CommPortSuspended, 0x0800},
    {&t_KivoPowerFlags::flag_BatteryInstalled, kBatteryInstalledBit},
}};

constexpr WORD kBatteryWords = sizeof(t_BatteryInfo) / sizeof(WORD);

}  // namespace
}  // namespace tvr::kivo

void CKIVOInterface::InterpretKivoPowerFlags_KIVO(WORD powerStatus, t_KivoPowerFlags* pKivoPowerFlags) {
  if (pKivoPowerFlags == nullptr) return;
  for (const FlagBit& bit : kFlagBits) pKivoPowerFlags->*bit.flag = (powerStatus & bit.mask) == 0;
}

bool CKIVOInterface::IsBatteryInstalled_Kivo() {
  // Unknown is not installed: a failed read must not claim a battery.
  WORD powerStatus = 0;
  if (PeekWORD_Kivo(kBank, kPowerStatus, &powerStatus) != 0) return false;
  return (powerStatus & kBatteryInstalledBit) == 0;
}

int CKIVOInterface::GetKivoBatteryStatus_Kivo(t_BatteryInfo* pKivoBatteryStatus, t_KivoPowerFlags* pKivoPowerFlags) {
  if (pKivoBatteryStatus == nullptr) return mConnected ? eFT_INVALID_ARGS : eDeviceNotConnected;
  WORD words[kBatteryWords];
  const int status = PeekWORDBuffer_Kivo(kBank, kBatteryWords, kBatteryInfo, words);
  if (status == 0)
    DebugLine(*this, "[GetKivoBatteryStatus_Kivo] Info: Read Battery Info from [module 4, offset 0x%x]", kBatteryInfo);
  else if (status != eDeviceNotConnected)
    DebugLine(*this, "[GetKivoBatteryStatus_Kivo] Error: Failed to read Battery Info from [module 4, offset 0x%x]",
              kBatteryInfo);
  if (status != 0) return status;
  t_BatteryInfo info{};
  static_assert(sizeof info == sizeof words);
  std::memcpy(&info, words, sizeof info);
  *pKivoBatteryStatus = info;
  InterpretKivoPowerFlags_KIVO(info.powerStatus, pKivoPowerFlags);
  return 0;
}

int CKIVOInterface::GetKivoPowerFlags_Kivo(t_KivoPowerFlags* pKivoPowerFlags) {
  if (pKivoPowerFlags == nullptr) return mConnected ? eFT_INVALID_ARGS : eDeviceNotConnected;
  WORD powerStatus = 0;
  const int status = PeekWORD_Kivo(kBank, kPowerStatus, &powerStatus);
  if (status != 0) return status;
  InterpretKivoPowerFlags_KIVO(powerStatus, pKivoPowerFlags);
  return 0;
}

// ---- The unit's stored network settings: reading them, and the programming sequence that changes them.

namespace tvr::kivo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kIpTextLength = 16;   // "255.255.255.255"
constexpr std::size_t kMacTextLength = 18;  // "FF:FF:FF:FF:FF:FF"
constexpr std::chrono::milliseconds kFirstStatusPause{5};
constexpr std::chrono::milliseconds kSteadyStatusPause{50};

// Four decimal octets 0..255 and nothing after them; 0.0.0.0 is no unit's address.
bool ParseIp(const char* text, DWORD& value) {
  value = tvr::common::ParseDottedQuad(text);
  return value != 0;
}

// One or two hexadecimal digits.
bool ParseHexByte(const char*& text, unsigned& byte) {
  int digits = 0;
  byte = 0;
  for (; digits < 2 && std::isxdigit(static_cast<unsigned char>(*text)); ++digits, ++text) {
    const char c = *text;
    byte = byte * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return digits > 0;
}

// Six bytes of hexadecimal digits separated all by colons or all by hyphens, nothing after them.
bool ParseMac(const char* text, DWORD& high, DWORD& low) {
  if (text == nullptr) return false;
  unsigned m[6];
  char separator = 0;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (separator == 0 && (*text == ':' || *text == '-')) separator = *text;
      if (*text++ != separator) return false;
    }
    if (!ParseHexByte(text, m[i])) return false;
  }
  if (*text != '\0') return false;
  high = m[0] << 8 | m[1];
  low = m[2] << 24 | m[3] << 16 | m[4] << 8 | m[5];
  return true;
}

// A unit stores its settings in flash within a few seconds; one still busy after this limit has failed.
std::atomic<std::chrono::milliseconds::rep> programmingLimitMs{10000};

}  // namespace

void SetProgrammingTimeLimit(std::chrono::milliseconds limit) { programmingLimitMs = limit.count(); }

}  // namespace tvr::kivo

DWORD CKIVOInterface::mWordEndian(DWORD word) { return word << 16 | word >> 16; }

int CKIVOInterface::GetNetInfo_Kivo(char* pIPAddr, char* pMACAddr, eKivoUDPport* pKivoUDPport) {
  if (pIPAddr == nullptr || pMACAddr == nullptr || pKivoUDPport == nullptr) return eFT_INVALID_ARGS;
  WORD ipWords[2];
  const int ipStatus = PeekWORDBuffer_Kivo(kBank, 2, kIpAddress, ipWords);
  if (ipStatus != 0) return ipStatus;
  WORD macWords[4];
  const int macStatus = PeekWORDBuffer_Kivo(kBank, 4, kMacAddress, macWords);
  if (macStatus != 0) return macStatus;
  // The words are in the unit's order; two of them make a 32-bit value with its halves exchanged.
  const DWORD ip = mWordEndian(static_cast<DWORD>(ipWords[1]) << 16 | ipWords[0]);
  const DWORD macHigh = mWordEndian(static_cast<DWORD>(macWords[1]) << 16 | macWords[0]);
  const DWORD macLow = mWordEndian(static_cast<DWORD>(macWords[3]) << 16 | macWords[2]);
  tvr::common::FormatText({pIPAddr, kIpTextLength}, "%u.%u.%u.%u", ip >> 24 & 0xFF, ip >> 16 & 0xFF, ip >> 8 & 0xFF, ip & 0xFF);
  tvr::common::FormatText({pMACAddr, kMacTextLength}, "%02X:%02X:%02X:%02X:%02X:%02X", macHigh >> 8 & 0xFF, macHigh & 0xFF,
                  macLow >> 24 & 0xFF, macLow >> 16 & 0xFF, macLow >> 8 & 0xFF, macLow & 0xFF);
  *pKivoUDPport = enInvalidPort;
  return 0;
}

int CKIVOInterface::SetNetInfo_Kivo(const char* pIPAddr, const char* pMACAddr) {
  DWORD ip = 0, macHigh = 0, macLow = 0;
  if (!ParseIp(pIPAddr, ip)) return eNet_InvalidIpAddr;
  if (!ParseMac(pMACAddr, macHigh, macLow)) return eNet_InvalidMacAddr;
  // The whole sequence holds the connection: a disconnect on another thread waits for its end.
  const tvr::kivo::ChannelUse use(*this);
  if (!use.Entered()) return eDeviceNotConnected;
  if (!mConnected || mpHostToDeviceRawMemory == nullptr) return eInvalidKivoMod4Status;

  const DWORD ipValue = mWordEndian(ip);
  WORD ipWords[2] = {static_cast<WORD>(ipValue & 0xFFFF), static_cast<WORD>(ipValue >> 16)};
  const DWORD macValues[2] = {mWordEndian(macHigh), mWordEndian(macLow)};
  WORD macWords[4] = {static_cast<WORD>(macValues[0] & 0xFFFF), static_cast<WORD>(macValues[0] >> 16),
                      static_cast<WORD>(macValues[1] & 0xFFFF), static_cast<WORD>(macValues[1] >> 16)};
  // A write the unit did not take would program settings nobody asked for: stop at the first one.
  if (const int status = PokeWORDBuffer_Kivo(kBank, 2, kIpAddress, ipWords)) return status;
  if (const int status = PokeWORDBuffer_Kivo(kBank, 4, kMacAddress, macWords)) return status;
  if (const int status = PokeWORD_Kivo(kBank, kMode, kModeProgramNetwork)) return status;

  WORD status = 0;
  if (const int readStatus = GetKIVOstatus_Kivo(&status)) return readStatus;
  if (status != kStatusReadyToProgram) return eInvalidKivoMod4Status;
  if (const int written = PokeWORD_Kivo(kBank, kStart, 1)) return written;

  // Writing the flash takes the unit's processor a few seconds, during which every status request only
  // keeps it busier: a short pause first (most units are done within a few reads), growing to a
  // steady pace, so that a unit stuck for the whole limit is asked a few hundred times, not thousands.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(tvr::kivo::programmingLimitMs.load());
  auto pause = kFirstStatusPause;
  int readStatus = 0;
  for (;;) {
    readStatus = GetKIVOstatus_Kivo(&status);
    if (readStatus != 0 || status != kStatusProgramming) break;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kSteadyStatusPause);
  }
  if (readStatus != 0) return readStatus;
  if (status == kStatusProgramming) return eKivoProgrammingFailed;  // still busy at the limit
  if (const int lastRead = GetKIVOstatus_Kivo(&status)) return lastRead;
  return (status & kStatusFailedMask) == kStatusFailed ? eKivoProgrammingFailed : 0;
}

// ---- Registry look-ups offered to applications, the units' USB serial text, and the debug log switches.

namespace tvr::kivo {
namespace {
constexpr std::size_t kUsbSerialTextLength = 15;  // "%cTVR%04X0%05d" and its terminator
}  // namespace
}  // namespace tvr::kivo

bool CKIVOInterface::GetRegDeviceType(int deviceNumber, char* pDeviceType) {
  if (pDeviceType == nullptr || deviceNumber < 0 || deviceNumber > 0xFFFF) return false;
  return GetDeviceTypeReg(static_cast<WORD>(deviceNumber), pDeviceType) == 0;
}

bool CKIVOInterface::GetRegConnectType(int deviceNumber, char* pConnectType) {
  if (pConnectType == nullptr) return false;
  ConnectionType type = CONNECT_TYPE_NONE;
  const bool known = deviceNumber >= 0 && deviceNumber <= 0xFFFF &&
                     GetConnectionType(static_cast<WORD>(deviceNumber), &type) == 0;
  const char* text = !known ? "   " : type == CONNECT_TYPE_NET ? "NET" : type == CONNECT_TYPE_USB ? "USB" : "   ";
  tvr::common::CopyText({pConnectType, 4}, text);
  return known && (type == CONNECT_TYPE_NET || type == CONNECT_TYPE_USB);
}

int CKIVOInterface::TvrSerNumToUsbSerString(WORD tvrSerialNum, eUsbConnector kivoUsbConnector,
                                            eKivoProtocol kivoProtocol, char* pUsbSerialString) {
  const bool connectorOk = kivoUsbConnector == enUsbPowerConnector || kivoUsbConnector == enUsbDataConnector;
  const bool protocolOk = kivoProtocol == en1553Protocol || kivoProtocol == en429Protocol;
  if (!connectorOk || !protocolOk || pUsbSerialString == nullptr) return eInvalidUsbSerStrParam;
  tvr::common::FormatText({pUsbSerialString, kUsbSerialTextLength}, "%cTVR%04X0%05d", static_cast<char>(kivoUsbConnector),
                  static_cast<unsigned>(kivoProtocol), static_cast<unsigned>(tvrSerialNum));
  return 0;
}

void CKIVOInterface::KivoStartDebug(const char* pDebugFileName) {
  if (mDebugOn) return;
  mDebugOn = true;
  tvr::kivo::StartDebugLog(this, pDebugFileName);
  if (mpHostToDeviceRawMemory != nullptr) mpHostToDeviceRawMemory->EnableErrorLog(tvr::kivo::kDataChannelLogName);
}

void CKIVOInterface::KivoStopDebug() {
  if (!mDebugOn) return;
  mDebugOn = false;
  tvr::kivo::StopDebugLog(this);
}

// ---- USB discovery: the object's copy of the chip driver's device list, the scans over it, and the
// description of each attached unit by its interfaces' serial numbers and descriptions. A unit's FT2232H
// lists two data interfaces (type FT_DEVICE_2232H), A and B; some units add an FT-X power interface.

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

// ---- Resetting a unit's USB ports: its interface drops off the bus and enumerates again, as after the
// cable was pulled and plugged in. Each attempt finds the interface afresh, since a port that was just
// cycled may come back at another place in the list.

namespace tvr::kivo {
namespace {

constexpr int kAttempts = 10;

bool CycleListedInterface(DWORD index) {
  FT_HANDLE handle = nullptr;
  if (FT_Open(static_cast<int>(index), &handle) != FT_OK) return false;
  const FT_STATUS cycled = FT_CyclePort(handle);
  FT_Close(handle);
  return cycled == FT_OK;
}

template <typename Find>
bool CycleWithAttempts(Find find) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    DWORD index = 0;
    if (find(&index) && CycleListedInterface(index)) return true;
  }
  return false;
}

}  // namespace
}  // namespace tvr::kivo

bool CKIVOInterface::ResetKivoUsbPower() {
  return CycleWithAttempts([this](DWORD* index) { return GetPowerDevNum(index); });
}

bool CKIVOInterface::ResetKivoUsbData() {
  const bool first = CycleWithAttempts([this](DWORD* index) { return GetDataDevNum(index); });
  const bool second = CycleWithAttempts([this](DWORD* index) { return GetData2DevNum(index); });
  return first || second;
}
