#ifndef TVR_UDP_LINK2RAM_H
#define TVR_UDP_LINK2RAM_H

/** @file UdpLink2Ram.h
 * CUdpLink2Ram, the network transport of the transaction engine. Each protocol message travels as exactly
 * one IPv4 UDP datagram to the unit's port; each reply comes back as one datagram. A unit listens on its
 * data port and takes interrupt traffic on the port above it.
 */
#include <netinet/in.h>

#include "Link2Ram.h"
#include "TvrExport.h"
#include "WinTypes.h"

#ifndef TVR_EKIVOUDPPORT_DEFINED
/** Set once eKivoUDPport is declared, so that it is declared once. */
#define TVR_EKIVOUDPPORT_DEFINED
/** The UDP data port of a unit; the unit takes interrupt traffic on the port above it. */
enum eKivoUDPport {
  enInvalidPort = 0,     ///< No port.
  en1553UDPport = 5459,  ///< A MIL-STD-1553 unit (0x1553).
  en429UDPport = 1065,   ///< An ARINC 429 unit (0x429).
  /// Units and simulators may listen on any port: this makes every port number a value of the type.
  enHighestUDPport = 0xFFFF
};
#endif

/** A time-out of this many milliseconds waits for a datagram without any limit. */
#define UDP_WAIT_WITHOUT_LIMIT 0xFFFFFFFFu
/** Largest message (header plus body) of one datagram. */
#define UDP_MAX_MESSAGE_SIZE 1471
/** Room of the marker channel's text. */
#define UDP_MARKER_TEXT_LENGTH 255

/** A connection to a unit over UDP: one socket, bound locally, sending each request as one datagram to
 * the unit's address and port (1471 bytes at most) and taking each reply as one datagram. The bridge and
 * the unit manager make one per unit for ordinary traffic (the unit's port); the bridge makes a second
 * one, with its interrupt state on, for interrupt waits (the port above it).
 *
 * @par Threads
 * As CLink2Ram: transactions from any thread, serialised by the connection's lock. Interrupt waits run on
 * the interrupt connection, one waiting thread at a time, outside the lock.
 */
class TVR_API CUdpLink2Ram : public CLink2Ram {
 public:
  /** Opens a socket bound to any local address and a port the system chooses, with no destination: the
   * first datagram received fixes the unit (see the constructor with addresses).
   * @par On failure
   * The object is not ready; GetLastError holds eOpenInvalidSocket or eBindInvalidSocket.
   * @par Threads
   * Any thread.
   */
  CUdpLink2Ram();
  /** Opens a socket bound to the local address and port, sets the unit as destination and, when a
   * destination address is given, probes the unit with one read of byte 0 of module 0; then marks it
   * connected and settles the header version from the unit. Check operator! and GetLastError right after
   * construction, and delete an object that is not ready. Addresses are host-order numbers
   * (a.b.c.d = a<<24|...|d), 0 meaning any address locally; a destination of 0 takes whoever answers
   * first as the unit.
   * @param[in] destIpAddr The unit's address, or 0.
   * @param[in] destUdpPort The unit's port.
   * @param[in] myIpAddr Local address to bind; 0 for any.
   * @param[in] myUdpPort Local port; 0 lets the system choose (read back into mMyUdpPort).
   * @par On failure
   * The object is not ready; GetLastError holds eOpenInvalidSocket (no socket), eBindInvalidSocket (the
   * bind failed) or eConnectFailed (the unit did not answer the probe), or the status of the header
   * version read (the unit then counts as not connected).
   * @par Threads
   * Any thread.
   */
  CUdpLink2Ram(DWORD destIpAddr, WORD destUdpPort, DWORD myIpAddr, WORD myUdpPort);
  /** As the constructor with numeric addresses, the addresses given as dotted texts (IP_Str2UI: a text
   * that is no address gives 0).
   * @param[in] pDestIpAddr The unit's address, "a.b.c.d".
   * @param[in] destUdpPort The unit's port.
   * @param[in] pMyIpAddr Local address to bind, "0.0.0.0" for any.
   * @param[in] myUdpPort Local port; 0 lets the system choose.
   * @par On failure
   * As the constructor with numeric addresses.
   * @par Threads
   * Any thread.
   */
  CUdpLink2Ram(const char* pDestIpAddr, WORD destUdpPort, const char* pMyIpAddr, WORD myUdpPort);
  /** Closes the socket (mCloseDerived).
   * @par On failure
   * A failed close is logged; the object goes anyway.
   * @par Threads
   * Any thread, once no other thread uses the connection.
   */
  ~CUdpLink2Ram() override;

  /** The second construction step: sets the message sizes, opens the socket, probes the unit when a
   * destination address is given, marks it connected and settles the header version. The constructors
   * run it.
   * @par On failure
   * mLastError holds the status, as the constructors say; the object stays not ready.
   * @par Threads
   * The constructing thread.
   */
  void mConstructPart2();
  /** Closes the socket, if open; it is never closed twice.
   * @par On failure
   * mLastError is set to eCloseInvalidSocket and the failure logged; the socket counts as closed.
   * @par Threads
   * The thread that closes the connection.
   */
  void mCloseConnections();
  /** Waits until a datagram can be read.
   * @param[in] timeOutMillisec Milliseconds; 0 polls; UDP_WAIT_WITHOUT_LIMIT (that is -1) waits without
   *            limit.
   * @return true when a datagram is waiting.
   * @par On failure
   * Answers false with eReadPacketTimeout (nothing in time, not logged) or eSocketReadError (the socket
   * cannot be watched, logged) in mLastError.
   * @par Threads
   * The thread that runs the connection's transaction or interrupt wait.
   */
  bool mCanIRead(int timeOutMillisec);
  /** The local port the socket is bound to.
   * @return The port (the system's choice when 0 was asked).
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  WORD GetMyUdpRcvPort() const;

  /** "a.b.c.d" of a host-order address, cut to outLength characters including the terminator.
   * @param[in] ipAddr The address, a<<24|b<<16|c<<8|d.
   * @param[in] outLength Room of pOutText in bytes.
   * @param[out] pOutText Receives the text.
   * @par On failure
   * A null pOutText or a length of 0 or less writes nothing.
   * @par Threads
   * Any thread.
   */
  static void IP_UI2Str(DWORD ipAddr, int outLength, char* pOutText);
  /** The host-order address of "a.b.c.d" (four decimal numbers 0..255).
   * @param[in] pText The text.
   * @param[out] pIpAddr Receives the address; null writes nothing.
   * @par On failure
   * A null, malformed or out-of-range text gives 0.
   * @par Threads
   * Any thread.
   */
  static void IP_Str2UI(const char* pText, DWORD* pIpAddr);

 protected:
  /** Creates the datagram socket, binds it to mMyIpAddr and mMyUdpPort (reading back a port the system
   * chose) and sets the destination; sets mDeviceIsOpen.
   * @par On failure
   * mLastError holds eOpenInvalidSocket (no socket) or eBindInvalidSocket (the bind failed; the socket is
   * closed again), and the failure is logged.
   * @par Threads
   * The constructing thread.
   */
  void mOpen() override;
  /** Clears the error state, closes the socket and clears mDeviceIsOpen and deviceIsConnected.
   * @par On failure
   * mLastError holds eCloseInvalidSocket when the close failed; the connection counts as closed.
   * @par Threads
   * The thread that closes the connection.
   */
  void mCloseDerived() override;
  /** Sends the first numCharsToWrite bytes of mWriteMessage as one datagram to the unit.
   * @param[in] numCharsToWrite Bytes to send.
   * @par On failure
   * mLastError holds eWriteSocketError (sendto failed) or ePartialWrite (fewer bytes sent); logged.
   * @par Threads
   * Called by the engine under the transaction lock.
   */
  void mWriteMessageToDpr(unsigned int numCharsToWrite) override;
  /** Waits up to the read time-out for a datagram and receives at most numCharsToRead bytes of it into
   * mReadMessage (a longer datagram is cut and counts as a fit). Any sender's datagram is taken; the
   * engine's header comparison rejects strangers. Without a destination address the sender becomes the
   * destination.
   * @param[in] numCharsToRead Bytes expected.
   * @par On failure
   * mLastError holds eReadPacketTimeout (nothing in time), eSocketReadError (the socket cannot be
   * watched), eReadSocketError (recvfrom failed), eZeroBytePayloadPkt (an empty datagram) or
   * eReceivedFewerBytePkt (a short one); each is logged.
   * @par Threads
   * Called by the engine under the transaction lock, or by the interrupt wait.
   */
  void mReadMessageFromDpr(unsigned int numCharsToRead) override;
  /** As mReadMessageFromDpr, recording its steps in a step timer when option_Debug_RWTiming_RWRoutines
   * is 1.
   * @param[in] numCharsToRead Bytes expected.
   * @param[in,out] pDebugTimer The step timer; null records nothing.
   * @par On failure
   * As mReadMessageFromDpr.
   * @par Threads
   * Called by the engine under the transaction lock.
   */
  void mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) override;
  /** Sends a caller's buffer as one datagram to the unit.
   * @param[in] pBuffer The bytes.
   * @param[in] numCharsToWrite Their number.
   * @param[out] pNumCharsWritten Receives the bytes sent when sendto succeeded.
   * @par On failure
   * mLastError holds eWriteSocketError or ePartialWrite; logged.
   * @par Threads
   * Called under the transaction lock.
   */
  void mWriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                            unsigned int* pNumCharsWritten) override;
  /** Waits up to the read time-out for a datagram and receives at most maxCharsToRead bytes of it into a
   * caller's buffer.
   * @param[out] pBuffer Receives the bytes.
   * @param[in] maxCharsToRead Room of pBuffer.
   * @param[out] pNumCharsRead Receives the bytes received; 0 first.
   * @return true when a non-empty datagram was received.
   * @par On failure
   * Answers false; mLastError holds eReadPacketTimeout, eSocketReadError, eReadSocketError or
   * eZeroBytePayloadPkt.
   * @par Threads
   * Called under the transaction lock.
   */
  bool mReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead) override;
  /** Clears the error state only: the read time-out is applied at every wait.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Called under the transaction lock.
   */
  void mSetRWTimeouts() override;
  /** Arms the module's interrupt event (a write of 1 at interruptEventReqOffset) and waits for the unit's
   * notification datagram: the interrupt bit with the module, the event offset, one element and the data
   * byte 1. Notifications queued since the last wait are taken first: one answering an arming still
   * outstanding ends the wait at once with 0.
   * @param[in] moduleNum Module 0..7.
   * @param[in] interruptEventReqOffset Offset of the event register (cut to 16 bits).
   * @param[in] timeOutInMilliSeconds How long to wait; UDP_WAIT_WITHOUT_LIMIT waits without limit.
   * @param[out] pErrReturn Receives the outcome (also left in mLastError); null is allowed.
   * @par Statuses (*pErrReturn and GetLastError)
   * 0 (the notification came); ekerneltimeout (none in time, logged; or the waiting thread was told to
   * stop); eIntReplyMismatch (a notification for another event, logged); the arming write's status (then
   * no wait); or the read's status.
   * @par On failure
   * *pErrReturn and mLastError hold the failure.
   * @par Threads
   * One waiting thread per connection; the arming write takes the connection's lock, the wait does not.
   */
  void mWait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                  unsigned int timeOutInMilliSeconds, int* pErrReturn) override;
  /** A datagram already waiting or arriving within waitMillisec, received quietly: its sender is never
   * taken as the unit.
   * @param[in] waitMillisec How long to wait; 0 takes only what is waiting.
   * @param[out] pNumCharsRead Receives its size, or 0.
   * @return true with a datagram taken into mReadMessage.
   * @par On failure
   * Answers false; mLastError is left as it was.
   * @par Threads
   * Called by the engine under the transaction lock.
   */
  bool mTakeWaitingMessage(unsigned int waitMillisec, unsigned int* pNumCharsRead) override;

  DWORD mMyIpAddr;               ///< Local address to bind (host order); 0 = any.
  WORD mMyUdpPort;               ///< Local port; the system's choice when 0 was asked.
  DWORD mDestIpAddr;             ///< The unit's address (host order); 0 = whoever answers.
  WORD mDestUdpPort;             ///< The unit's port.
  int mSocketDescriptorSaR;      ///< The datagram socket; -1 when closed.
  int mSocketDescriptorMarker;   ///< The marker channel is reserved; nothing opens it.
  sockaddr_in mMarkerInfo;       ///< Marker channel address; not used.
  int mMarkerInfo_Size;          ///< Its size (16).
  WORD mMarkerUdpPort;           ///< Marker channel port (0x9911); not used.
  DWORD mMarkerSequenceNum;      ///< Marker sequence number; not used.
  char mMarkerText[UDP_MARKER_TEXT_LENGTH];  ///< Marker text; not used.
  sockaddr_in mMyInfo;           ///< The bound local address.
  int mMyInfo_Size;              ///< Its size (16).
  sockaddr_in mDestInfo;         ///< Where requests are sent.
  int mDestInfo_Size;            ///< Its size (16).
  bool m_RESPONDS_TO_SENDER;     ///< Without a destination address, adopt the sender of a reply as the unit.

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
