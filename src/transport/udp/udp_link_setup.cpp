// CUdpLink2Ram: construction, the probe of the unit, open and close of the socket, address texts.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "IniOptions.h"
#include "UdpLink2Ram.h"
#include "common/bounded_text.h"
#include "transport/header_version_log.h"
#include "common/dotted_quad.h"

namespace tvr::transport::udp {
namespace {
// Port number stored into mMarkerUdpPort by every constructor.
constexpr unsigned int kMarkerPort = 0x9911;
}  // namespace
}  // namespace tvr::transport::udp

using namespace tvr::transport::udp;

// All-zero addresses bind to any local address and a system-chosen port with no destination set,
// so no probe runs and the first reply's sender becomes the unit.
CUdpLink2Ram::CUdpLink2Ram() {
  mInitMembers(0, 0, 0, 0);
  mConstructPart2();
}

CUdpLink2Ram::CUdpLink2Ram(DWORD destIpAddr, WORD destUdpPort, DWORD myIpAddr, WORD myUdpPort) {
  mInitMembers(destIpAddr, destUdpPort, myIpAddr, myUdpPort);
  mConstructPart2();
}

// Both texts go through IP_Str2UI; the addresses start at 0, so a null output is never read.
CUdpLink2Ram::CUdpLink2Ram(const char* pDestIpAddr, WORD destUdpPort, const char* pMyIpAddr, WORD myUdpPort) {
  DWORD destIpAddr = 0;
  DWORD myIpAddr = 0;
  IP_Str2UI(pDestIpAddr, &destIpAddr);
  IP_Str2UI(pMyIpAddr, &myIpAddr);
  mInitMembers(destIpAddr, destUdpPort, myIpAddr, myUdpPort);
  mConstructPart2();
}

// Closes the socket through the same path as an explicit close.
CUdpLink2Ram::~CUdpLink2Ram() { mCloseDerived(); }

// Addresses are held in host byte order and converted with htonl when the socket is opened; a
// descriptor of -1 means none is open.
void CUdpLink2Ram::mInitMembers(DWORD destIpAddr, WORD destUdpPort, DWORD myIpAddr, WORD myUdpPort) {
  mMyIpAddr = myIpAddr;
  mMyUdpPort = myUdpPort;
  mDestIpAddr = destIpAddr;
  mDestUdpPort = destUdpPort;
  mSocketDescriptorSaR = -1;
  mSocketDescriptorMarker = -1;
  std::memset(&mMarkerInfo, 0, sizeof mMarkerInfo);
  std::memset(&mMyInfo, 0, sizeof mMyInfo);
  std::memset(&mDestInfo, 0, sizeof mDestInfo);
  mMarkerInfo_Size = mMyInfo_Size = mDestInfo_Size = sizeof(sockaddr_in);
  mMarkerUdpPort = kMarkerPort;
  mMarkerSequenceNum = 1;
  std::memset(mMarkerText, 0, sizeof mMarkerText);
  m_RESPONDS_TO_SENDER = true;
}

void CUdpLink2Ram::mConstructPart2() {
  mHardwareBufferSize = mMaxMessageSizeSupported = UDP_MAX_MESSAGE_SIZE;
  mMarkerInfo_Size = mMyInfo_Size = mDestInfo_Size = sizeof(sockaddr_in);
  // Opening is skipped if an error is already recorded.
  if (mLastError == 0) mOpen();
  if (mLastError == 0 && mDestIpAddr != 0) {
    // The unit must answer one read of byte 0 of module 0 before the connection counts.
    mMLoopThreadParams.deviceIsConnected = true;
    ReadByteFromDpr(0, 0);
    mMLoopThreadParams.deviceIsConnected = false;
    // Any failure of the probe, whatever its code, is reported as eConnectFailed.
    if (mLastError != 0) {
      mLastError = eConnectFailed;
      LogError("[CUdpLink2Ram::mConstructPart2] Error reading from the Kivo Board; hence the connection attempt failed",
               eConnectFailed);
    }
  }
  if (mLastError != 0) return;
  // With no destination address the link counts as connected as soon as the socket opens, since no
  // probe was made.
  mMLoopThreadParams.deviceIsConnected = true;
  tvr::transport::LogHeaderVersionChoice(*this, "CUdpLink2Ram", mSetMessageHeaderVersionFromDataDevice());
}

void CUdpLink2Ram::mOpen() {
  // SOCK_CLOEXEC keeps the descriptor from passing into a program started with exec.
  mSocketDescriptorSaR = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (mSocketDescriptorSaR < 0) {
    mSocketDescriptorSaR = -1;
    mLastError = eOpenInvalidSocket;
    LogError("[CUdpLink2Ram::mOpen] INVALID_SOCKET - call to socket() failed ", eOpenInvalidSocket);
    return;
  }
  mMyInfo.sin_family = AF_INET;
  mMyInfo.sin_port = htons(mMyUdpPort);
  mMyInfo.sin_addr.s_addr = htonl(mMyIpAddr);
  if (bind(mSocketDescriptorSaR, reinterpret_cast<const sockaddr*>(&mMyInfo), sizeof mMyInfo) != 0) {
    const int error = errno;
    char text[160];
    tvr::common::FormatText(text, "[CUdpLink2Ram::mOpen] INVALID_SOCKET - call to bind() failed with WinSysError %u (%s)",
                    static_cast<unsigned int>(error), "");
    mLastError = eBindInvalidSocket;
    LogError(text, eBindInvalidSocket);
    // The half-made socket is closed so a failed bind leaves no descriptor open.
    mCloseConnections();
    return;
  }
  // Port 0 let the system pick one; reading it back lets GetMyUdpRcvPort report the real port. If
  // getsockname fails the port stays 0.
  if (mMyUdpPort == 0) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (getsockname(mSocketDescriptorSaR, reinterpret_cast<sockaddr*>(&bound), &size) == 0) {
      mMyUdpPort = ntohs(bound.sin_port);
    } else {
      perror("getsockname");
    }
  }
  // With destination address 0 this holds address 0 until a reply's sender is adopted into it.
  mDestInfo.sin_family = AF_INET;
  mDestInfo.sin_port = htons(mDestUdpPort);
  mDestInfo.sin_addr.s_addr = htonl(mDestIpAddr);
  mDeviceIsOpen = true;
}

void CUdpLink2Ram::mCloseDerived() {
  // Cleared first so that afterwards mLastError shows only a failure of close itself.
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
  mCloseConnections();
  mDeviceIsOpen = false;
  mMLoopThreadParams.deviceIsConnected = false;
}

void CUdpLink2Ram::mCloseConnections() {
  if (mSocketDescriptorSaR < 0) return;
  const int descriptor = mSocketDescriptorSaR;
  mSocketDescriptorSaR = -1;  // never closed twice, whatever close answers
  if (close(descriptor) != 0) {
    mLastError = eCloseInvalidSocket;
    LogError("[CUdpLink2Ram::mClose] INVALID_SOCKET - call to close() failed ", eCloseInvalidSocket);
  }
}

WORD CUdpLink2Ram::GetMyUdpRcvPort() const { return mMyUdpPort; }

void CUdpLink2Ram::IP_UI2Str(DWORD ipAddr, int outLength, char* pOutText) {
  if (pOutText == nullptr || outLength <= 0) return;
  tvr::common::FormatText({pOutText, static_cast<std::size_t>(outLength)}, "%u.%u.%u.%u", (ipAddr >> 24) & 0xFFu,
                  (ipAddr >> 16) & 0xFFu, (ipAddr >> 8) & 0xFFu, ipAddr & 0xFFu);
}

void CUdpLink2Ram::IP_Str2UI(const char* pText, DWORD* pIpAddr) {
  // A null output pointer is ignored; the text is parsed only when there is somewhere to store it.
  if (pIpAddr != nullptr) *pIpAddr = tvr::common::ParseDottedQuad(pText);
}
