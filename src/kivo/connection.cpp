// Making and dropping the object's one data-channel connection: by registry device number or by IP
// address and port. Channels come from the transport's channel factory, as the bridge's do.
#include <cstring>
#include <new>
#include <type_traits>

#include "common/bounded_text.h"
#include "common/dotted_quad.h"
#include "config/unit_record.h"
#include "kivo/kivo_internal.h"
#include "transport/channel_factory.h"

using tvr::kivo::DebugLine;
using tvr::kivo::kDataChannelLogName;
using tvr::kivo::kErrorTextLength;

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

using namespace tvr::kivo;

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

namespace tvr::kivo {

ChannelUse::ChannelUse(CKIVOInterface& object) noexcept : object_(object), entered_(true) {
  // In first, then look: a disconnect that began before sees this call and waits; one that begins
  // after is seen here.
  object_.mCallsInFlight.fetch_add(1);
  if (object_.mDisconnecting.load() == 0) return;
  entered_ = false;
  if (object_.mCallsInFlight.fetch_sub(1) == 1) object_.mCallsInFlight.notify_all();
}

ChannelUse::~ChannelUse() {
  if (entered_ && object_.mCallsInFlight.fetch_sub(1) == 1 && object_.mDisconnecting.load() != 0)
    object_.mCallsInFlight.notify_all();
}

ChannelUse::Closed::Closed(CKIVOInterface& object) noexcept : object_(object) {
  object_.mDisconnecting.fetch_add(1);
  for (int inside = object_.mCallsInFlight.load(); inside != 0; inside = object_.mCallsInFlight.load())
    object_.mCallsInFlight.wait(inside);
}

ChannelUse::Closed::~Closed() { object_.mDisconnecting.fetch_sub(1); }

}  // namespace tvr::kivo
