#ifndef TVR_LINK2RAM_ERROR_H
#define TVR_LINK2RAM_ERROR_H

// Status codes of the remote-access library: 0 for success, negative for a failure. Each message ends
// with the code's name in square brackets. -3201..-3220 carry the USB driver statuses 1..20
// (20 standing for every status beyond).
#include "TvrExport.h"

#ifndef TVR_EKERNELTIMEOUT_DEFINED
#define TVR_EKERNELTIMEOUT_DEFINED
// Shared with the board codes: a remote interrupt wait times out as a local one does.
enum { ekerneltimeout = -1038 };
#endif

enum eKivoStatus {
  eSuccessfulCompletion = 0,
  ekappluey = -3200,
  eFT_INVALID_HANDLE = -3201,
  eFT_DEVICE_NOT_FOUND = -3202,
  eFT_DEVICE_NOT_OPENED = -3203,
  eFT_IO_ERROR = -3204,
  eFT_INSUFFICIENT_RESOURCES = -3205,
  eFT_INVALID_PARAMETER = -3206,
  eFT_INVALID_BAUD_RATE = -3207,
  eFT_DEVICE_NOT_OPENED_FOR_ERASE = -3208,
  eFT_DEVICE_NOT_OPENED_FOR_WRITE = -3209,
  eFT_FAILED_TO_WRITE_DEVICE = -3210,
  eFT_EEPROM_READ_FAILED = -3211,
  eFT_EEPROM_WRITE_FAILED = -3212,
  eFT_EEPROM_ERASE_FAILED = -3213,
  eFT_EEPROM_NOT_PRESENT = -3214,
  eFT_EEPROM_NOT_PROGRAMMED = -3215,
  eFT_INVALID_ARGS = -3216,
  eFT_NOT_SUPPORTED = -3217,
  eFT_OTHER_ERROR = -3218,
  eFT_DEVICE_LIST_NOT_READY = -3219,
  eFT_UNKNOWN_STATUS = -3220,  // driver statuses of 20 and above
  eDevNotReady = -3231,
  eDeviceTooMany = -3232,
  eBadHandle = -3233,
  eReadHeaderMismatch = -3234,
  eDeviceNotConnected = -3235,
  eNoUsbDevicesFound = -3236,
  eEomClearNotSupported = -3238,
  eMsgLoopThread = -3241,
  emsgmonwinreg = -3242,
  emsgmonwincreate = -3243,
  eDevChangeNotifyReg = -3244,
  eWriteTimeout = -3245,
  eWriteIo = -3246,
  eReadTimeout = -3247,
  eReadIo = -3248,
  eLibK3_InitDevLst = -3251,
  eLibK3_EmptyDevLst = -3252,
  eLibK3_InitUsbDev = -3253,
  eLibK3_NoVidPidFound = -3254,
  eLibK3_NoInstanceIdFound = -3255,
  eLibK3_NoInterfaceClaimed = -3256,
  eLibK3_SetReadTimeout = -3257,
  eLibK3_SetWriteTimeout = -3258,
  eLibFt_SetTimeouts = -3261,
  eNet_InvalidIpAddr = -3262,
  eNet_InvalidMacAddr = -3263,
  eInvalidKivoMod4Status = -3264,
  eKivoProgrammingFailed = -3265,
  eUsb_NoVidSpecified = -3266,
  eUsb_NoPidSpecified = -3267,
  eUsb_NoSerNumSpecified = -3268,
  eInvalidUsbSerStrParam = -3269,
  eOpenInvalidSocket = -3271,
  eGetHostInvalidSocket = -3272,
  eBindInvalidSocket = -3273,
  eCloseInvalidSocket = -3274,
  eWriteSocketError = -3275,
  ePartialWrite = -3276,
  eNoPktReceived = -3277,
  eReadSocketError = -3278,
  eZeroBytePayloadPkt = -3279,
  eReceivedFewerBytePkt = -3280,
  eReceivedGreaterBytePkt = -3281,
  eSocketReadError = -3282,
  eConnectFailed = -3283,
  eReadReplyTimeout = -3284,
  eReadPacketTimeout = -3285,
  eDeviceNotListedAsKivo = -3286,
  eMissingUsbRegData = -3287,
  eUsbKivoDeviceNotFound = -3288,
  eUsbKivoIntChanConnect = -3289,
  eMissingNetRegData = -3290,
  eNetKivoDeviceNotFound = -3291,
  eNetKivoIntChanConnect = -3292,
  eInvalidKivoConnectType = -3293,
  eUsbKivoMultipleDevsAsStar = -3294,
  eTvrRegKeyNotFound = -3295,
  eTvrRegKeyNotOpened = -3296,
  eTvrRegValNotRead = -3297,
  eTvrRegInvalidVal = -3298,
  eTvrRegKeyNotCreated = -3299,
  eTvrRegValNotWritten = -3300,
  iIntRequestRcvd = -3301,
  iIntCancelRcvd = -3302,
  iGetIntCountRcvd = -3303,
  eIntReplyMismatch = -3304,
  eCreateEventFailed = -3305,
  eFunctionNotImplemented = -3311,
  eNonKivoDeviceListedAsKivo = -3400,
};

TVR_BEGIN_C
// The message of a status code; for an unknown code, "No such error <code>" in a buffer of the
// calling thread that the next unknown lookup on that thread rewrites.
TVR_API const char* Print_Error_KIVO(int code);
// Copies at most min(length, 254) characters of the message into out, zero-fills the rest of them and
// terminates at out[min(length, 254)]: out must hold that many bytes plus one.
TVR_API void Get_Error_String_KIVO(int code, int length, char* out);
TVR_END_C

#endif
