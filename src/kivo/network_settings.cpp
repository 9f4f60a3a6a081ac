// The unit's stored network settings: reading them, and the programming sequence that changes them.
#include <atomic>
#include <chrono>
#include <cctype>
#include <thread>

#include "common/bounded_text.h"
#include "common/dotted_quad.h"
#include "kivo/kivo_internal.h"
#include "kivo/register_offsets.h"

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

}  // namespace
}  // namespace tvr::kivo

using namespace tvr::kivo;

namespace tvr::kivo {
namespace {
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
