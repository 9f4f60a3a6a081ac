// Registry look-ups offered to applications, the units' USB serial text, and the debug log switches.
#include <cstdio>

#include "common/bounded_text.h"
#include "kivo/kivo_internal.h"

namespace tvr::kivo {
namespace {
constexpr std::size_t kUsbSerialTextLength = 15;  // "%cTVR%04X0%05d" and its terminator
}  // namespace
}  // namespace tvr::kivo

using namespace tvr::kivo;

bool CKIVOInterface::GetRegDeviceType(int deviceNumber, char* pDeviceType) {
  // The range 0..0xFFFF keeps the number from wrapping when it is narrowed to the WORD that
  // GetDeviceTypeReg takes.
  if (pDeviceType == nullptr || deviceNumber < 0 || deviceNumber > 0xFFFF) return false;
  return GetDeviceTypeReg(static_cast<WORD>(deviceNumber), pDeviceType) == 0;
}

bool CKIVOInterface::GetRegConnectType(int deviceNumber, char* pConnectType) {
  if (pConnectType == nullptr) return false;
  ConnectionType type = CONNECT_TYPE_NONE;
  const bool known = deviceNumber >= 0 && deviceNumber <= 0xFFFF &&
                     GetConnectionType(static_cast<WORD>(deviceNumber), &type) == 0;
  // Always three characters and a terminator in 4 bytes: three blanks when the look-up fails or
  // the type is neither NET nor USB.
  const char* text = !known ? "   " : type == CONNECT_TYPE_NET ? "NET" : type == CONNECT_TYPE_USB ? "USB" : "   ";
  tvr::common::CopyText({pConnectType, 4}, text);
  // The blanks are still written on false, so the caller's text is always set.
  return known && (type == CONNECT_TYPE_NET || type == CONNECT_TYPE_USB);
}

int CKIVOInterface::TvrSerNumToUsbSerString(WORD tvrSerialNum, eUsbConnector kivoUsbConnector,
                                            eKivoProtocol kivoProtocol, char* pUsbSerialString) {
  const bool connectorOk = kivoUsbConnector == enUsbPowerConnector || kivoUsbConnector == enUsbDataConnector;
  const bool protocolOk = kivoProtocol == en1553Protocol || kivoProtocol == en429Protocol;
  if (!connectorOk || !protocolOk || pUsbSerialString == nullptr) return eInvalidUsbSerStrParam;
  // The connector value is the first character; then come the protocol as four hex digits, a
  // literal 0, and the serial as five decimal digits, so serial 123 ends the text with "000123".
  tvr::common::FormatText({pUsbSerialString, kUsbSerialTextLength}, "%cTVR%04X0%05d", static_cast<char>(kivoUsbConnector),
                  static_cast<unsigned>(kivoProtocol), static_cast<unsigned>(tvrSerialNum));
  return 0;
}

void CKIVOInterface::KivoStartDebug(const char* pDebugFileName) {
  // Only the first start joins the shared log, so one KivoStopDebug always balances any number of
  // starts.
  if (mDebugOn) return;
  mDebugOn = true;
  tvr::kivo::StartDebugLog(this, pDebugFileName);
  // The data channel's error log is switched on only if the channel exists at this moment.
  if (mpHostToDeviceRawMemory != nullptr) mpHostToDeviceRawMemory->EnableErrorLog(tvr::kivo::kDataChannelLogName);
}

void CKIVOInterface::KivoStopDebug() {
  if (!mDebugOn) return;
  mDebugOn = false;
  tvr::kivo::StopDebugLog(this);
}
