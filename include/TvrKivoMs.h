#ifndef TVR_KIVOMS_H
#define TVR_KIVOMS_H

// Chief header of the remote-access library TvrKivoMs.
#include "KivoTiming.h"
#include "Link2Ram_Error.h"
#include "WinTypes.h"
#include "tvrsysio.h"

// ---- Bridge: the module-handle table and its memory access entry points ----
// A module handle (0..273) indexes remoteDevices. Accesses through a handle go straight to the host's
// mapping of a local board, or become transactions on the handle's data channel for a Kivo unit.
#include <pthread.h>

#ifdef __cplusplus
class CLink2Ram;
#else
#include <stdbool.h>
// The connections are C++ objects (Link2Ram.h); C sees only their addresses.
typedef struct CLink2Ram CLink2Ram;
#endif

#define REMOTE_DEVICE_HANDLE_COUNT 274
#define REMOTE_DEVICE_SERIAL_LENGTH 26

typedef struct {
  int handle;        // module handle the notification thread waits on; -1 = none
  BOOL subscribe;    // the thread runs while this is non-zero
  BOOL running;
  HANDLE hEvent;
  pthread_cond_t* cv;  // signalled on each interrupt
} t_InterruptThreadParams;

typedef struct {
  WORD currentDeviceNum;  // 0xFFFE when unbound
  WORD currentModuleNum;  // 0xFFFE when unbound; 4 is the global register bank
  WORD allocated;         // 1 once bound
  int moduleType;         // 5-bit module type; 31 = not read
  DWORD_PTR baseAddress;  // the address of offset 0 of the module's memory
  bool remoteAccess;      // true: accesses go through pHostToDeviceRawMemory
  bool usbConnection;
  WORD vendorId;
  WORD productId;
  char serialNumStr[REMOTE_DEVICE_SERIAL_LENGTH];
  DWORD remoteIpAddress;
  WORD remoteUdpPort;
  DWORD localIpAddress;
  WORD localUdpPort;
  CLink2Ram* pHostToDeviceRawMemory;  // data channel
  CLink2Ram* pHostToDeviceInterrupt;  // interrupt channel
  bool debugOn;                       // per-handle communication logging
  HANDLE hIntNotifyThread;
  DWORD intNotifyThreadId;
  pthread_t hThread;
  t_InterruptThreadParams intThreadParams;
} t_RemoteDeviceInfo;

TVR_BEGIN_C
TVR_API extern t_RemoteDeviceInfo remoteDevices[REMOTE_DEVICE_HANDLE_COUNT];

TVR_API void b2drmSetBaseAddress(DWORD_PTR address, int remoteModuleHandle);
TVR_API volatile WORD* shortptr2ptr(volatile WORD* pointer);
TVR_API volatile BYTE* charptr2ptr(volatile BYTE* pointer);

// offsetAddress is base address + byte offset; paramName labels the access in the communication log.
// A handle outside 0..273 accesses nothing (reads answer 0); so does a remote handle without a data
// channel. Remote failures are left in the data channel's last error.
TVR_API BYTE b2drmReadByteFromDpr(DWORD_PTR offsetAddress, LPCSTR paramName, int remoteModuleHandle);
TVR_API WORD b2drmReadWordFromDpr(DWORD_PTR offsetAddress, LPCSTR paramName, int remoteModuleHandle);
TVR_API DWORD b2drmReadDWordFromDpr(DWORD_PTR offsetAddress, LPCSTR paramName, int remoteModuleHandle);
TVR_API void b2drmWriteByteToDpr(DWORD_PTR offsetAddress, BYTE dataByte, LPCSTR paramName, int remoteModuleHandle);
TVR_API void b2drmWriteWordToDpr(DWORD_PTR offsetAddress, WORD dataWord, LPCSTR paramName, int remoteModuleHandle);
TVR_API void b2drmWriteDWordToDpr(DWORD_PTR offsetAddress, DWORD dataDWord, LPCSTR paramName,
                                  int remoteModuleHandle);
TVR_API void b2drmReadWordBufferFromDpr(DWORD_PTR offsetAddress, WORD* wordBufferToFill, unsigned int numWordsToRead,
                                        LPCSTR paramName, int remoteModuleHandle);
// Remote units only: the unit clears the module's end-of-message status with the read. A local handle
// reads nothing and leaves the buffer as it was.
TVR_API void b2drmReadWordBufferFromDpr_AndClearEOMStatus(DWORD_PTR offsetAddress, WORD* wordBufferToFill,
                                                          unsigned int numWordsToRead, LPCSTR paramName,
                                                          int remoteModuleHandle);
TVR_API void b2drmWriteWordBufferToDpr(DWORD_PTR offsetAddress, const WORD* wordBufferToWrite,
                                       unsigned int numWordsToWrite, LPCSTR paramName, int remoteModuleHandle);
TVR_API void b2drmReadByteBufferFromDpr(DWORD_PTR offsetAddress, BYTE* byteBufferToFill, unsigned int numBytesToRead,
                                        LPCSTR paramName, int remoteModuleHandle);
TVR_API void b2drmWriteByteBufferToDpr(DWORD_PTR offsetAddress, const BYTE* byteBufferToWrite,
                                       unsigned int numBytesToWrite, LPCSTR paramName, int remoteModuleHandle);
// 1 when the device is a Kivo unit whose OptionsReg bit 0 is set; 0 for anything else.
TVR_API BOOL b2drmIsCmdClearEOMStatusSupported(int deviceNumber);

// ---- Bridge: binding module handles to devices ----
// A remote handle holds a data channel (memory transactions) and an interrupt channel: a pair of UDP
// connections to the unit's port and the port above it, or the unit's USB interfaces A and B, which all
// handles of one USB unit share. The device registry (RegTools.h) says what a device number is.
// Statuses are 0, a negative code of Link2Ram_Error.h, or a registry status passed through; a handle
// outside 0..273 gives eBadHandle and touches nothing.

// The registry's IsRemoteDevice (0 for a number outside 0..65535).
TVR_API BOOL b2drmIsRemoteDevice(int deviceNumber);
// 1 when the registry lists the device as remote, else 0; logged for the handle.
TVR_API int b2drmDeviceIsRemote(WORD deviceNum, int remoteModuleHandle);
TVR_API int b2drmIsRemoteAccessFlag(int remoteModuleHandle);
TVR_API unsigned int b2drmIsUSB(int remoteModuleHandle);
// Sends the handle's accesses to the local path again; its binding and channels stay.
TVR_API void b2drmStartLocalAccessToVk(int remoteModuleHandle);
// Builds a data channel to the unit and drops it again, binding nothing: 0 when the unit answers.
TVR_API int b2drmIsRemoteDeviceReachable(int deviceNumber);
// Binds module moduleNum of a Kivo unit to the handle and reads the module's type from the unit.
TVR_API int b2drmInitRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle);
// The same, with the caller's text in the communication log first.
TVR_API int b2drmInitRemoteAccessToDevicePlus(WORD deviceNum, WORD moduleNum, int remoteModuleHandle,
                                              LPCSTR pTextInfo);
// Binds a board in the host's bus; the caller then stores its mapping with b2drmSetBaseAddress.
// eNonKivoDeviceListedAsKivo when the registry lists the device as remote.
TVR_API int b2drmInitNonRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle);
// Resets the handle's entry, deleting its channels unless another handle still holds them. Nothing
// happens when the handle is not bound to this device and module. Other threads may be using the handle
// meanwhile: their interrupt waits on it end at once with iIntCancelRcvd, their reads and writes finish,
// and the channels are deleted only after every one of those calls has returned (so this call may wait
// for a transfer in flight). Calls made on the handle while it is being released touch no channel; once
// released, the handle is unbound, and its memory accesses go to the local path like any unbound
// handle's, at the address given.
// Binding a bound handle again lets go of its channels the same way.
TVR_API void b2drmReleaseRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle);
// Module 4 of the unit on handle 258 + Device.
TVR_API int b2drmOpenKivoDevice(WORD Device);
TVR_API void b2drmReleaseKivoDevice(WORD Device);
// Not implemented: always eFunctionNotImplemented, nothing is transferred.
TVR_API int b2drmReadWordBufferFromKivoDevice(WORD Device, WORD Module, DWORD_PTR offsetAddress, WORD* wordBuffer,
                                              unsigned int numWords);
TVR_API int b2drmWriteWordBufferToKivoDevice(WORD Device, WORD Module, DWORD_PTR offsetAddress, WORD* wordBuffer,
                                             unsigned int numWords);
// One word at byte offset `offset` of the module: bind the handle, transfer, release. 0 when the word was
// read (stored in *pData) or written; otherwise the bind's status, or the transfer's when the unit did
// not complete it (then *pData is not written). Modules 0..7; a null pData gives ekappluey. The bind is
// made on a stand-in for the handle, private to the call: the handle number names it in the logs, and
// the table's entry under that number (a board handle's, or one the application bound) is left as it was.
TVR_API int b2drmOpenReadWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset, LPCSTR paramName, WORD* pData,
                                   int remoteModuleHandle);
TVR_API int b2drmOpenWriteWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset, LPCSTR paramName, WORD data,
                                    int remoteModuleHandle);

// ---- Bridge: module interrupts ----
// Parameters of the thread that waits on a multiple-interrupt wait's local modules, in slices of
// dwTimeout milliseconds while subscribe is set.
typedef struct {
  int numDevModulePairs;
  t_TvrDevModPair* DevModPairs;
  DWORD dwTimeout;
  DWORD* pdwInterruptBitfield;  // which pairs fired, bit i for DevModPairs[i]
  pthread_cond_t* cv;
  BOOL subscribe;
} t_PCIInterruptThreadParams;

// 0 when the module interrupted, ekerneltimeout when the time ran out, eDeviceNotConnected for a handle
// without an interrupt channel, iIntCancelRcvd when the handle was released (by another thread) during
// the wait, else the channel's status. The unit's notification alone ends the wait; when none came and
// the module keeps an interrupt counter (types 4, 5, 13), an interrupt the counter shows and this handle
// was never told of (its notification lost on the way) also ends it, with 0.
TVR_API int b2drmWaitForModuleInterrupt(int remoteModuleHandle, unsigned int timeOutInMilliSeconds);
// 0 with the module's count stored; eDeviceNotConnected for a handle without a module type (never bound
// to a unit, bound to a local board, or its connect failed); else the channel's status.
TVR_API int b2drmGetModuleInterruptCount(int remoteModuleHandle, DWORD* pInterruptCount);
// Waits for the first interrupt of any listed module, remote or local, for at most timeout
// milliseconds (0xFFFFFFFF: no limit). 0 when the call ran, with *pInterrupt_Bitfield holding bit i for
// each handle_array[i] (i < 64) whose interrupt was seen (0 after the time ran out). A refused list
// answers a negative status and leaves *pInterrupt_Bitfield as it was: eBadHandle for a handle out of
// range or listed twice, or for an empty or null list, eDeviceTooMany for more than 288 handles or 257
// local ones, eDevNotReady for a handle already in another wait, eDeviceNotConnected for a handle not
// bound or without an interrupt channel. iIntCancelRcvd when a listed handle was released during the
// wait (the wait ends at once).
TVR_API int b2drmWait_For_Multiple_Interrupts_Vk(int numints, int* handle_array, unsigned int timeout,
                                                 unsigned long* pInterrupt_Bitfield);
// The thread bodies of the multiple wait.
TVR_API void* InterruptNotificationThread(void* pThreadParams);
TVR_API void* Run_Tvr_Wait_For_Multiple_InterruptsThread(void* pThreadParams);

// ---- Bridge: the communication log "Crossport.log" ----
// -1 selects the always-on log (option_Debug_AlwaysOn 1); otherwise the handle's own logging.
TVR_API void b2drmStartDebug(int remoteModuleHandle);
TVR_API void b2drmStopDebug(int remoteModuleHandle);
// 0 when the line was written, ekappluey when logging is not active for the handle.
TVR_API int Log_HnI_Info(int remoteModuleHandle, LPCSTR pDescriptString);
// 0 when the line was written, ekappluey when the log is not open.
TVR_API int b2drmLog_AddLogEntry(LPCSTR pLogEntryString);

// ---- This library's own extension (not among the vendor's calls) ----
// The status the handle's data channel was left with by its last transfer: 0, or the library status of
// the failure. The buffer calls above answer nothing, so a caller that must not take zeros for data asks
// here right after each transfer, on the thread that made it (another transfer on the same channel, from
// another thread or another handle of a USB unit, replaces the status). 0 for a local handle, eBadHandle
// for a handle outside the table, eDeviceNotConnected for a remote handle without a data channel.
TVR_API int b2drmGetDataChannelStatus(int remoteModuleHandle);
TVR_END_C

#endif
