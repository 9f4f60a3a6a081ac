/** @file TvrKivoMs.h
 * Chief header of the remote-access library TvrKivoMs: the bridge. A module handle (0..273) is bound to
 * one module of a board in the host's bus or of a Kivo unit; every memory access, connection and
 * interrupt wait through the handle goes straight to the board's mapping or becomes a transaction with
 * the unit, so callers use the same calls for both.
 */
#ifndef TVR_KIVOMS_H
#define TVR_KIVOMS_H

#include "KivoTiming.h"
#include "Link2Ram_Error.h"
#include "WinTypes.h"
#include "tvrsysio.h"

#include <pthread.h>

#ifdef __cplusplus
class CLink2Ram;
#else
#include <stdbool.h>
// The connections are C++ objects (Link2Ram.h); C sees only their addresses.
typedef struct CLink2Ram CLink2Ram;
#endif

/** Module handles of the bridge: 0..273. */
#define REMOTE_DEVICE_HANDLE_COUNT 274
/** Characters of a USB unit's serial number text, with its terminator. */
#define REMOTE_DEVICE_SERIAL_LENGTH 26

/** Parameters of the notification thread of one remote handle in a multiple-interrupt wait. */
typedef struct {
  int handle;          ///< Module handle the thread waits on; -1 = none.
  BOOL subscribe;      ///< The thread runs while this is non-zero; read and written atomically.
  BOOL running;        ///< 1 from the thread's start to its end; read and written atomically.
  HANDLE hEvent;       ///< Not used on Linux.
  pthread_cond_t* cv;  ///< The wait's condition, signalled on each interrupt.
} t_InterruptThreadParams;

/** One entry of the bridge's table: what a module handle is bound to. */
typedef struct {
  WORD currentDeviceNum;  ///< Device number; 0xFFFE when unbound.
  WORD currentModuleNum;  ///< Module number; 0xFFFE when unbound; 4 is the global register bank.
  WORD allocated;         ///< 1 once bound.
  int moduleType;         ///< The unit module's 5-bit type; 31 = not read (unbound, local, or connect failed).
  DWORD_PTR baseAddress;  ///< The address of offset 0 of the module's memory (a board's mapping; 0 for a unit).
  bool remoteAccess;      ///< True: accesses go through pHostToDeviceRawMemory.
  bool usbConnection;     ///< True: the unit is reached over USB.
  WORD vendorId;          ///< A USB unit's vendor id.
  WORD productId;         ///< A USB unit's product id.
  char serialNumStr[REMOTE_DEVICE_SERIAL_LENGTH];  ///< A USB unit's serial number.
  DWORD remoteIpAddress;  ///< A network unit's IPv4 address.
  WORD remoteUdpPort;     ///< A network unit's data port.
  DWORD localIpAddress;   ///< The host's IPv4 address towards the unit.
  WORD localUdpPort;      ///< The host's port towards the unit.
  CLink2Ram* pHostToDeviceRawMemory;  ///< Data channel; owned by the bridge.
  CLink2Ram* pHostToDeviceInterrupt;  ///< Interrupt channel; owned by the bridge.
  bool debugOn;                       ///< Per-handle communication logging.
  HANDLE hIntNotifyThread;            ///< Not used on Linux.
  DWORD intNotifyThreadId;            ///< Not used on Linux.
  pthread_t hThread;                  ///< The handle's notification thread in a multiple-interrupt wait.
  t_InterruptThreadParams intThreadParams;  ///< That thread's parameters.
} t_RemoteDeviceInfo;

TVR_BEGIN_C
/** The bridge's table, indexed by module handle.
 * @par Threads
 * Read by any thread; written only by the bridge.
 */
TVR_API extern t_RemoteDeviceInfo remoteDevices[REMOTE_DEVICE_HANDLE_COUNT];

/** Stores the address of offset 0 of the handle's module: a board's mapped bank, or 0 for a unit.
 * @param[in] address The base address.
 * @param[in] remoteModuleHandle Module handle 0..273; others are ignored.
 * @par On failure
 * Never fails; a handle outside the table changes nothing.
 * @par Threads
 * The thread that binds the handle, before others use it.
 */
TVR_API void b2drmSetBaseAddress(DWORD_PTR address, int remoteModuleHandle);
/** The pointer itself: kept for callers that convert register pointers for the bridge.
 * @param[in] pointer Any pointer.
 * @return @p pointer.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API volatile WORD* shortptr2ptr(volatile WORD* pointer);
/** The pointer itself: kept for callers that convert register pointers for the bridge.
 * @param[in] pointer Any pointer.
 * @return @p pointer.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API volatile BYTE* charptr2ptr(volatile BYTE* pointer);

/** Reads a byte of the handle's module.
 *
 * A board: one access at @p offsetAddress. A unit: one read transaction at offset
 * (@p offsetAddress - base address), cut to 16 bits.
 * @param[in] offsetAddress The handle's base address + byte offset.
 * @param[in] paramName Label of the access in the communication log.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @return The byte; 0 when nothing was read.
 * @par On failure
 * Answers 0 for a handle outside the table, a unit handle without a data channel or being released, and
 * a failed transaction; the failure's status stays in the data channel (b2drmGetDataChannelStatus()).
 * @par Threads
 * Any thread; each connection runs one transaction at a time.
 */
TVR_API BYTE b2drmReadByteFromDpr(DWORD_PTR offsetAddress, LPCSTR paramName, int remoteModuleHandle);
/** Reads a 16-bit word of the handle's module, as b2drmReadByteFromDpr() reads a byte.
 * @param[in] offsetAddress The handle's base address + byte offset.
 * @param[in] paramName Label of the access in the communication log.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @return The word; 0 when nothing was read.
 * @par On failure
 * Answers 0 for a handle outside the table, a unit handle without a data channel or being released, and
 * a failed transaction; the failure's status stays in the data channel (b2drmGetDataChannelStatus()).
 * @par Threads
 * Any thread; each connection runs one transaction at a time.
 */
TVR_API WORD b2drmReadWordFromDpr(DWORD_PTR offsetAddress, LPCSTR paramName, int remoteModuleHandle);
/** Reads a 32-bit word of the handle's module; from a unit as two 16-bit words, the lower-addressed one
 * the low half.
 * @param[in] offsetAddress The handle's base address + byte offset.
 * @param[in] paramName Label of the access in the communication log.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @return The double word; 0 when nothing was read.
 * @par On failure
 * Answers 0 for a handle outside the table, a unit handle without a data channel or being released, and
 * a failed transaction; the failure's status stays in the data channel (b2drmGetDataChannelStatus()).
 * @par Threads
 * Any thread; each connection runs one transaction at a time.
 */
TVR_API DWORD b2drmReadDWordFromDpr(DWORD_PTR offsetAddress, LPCSTR paramName, int remoteModuleHandle);
/** Writes a byte of the handle's module (a board: one access; a unit: one write transaction).
 * @param[in] offsetAddress The handle's base address + byte offset.
 * @param[in] dataByte The byte.
 * @param[in] paramName Label of the access in the communication log.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @par On failure
 * Writes nothing for a handle outside the table or a unit handle without a data channel or being
 * released; a failed transaction's status stays in the data channel (b2drmGetDataChannelStatus()).
 * @par Threads
 * Any thread; each connection runs one transaction at a time.
 */
TVR_API void b2drmWriteByteToDpr(DWORD_PTR offsetAddress, BYTE dataByte, LPCSTR paramName, int remoteModuleHandle);
/** Writes a 16-bit word of the handle's module, as b2drmWriteByteToDpr() writes a byte.
 * @param[in] offsetAddress The handle's base address + byte offset.
 * @param[in] dataWord The word.
 * @param[in] paramName Label of the access in the communication log.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @par On failure
 * Writes nothing for a handle outside the table or a unit handle without a data channel or being
 * released; a failed transaction's status stays in the data channel (b2drmGetDataChannelStatus()).
 * @par Threads
 * Any thread; each connection runs one transaction at a time.
 */
TVR_API void b2drmWriteWordToDpr(DWORD_PTR offsetAddress, WORD dataWord, LPCSTR paramName, int remoteModuleHandle);
/** Writes a 32-bit word of the handle's module; to a unit as two 16-bit words, the low half first.
 * @param[in] offsetAddress The handle's base address + byte offset.
 * @param[in] dataDWord The double word.
 * @param[in] paramName Label of the access in the communication log.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @par On failure
 * Writes nothing for a handle outside the table or a unit handle without a data channel or being
 * released; a failed transaction's status stays in the data channel (b2drmGetDataChannelStatus()).
 * @par Threads
 * Any thread; each connection runs one transaction at a time.
 */
TVR_API void b2drmWriteDWordToDpr(DWORD_PTR offsetAddress, DWORD dataDWord, LPCSTR paramName,
                                  int remoteModuleHandle);
/** Reads consecutive 16-bit words of the handle's module into a caller's buffer.
 *
 * A board: one 16-bit access per word, in ascending order. A unit: one operation of the data channel,
 * in as many messages as it takes.
 * @param[in] offsetAddress The handle's base address + byte offset.
 * @param[out] wordBufferToFill At least @p numWordsToRead words.
 * @param[in] numWordsToRead Words to read.
 * @param[in] paramName Label of the access in the communication log.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @par On failure
 * Reads nothing for a handle outside the table, a null buffer with words to read, or a unit handle
 * without a data channel or being released. A failed transaction leaves the words of the messages
 * before it in the buffer and the rest as they were; its status stays in the data channel
 * (b2drmGetDataChannelStatus()).
 * @par Threads
 * Any thread; each connection runs one transaction at a time.
 */
TVR_API void b2drmReadWordBufferFromDpr(DWORD_PTR offsetAddress, WORD* wordBufferToFill, unsigned int numWordsToRead,
                                        LPCSTR paramName, int remoteModuleHandle);
/** Reads consecutive 16-bit words of a unit's module, which clears the module's end-of-message status
 * with the read (if the unit supports it: b2drmIsCmdClearEOMStatusSupported()).
 * @param[in] offsetAddress The handle's base address + byte offset.
 * @param[out] wordBufferToFill At least @p numWordsToRead words.
 * @param[in] numWordsToRead Words to read.
 * @param[in] paramName Label of the access in the communication log.
 * @param[in] remoteModuleHandle Module handle 0..273, bound to a unit.
 * @par On failure
 * A board's handle reads nothing and leaves the buffer as it was. Otherwise as
 * b2drmReadWordBufferFromDpr().
 * @par Threads
 * Any thread; each connection runs one transaction at a time.
 */
TVR_API void b2drmReadWordBufferFromDpr_AndClearEOMStatus(DWORD_PTR offsetAddress, WORD* wordBufferToFill,
                                                          unsigned int numWordsToRead, LPCSTR paramName,
                                                          int remoteModuleHandle);
/** Writes a caller's 16-bit words to consecutive words of the handle's module.
 *
 * A board: one 16-bit access per word, in ascending order. A unit: one operation of the data channel,
 * in as many messages as it takes.
 * @param[in] offsetAddress The handle's base address + byte offset.
 * @param[in] wordBufferToWrite At least @p numWordsToWrite words.
 * @param[in] numWordsToWrite Words to write.
 * @param[in] paramName Label of the access in the communication log.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @par On failure
 * Writes nothing for a handle outside the table, a null buffer with words to write, or a unit handle
 * without a data channel or being released. After a failed transaction the messages before it stay
 * written and the rest are not sent; its status stays in the data channel (b2drmGetDataChannelStatus()).
 * @par Threads
 * Any thread; each connection runs one transaction at a time.
 */
TVR_API void b2drmWriteWordBufferToDpr(DWORD_PTR offsetAddress, const WORD* wordBufferToWrite,
                                       unsigned int numWordsToWrite, LPCSTR paramName, int remoteModuleHandle);
/** Reads consecutive bytes of the handle's module into a caller's buffer, as
 * b2drmReadWordBufferFromDpr() reads words.
 * @param[in] offsetAddress The handle's base address + byte offset.
 * @param[out] byteBufferToFill At least @p numBytesToRead bytes.
 * @param[in] numBytesToRead Bytes to read.
 * @param[in] paramName Label of the access in the communication log.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @par On failure
 * As b2drmReadWordBufferFromDpr().
 * @par Threads
 * Any thread; each connection runs one transaction at a time.
 */
TVR_API void b2drmReadByteBufferFromDpr(DWORD_PTR offsetAddress, BYTE* byteBufferToFill, unsigned int numBytesToRead,
                                        LPCSTR paramName, int remoteModuleHandle);
/** Writes a caller's bytes to consecutive bytes of the handle's module, as b2drmWriteWordBufferToDpr()
 * writes words.
 * @param[in] offsetAddress The handle's base address + byte offset.
 * @param[in] byteBufferToWrite At least @p numBytesToWrite bytes.
 * @param[in] numBytesToWrite Bytes to write.
 * @param[in] paramName Label of the access in the communication log.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @par On failure
 * As b2drmWriteWordBufferToDpr().
 * @par Threads
 * Any thread; each connection runs one transaction at a time.
 */
TVR_API void b2drmWriteByteBufferToDpr(DWORD_PTR offsetAddress, const BYTE* byteBufferToWrite,
                                       unsigned int numBytesToWrite, LPCSTR paramName, int remoteModuleHandle);
/** Whether a device is a Kivo unit that clears a module's end-of-message status with a buffer read
 * (bit 0 of its OptionsReg), asked of the unit in one bind, read and release.
 * @param[in] deviceNumber Device number.
 * @return 1 or 0; 0 for a board in the host's bus, an unlisted device, or a unit that does not answer.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API BOOL b2drmIsCmdClearEOMStatusSupported(int deviceNumber);

/** Whether the device registry lists the device as remote (key IsRemote).
 * @param[in] deviceNumber Device number 0..65535.
 * @return 1 or 0; 0 for a number outside 0..65535 or an unlisted device.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API BOOL b2drmIsRemoteDevice(int deviceNumber);
/** Whether the device registry lists the device as remote; the answer is logged for the handle.
 * @param[in] deviceNum Device number.
 * @param[in] remoteModuleHandle Module handle whose logging takes the answer; any number.
 * @return 1 or 0.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int b2drmDeviceIsRemote(WORD deviceNum, int remoteModuleHandle);
/** Whether the handle's accesses go to a unit.
 * @param[in] remoteModuleHandle Module handle.
 * @return 1 or 0; 0 for a handle outside the table.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int b2drmIsRemoteAccessFlag(int remoteModuleHandle);
/** Whether the handle's unit is reached over USB.
 * @param[in] remoteModuleHandle Module handle.
 * @return 1 or 0; 0 for a handle outside the table.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API unsigned int b2drmIsUSB(int remoteModuleHandle);
/** Sends the handle's accesses to the local path again; its binding and channels stay.
 * @param[in] remoteModuleHandle Module handle 0..273; others are ignored.
 * @par On failure
 * Never fails.
 * @par Threads
 * The thread that binds and releases the handle, while no other thread uses it.
 */
TVR_API void b2drmStartLocalAccessToVk(int remoteModuleHandle);
/** Whether a Kivo unit answers, binding nothing: a network unit must answer a data channel's probe, a
 * USB unit must be attached.
 * @param[in] deviceNumber Device number 0..65535.
 * @retval 0 The unit answers.
 * @retval eDeviceNotListedAsKivo The registry does not list the device as remote.
 * @retval eTvrRegKeyNotFound The registry entry lacks a key the connection needs (ConnectType, ...).
 * @retval eInvalidKivoConnectType The registry's connection type is neither "NET" nor "USB".
 * @retval eMissingNetRegData A network unit's registry entry lacks its address or port.
 * @retval eMissingUsbRegData A USB unit's registry entry lacks its ids or serial number.
 * @retval eNetKivoDeviceNotFound The network unit does not answer.
 * @retval eUsbKivoDeviceNotFound The USB unit is not attached.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread.
 */
TVR_API int b2drmIsRemoteDeviceReachable(int deviceNumber);
/** Binds module @p moduleNum of a Kivo unit to the handle and reads the module's type from the unit.
 *
 * The handle gets a data channel and an interrupt channel: a pair of UDP connections to the unit's port
 * and the port above it, or the unit's USB interfaces A and B, which all handles of one USB unit share.
 * A handle bound before lets go of its channels first.
 * @param[in] deviceNum Device number of the unit in the registry.
 * @param[in] moduleNum Module number 0..7 (4: the global register bank).
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @retval 0 Bound.
 * @retval eBadHandle The handle is outside 0..273.
 * @retval eDeviceNotListedAsKivo The registry does not list the device as remote.
 * @retval eTvrRegKeyNotFound The registry entry lacks a key the connection needs (ConnectType, ...).
 * @retval eInvalidKivoConnectType The registry's connection type is neither "NET" nor "USB".
 * @retval eMissingNetRegData A network unit's registry entry lacks its address or port.
 * @retval eMissingUsbRegData A USB unit's registry entry lacks its ids or serial number.
 * @retval eNetKivoDeviceNotFound The network unit's data channel did not connect.
 * @retval eNetKivoIntChanConnect The network unit's interrupt channel did not connect.
 * @retval eUsbKivoDeviceNotFound The USB unit's data channel did not connect.
 * @retval eUsbKivoIntChanConnect The USB unit's interrupt channel did not connect.
 * @retval eUsbKivoMultipleDevsAsStar The registry's serial number is "*" and several units are attached.
 * @par On failure
 * No channel to the unit is kept. The entry may stay marked remote, with the new device and module
 * numbers and no data channel, so that its accesses do nothing until it is bound again or released; it
 * goes to the local path when the registry does not list the device as remote.
 * @par Threads
 * Any thread; one bind or release of a handle at a time. Calls in flight on the handle's old channels
 * finish before those go.
 */
TVR_API int b2drmInitRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle);
/** As b2drmInitRemoteAccessToDevice(), with the caller's text in the communication log first.
 * @param[in] deviceNum Device number of the unit in the registry.
 * @param[in] moduleNum Module number 0..7.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @param[in] pTextInfo Text for the log.
 * @retval 0 Bound.
 * @retval eBadHandle The handle is outside 0..273.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmInitRemoteAccessToDevice().
 * @par On failure
 * As b2drmInitRemoteAccessToDevice().
 * @par Threads
 * As b2drmInitRemoteAccessToDevice().
 */
TVR_API int b2drmInitRemoteAccessToDevicePlus(WORD deviceNum, WORD moduleNum, int remoteModuleHandle,
                                              LPCSTR pTextInfo);
/** Binds a module of a board in the host's bus to the handle; the caller then stores the module's
 * mapping with b2drmSetBaseAddress(). A handle bound to a unit before lets go of its channels.
 * @param[in] deviceNum Device number of the board.
 * @param[in] moduleNum Module (bank) number.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @retval 0 Bound.
 * @retval eBadHandle The handle is outside 0..273.
 * @retval eNonKivoDeviceListedAsKivo The registry lists the device as remote.
 * @par On failure
 * The handle is left as it was.
 * @par Threads
 * Any thread; one bind or release of a handle at a time.
 */
TVR_API int b2drmInitNonRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle);
/** Unbinds the handle, deleting its channels unless another handle still holds them.
 *
 * Nothing happens when the handle is not bound to this device and module. Once released, the handle is
 * unbound, and its memory accesses go to the local path like any unbound handle's, at the address given.
 * @param[in] deviceNum The device number the handle is bound to.
 * @param[in] moduleNum The module number the handle is bound to.
 * @param[in] remoteModuleHandle Module handle 0..273; others are ignored.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread. Other threads may be using the handle meanwhile: their interrupt waits on it end at once
 * with iIntCancelRcvd, their reads and writes finish, and the channels are deleted only after every one
 * of those calls has returned (so this call may wait for a transfer in flight). Calls made on the handle
 * while it is being released touch no channel.
 */
TVR_API void b2drmReleaseRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle);
/** Binds module 4 of the unit @p Device on handle 258 + @p Device.
 * @param[in] Device Device number 0..15.
 * @retval 0 Bound.
 * @retval eBadHandle @p Device is above 15.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmInitRemoteAccessToDevice().
 * @par On failure
 * As b2drmInitRemoteAccessToDevice().
 * @par Threads
 * As b2drmInitRemoteAccessToDevice().
 */
TVR_API int b2drmOpenKivoDevice(WORD Device);
/** Releases handle 258 + @p Device, bound by b2drmOpenKivoDevice().
 * @param[in] Device Device number 0..15.
 * @par On failure
 * Never fails.
 * @par Threads
 * As b2drmReleaseRemoteAccessToDevice().
 */
TVR_API void b2drmReleaseKivoDevice(WORD Device);
/** Not implemented: nothing is transferred; read through a bound handle instead.
 * @param[in] Device Not used.
 * @param[in] Module Not used.
 * @param[in] offsetAddress Not used.
 * @param[out] wordBuffer Not written.
 * @param[in] numWords Not used.
 * @retval eFunctionNotImplemented Always.
 * @par On failure
 * Nothing is written.
 * @par Threads
 * Any thread.
 */
TVR_API int b2drmReadWordBufferFromKivoDevice(WORD Device, WORD Module, DWORD_PTR offsetAddress, WORD* wordBuffer,
                                              unsigned int numWords);
/** Not implemented: nothing is transferred; write through a bound handle instead.
 * @param[in] Device Not used.
 * @param[in] Module Not used.
 * @param[in] offsetAddress Not used.
 * @param[in] wordBuffer Not read.
 * @param[in] numWords Not used.
 * @retval eFunctionNotImplemented Always.
 * @par On failure
 * Nothing is written.
 * @par Threads
 * Any thread.
 */
TVR_API int b2drmWriteWordBufferToKivoDevice(WORD Device, WORD Module, DWORD_PTR offsetAddress, WORD* wordBuffer,
                                             unsigned int numWords);
/** Reads one word of a unit's module in one call: bind, read, release.
 *
 * The bind is made on a stand-in for the handle, private to the call: the handle number names it in the
 * logs, and the table's entry under that number (a board handle's, or one the application bound) is left
 * as it was.
 * @param[in] deviceNum Device number 0..65535.
 * @param[in] moduleNum Module number 0..7.
 * @param[in] offset Byte offset in the module.
 * @param[in] paramName Label of the access in the communication log.
 * @param[out] pData The word.
 * @param[in] remoteModuleHandle Module handle 0..273 that names the call.
 * @retval 0 Read.
 * @retval ekappluey @p pData is null, or @p moduleNum is outside 0..7.
 * @retval eBadHandle The handle is outside 0..273.
 * @retval eDeviceNotListedAsKivo The device number is outside 0..65535 or not listed as remote.
 * @retval eNetKivoDeviceNotFound and the other statuses of b2drmInitRemoteAccessToDevice(): the bind failed.
 * @retval eReadPacketTimeout and the other statuses of the data channel: the unit did not complete the read.
 * @par On failure
 * @p pData is not written.
 * @par Threads
 * Any thread; calls on several threads under one handle number do not disturb each other.
 */
TVR_API int b2drmOpenReadWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset, LPCSTR paramName, WORD* pData,
                                   int remoteModuleHandle);
/** Writes one word of a unit's module in one call: bind, write, release; as b2drmOpenReadWORDClose().
 * @param[in] deviceNum Device number 0..65535.
 * @param[in] moduleNum Module number 0..7.
 * @param[in] offset Byte offset in the module.
 * @param[in] paramName Label of the access in the communication log.
 * @param[in] data The word.
 * @param[in] remoteModuleHandle Module handle 0..273 that names the call.
 * @retval 0 Written.
 * @retval ekappluey @p moduleNum is outside 0..7.
 * @retval eBadHandle The handle is outside 0..273.
 * @retval eDeviceNotListedAsKivo The device number is outside 0..65535 or not listed as remote.
 * @retval eNetKivoDeviceNotFound and the other statuses of b2drmInitRemoteAccessToDevice(): the bind failed.
 * @retval eReadPacketTimeout and the other statuses of the data channel: the unit did not complete the write.
 * @par On failure
 * Nothing is written when the bind fails; when the transfer fails, the word may or may not have reached
 * the unit.
 * @par Threads
 * Any thread; calls on several threads under one handle number do not disturb each other.
 */
TVR_API int b2drmOpenWriteWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset, LPCSTR paramName, WORD data,
                                    int remoteModuleHandle);

/** Parameters of the thread that waits on a multiple-interrupt wait's local modules, in slices of
 * dwTimeout milliseconds while subscribe is set. */
typedef struct {
  int numDevModulePairs;        ///< Local device and module pairs, 1..32.
  t_TvrDevModPair* DevModPairs; ///< The pairs.
  DWORD dwTimeout;              ///< Milliseconds of one kernel wait.
  DWORD* pdwInterruptBitfield;  ///< Which pairs fired, bit i for DevModPairs[i].
  pthread_cond_t* cv;           ///< The wait's condition, signalled on each interrupt.
  BOOL subscribe;               ///< The thread waits again while this is non-zero.
} t_PCIInterruptThreadParams;

/** Waits for the next interrupt of the unit's module bound to the handle.
 *
 * The unit's notification ends the wait. When none came and the module keeps an interrupt counter
 * (types 4, 5, 13), an interrupt the counter shows and this handle was never told of (its notification
 * lost on the way) also ends it, with 0.
 * @param[in] remoteModuleHandle Module handle bound to a unit.
 * @param[in] timeOutInMilliSeconds Milliseconds; 0xFFFFFFFF means no limit.
 * @retval 0 The module interrupted.
 * @retval ekerneltimeout The time ran out.
 * @retval eBadHandle The handle is outside 0..273.
 * @retval eDeviceNotConnected The handle has no interrupt channel (not bound to a unit, or its connect failed).
 * @retval iIntCancelRcvd The handle was released (by another thread) during the wait.
 * @retval eIntReplyMismatch and the other statuses of the interrupt channel.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread; the wait runs on the interrupt channel, so memory accesses through the handle go on
 * meanwhile.
 */
TVR_API int b2drmWaitForModuleInterrupt(int remoteModuleHandle, unsigned int timeOutInMilliSeconds);
/** Reads the interrupt counter of the unit's module bound to the handle.
 * @param[in] remoteModuleHandle Module handle bound to a unit.
 * @param[out] pInterruptCount The count.
 * @retval 0 Success.
 * @retval eBadHandle The handle is outside 0..273.
 * @retval eDeviceNotConnected The handle has no module type (never bound to a unit, bound to a local
 *         board, or its connect failed), or it is being released.
 * @retval eFT_INVALID_PARAMETER @p pInterruptCount is null.
 * @retval eReadPacketTimeout and the other statuses of the data channel.
 * @par On failure
 * @p pInterruptCount is not written.
 * @par Threads
 * Any thread; counts run one at a time across all handles, on the data channel, so they can run while a
 * wait is pending.
 */
TVR_API int b2drmGetModuleInterruptCount(int remoteModuleHandle, DWORD* pInterruptCount);
/** Waits for the first interrupt of any listed module, remote or local, for at most @p timeout
 * milliseconds.
 *
 * Runs one notification thread per remote handle and one thread for all local modules, and ends them
 * before it returns.
 * @param[in] numints Handles listed, 1..288.
 * @param[in] handle_array The module handles; each at most once.
 * @param[in] timeout Milliseconds; 0xFFFFFFFF means no limit.
 * @param[out] pInterrupt_Bitfield Bit i for each handle_array[i] (i < 64) whose interrupt was seen; 0
 *             after the time ran out.
 * @retval 0 The call ran: an interrupt came or the time ran out.
 * @retval eBadHandle A handle out of range or listed twice, or an empty or null list.
 * @retval eDeviceTooMany More than 288 handles or more than 257 local ones.
 * @retval eDevNotReady A handle is already in another wait.
 * @retval eDeviceNotConnected A handle is not bound, or a unit's handle has no interrupt channel.
 * @retval iIntCancelRcvd A listed handle was released during the wait (the wait ends at once).
 * @par On failure
 * A refused list leaves @p pInterrupt_Bitfield as it was.
 * @par Threads
 * Any thread; each handle takes part in one wait at a time.
 */
TVR_API int b2drmWait_For_Multiple_Interrupts_Vk(int numints, int* handle_array, unsigned int timeout,
                                                 unsigned long* pInterrupt_Bitfield);
/** Thread body of a remote handle in b2drmWait_For_Multiple_Interrupts_Vk(): waits in 100 ms slices and
 * signals the wait's condition on each interrupt, while subscribed.
 * @param[in,out] pThreadParams The handle's t_InterruptThreadParams.
 * @return Null.
 * @par On failure
 * Ends at once for a null or foreign parameter record; ends the wait when the handle is released.
 * @par Threads
 * Started by b2drmWait_For_Multiple_Interrupts_Vk() only.
 */
TVR_API void* InterruptNotificationThread(void* pThreadParams);
/** Thread body of the local modules in b2drmWait_For_Multiple_Interrupts_Vk(): waits through
 * Tvr_Wait_For_Multiple_Interrupts() in slices and signals the wait's condition on each interrupt, while
 * subscribed.
 * @param[in,out] pThreadParams The call's t_PCIInterruptThreadParams.
 * @return Null; (void*)-1 when a kernel wait failed other than by time-out.
 * @par On failure
 * Ends at once for a null or foreign parameter record.
 * @par Threads
 * Started by b2drmWait_For_Multiple_Interrupts_Vk() only.
 */
TVR_API void* Run_Tvr_Wait_For_Multiple_InterruptsThread(void* pThreadParams);

/** Starts communication logging to "Crossport.log" in the working folder.
 *
 * With option_Debug_AlwaysOn 0, flags the handle and opens the log if needed; with 1, handle -1 opens
 * the always-on log and other handles change nothing.
 * @param[in] remoteModuleHandle Module handle 0..273, or -1 for the always-on log.
 * @par On failure
 * Never fails; a log that cannot be opened stays closed.
 * @par Threads
 * Any thread.
 */
TVR_API void b2drmStartDebug(int remoteModuleHandle);
/** Stops communication logging for the handle; the log closes when no bound handle logs any more (or,
 * with option_Debug_AlwaysOn 1, when handle -1 is given).
 * @param[in] remoteModuleHandle Module handle 0..273, or -1 for the always-on log.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API void b2drmStopDebug(int remoteModuleHandle);
/** Writes a line about the handle (its binding and channels) with the caller's text to the
 * communication log.
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @param[in] pDescriptString The text.
 * @retval 0 The line was written.
 * @retval ekappluey Logging is not active for the handle, or the handle is outside the table.
 * @par On failure
 * Nothing is written.
 * @par Threads
 * Any thread; lines are written whole.
 */
TVR_API int Log_HnI_Info(int remoteModuleHandle, LPCSTR pDescriptString);
/** Writes the caller's text as a line of the communication log, after its time prefix.
 * @param[in] pLogEntryString The text.
 * @retval 0 The line was written.
 * @retval ekappluey The log is not open.
 * @par On failure
 * Nothing is written.
 * @par Threads
 * Any thread; lines are written whole.
 */
TVR_API int b2drmLog_AddLogEntry(LPCSTR pLogEntryString);

/** The status the handle's data channel was left with by its last transfer: this library's own
 * extension, not among the vendor's calls.
 *
 * The memory-access calls answer no status, so a caller that must not take zeros for data asks here
 * right after each transfer, on the thread that made it (another transfer on the same channel, from
 * another thread or another handle of a USB unit, replaces the status).
 * @param[in] remoteModuleHandle Module handle 0..273.
 * @retval 0 The last transfer succeeded, or the handle is local.
 * @retval eBadHandle The handle is outside 0..273.
 * @retval eDeviceNotConnected A remote handle without a data channel.
 * @retval eReadPacketTimeout and the other statuses of the data channel: the last transfer failed.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread.
 */
TVR_API int b2drmGetDataChannelStatus(int remoteModuleHandle);
TVR_END_C

#endif
