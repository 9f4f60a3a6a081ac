#ifndef TVR_UDP_LINK2RAM_H
#define TVR_UDP_LINK2RAM_H

// CUdpLink2Ram: the network transport. Each protocol message travels as exactly one IPv4 UDP datagram to
// the unit's port; each reply comes back as one datagram. A unit listens on its data port and takes
// interrupt traffic on the port above it.
#include <netinet/in.h>

#include "Link2Ram.h"
#include "TvrExport.h"
#include "WinTypes.h"

#ifndef TVR_EKIVOUDPPORT_DEFINED
#define TVR_EKIVOUDPPORT_DEFINED
enum eKivoUDPport {
  enInvalidPort = 0,
  en1553UDPport = 5459,  // 0x1553
  en429UDPport = 1065,   // 0x429
  // Units and simulators may listen on any port: this makes every port number a value of the type.
  enHighestUDPport = 0xFFFF
};
#endif

// A time-out of this many milliseconds waits for a datagram without any limit.
#define UDP_WAIT_WITHOUT_LIMIT 0xFFFFFFFFu
#define UDP_MAX_MESSAGE_SIZE 1471
#define UDP_MARKER_TEXT_LENGTH 255

class TVR_API CUdpLink2Ram : public CLink2Ram {
 public:
  // Each constructor leaves the object ready, or not ready with mLastError set: check operator! and
  // GetLastError right after construction. Addresses are host-order numbers (a.b.c.d = a<<24|...|d),
  // 0 meaning any address locally; a destination of 0 takes whoever answers first as the unit.
  CUdpLink2Ram();
  CUdpLink2Ram(DWORD destIpAddr, WORD destUdpPort, DWORD myIpAddr, WORD myUdpPort);
  CUdpLink2Ram(const char* pDestIpAddr, WORD destUdpPort, const char* pMyIpAddr, WORD myUdpPort);
  ~CUdpLink2Ram() override;

  void mConstructPart2();
  void mCloseConnections();
  // True when a datagram is waiting within timeOutMillisec (0 polls; UDP_WAIT_WITHOUT_LIMIT, that is -1,
  // waits without limit). False with eReadPacketTimeout or eSocketReadError in mLastError.
  bool mCanIRead(int timeOutMillisec);
  WORD GetMyUdpRcvPort() const;

  // "a.b.c.d" of a host-order address, cut to outLength characters including the terminator.
  static void IP_UI2Str(DWORD ipAddr, int outLength, char* pOutText);
  // The host-order address of "a.b.c.d" (four decimal numbers 0..255), or 0 for a null, malformed or
  // out-of-range text.
  static void IP_Str2UI(const char* pText, DWORD* pIpAddr);

 protected:
  void mOpen() override;
  void mCloseDerived() override;
  void mWriteMessageToDpr(unsigned int numCharsToWrite) override;
  void mReadMessageFromDpr(unsigned int numCharsToRead) override;
  void mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) override;
  void mWriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                            unsigned int* pNumCharsWritten) override;
  bool mReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead) override;
  void mSetRWTimeouts() override;
  void mWait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                  unsigned int timeOutInMilliSeconds, int* pErrReturn) override;
  // A datagram already waiting or arriving within waitMillisec, received quietly: its sender is never
  // taken as the unit.
  bool mTakeWaitingMessage(unsigned int waitMillisec, unsigned int* pNumCharsRead) override;

  DWORD mMyIpAddr;
  WORD mMyUdpPort;
  DWORD mDestIpAddr;
  WORD mDestUdpPort;
  int mSocketDescriptorSaR;
  int mSocketDescriptorMarker;  // the marker channel is reserved; nothing opens it
  sockaddr_in mMarkerInfo;
  int mMarkerInfo_Size;
  WORD mMarkerUdpPort;
  DWORD mMarkerSequenceNum;
  char mMarkerText[UDP_MARKER_TEXT_LENGTH];
  sockaddr_in mMyInfo;
  int mMyInfo_Size;
  sockaddr_in mDestInfo;
  int mDestInfo_Size;
  bool m_RESPONDS_TO_SENDER;

 private:
  __attribute__((visibility("hidden"))) void mInitMembers(DWORD destIpAddr, WORD destUdpPort, DWORD myIpAddr,
                                                          WORD myUdpPort);
  __attribute__((visibility("hidden"))) bool mAdoptsSender() const;
  // What a receive is for: a message of the engine, a caller's buffer, or a stale message to discard.
  enum eReceiveKind { enMessageReceive, enBufferReceive, enStaleReceive };
  // The one receive path: waits, receives, times and judges one datagram; answers its size or -1.
  __attribute__((visibility("hidden"))) long mReceiveMessage(BYTE* pBuffer, unsigned int maxChars,
                                                             unsigned int waitMillisec, eReceiveKind kind,
                                                             t_DebugTiming* pDebugTimer);
  // One receive of at most maxChars, up to 10 tries while the system gives no reason for failing.
  __attribute__((visibility("hidden"))) long mReceiveInto(BYTE* pBuffer, unsigned int maxChars, bool adopt,
                                                          int flags, int* pErrno, int* pTry);
  __attribute__((visibility("hidden"))) void mSendBytes(const BYTE* pBytes, unsigned int count,
                                                        const char* pOperation, unsigned int* pNumCharsWritten);
  // Empties the socket before an arming; answers whether what it held included the interrupt that the
  // module's still outstanding arming was waiting for.
  __attribute__((visibility("hidden"))) bool mTakeQueuedNotifications(WORD moduleNum, unsigned int interruptEventReqOffset);
  __attribute__((visibility("hidden"))) void mTimeLine(const char* pFormat, unsigned int millisec, long count,
                                                       const BYTE* pHeader);
  // Per module: where its arming stands on the unit (an eArming).
  enum eArming : BYTE { enDisarmed, enArmedWaitStopped, enArmedWaitTimedOut };
  BYTE mArming[MSGCMD_MODULE_MASK + 1] = {};
};

#endif
