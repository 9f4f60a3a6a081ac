/** @file Link2Ram_Error.h
 * Status codes of the remote-access library and their messages. A status is 0 for success and negative
 * for a failure; codes -3201..-3220 carry the USB chip driver's statuses 1..20. Each message ends with the
 * code's name in square brackets.
 */
#ifndef TVR_LINK2RAM_ERROR_H
#define TVR_LINK2RAM_ERROR_H

#include "TvrExport.h"

#ifndef TVR_EKERNELTIMEOUT_DEFINED
#define TVR_EKERNELTIMEOUT_DEFINED
/** Shared with the board codes: a remote interrupt wait times out as a local one does. */
enum {
  ekerneltimeout = -1038  ///< Timeout expired before interrupt occurred.
};
#endif

/** The library's status codes, named as their messages name them. */
enum eKivoStatus {
  eSuccessfulCompletion = 0,  ///< Successful Completion.
  ekappluey = -3200,  ///< Something went Kappluey: a failure without a code of its own (a null or out-of-range argument, a log that is not open).
  eFT_INVALID_HANDLE = -3201,  ///< The USB chip driver answered FT_INVALID_HANDLE.
  eFT_DEVICE_NOT_FOUND = -3202,  ///< The USB chip driver answered FT_DEVICE_NOT_FOUND.
  eFT_DEVICE_NOT_OPENED = -3203,  ///< The USB chip driver answered FT_DEVICE_NOT_OPENED.
  eFT_IO_ERROR = -3204,  ///< The USB chip driver answered FT_IO_ERROR.
  eFT_INSUFFICIENT_RESOURCES = -3205,  ///< The USB chip driver answered FT_INSUFFICIENT_RESOURCES.
  eFT_INVALID_PARAMETER = -3206,  ///< The USB chip driver answered FT_INVALID_PARAMETER.
  eFT_INVALID_BAUD_RATE = -3207,  ///< The USB chip driver answered FT_INVALID_BAUD_RATE.
  eFT_DEVICE_NOT_OPENED_FOR_ERASE = -3208,  ///< The USB chip driver answered FT_DEVICE_NOT_OPENED_FOR_ERASE.
  eFT_DEVICE_NOT_OPENED_FOR_WRITE = -3209,  ///< The USB chip driver answered FT_DEVICE_NOT_OPENED_FOR_WRITE.
  eFT_FAILED_TO_WRITE_DEVICE = -3210,  ///< The USB chip driver answered FT_FAILED_TO_WRITE_DEVICE.
  eFT_EEPROM_READ_FAILED = -3211,  ///< The USB chip driver answered FT_EEPROM_READ_FAILED.
  eFT_EEPROM_WRITE_FAILED = -3212,  ///< The USB chip driver answered FT_EEPROM_WRITE_FAILED.
  eFT_EEPROM_ERASE_FAILED = -3213,  ///< The USB chip driver answered FT_EEPROM_ERASE_FAILED.
  eFT_EEPROM_NOT_PRESENT = -3214,  ///< The USB chip driver answered FT_EEPROM_NOT_PRESENT.
  eFT_EEPROM_NOT_PROGRAMMED = -3215,  ///< The USB chip driver answered FT_EEPROM_NOT_PROGRAMMED.
  eFT_INVALID_ARGS = -3216,  ///< The USB chip driver answered FT_INVALID_ARGS.
  eFT_NOT_SUPPORTED = -3217,  ///< The USB chip driver answered FT_NOT_SUPPORTED.
  eFT_OTHER_ERROR = -3218,  ///< The USB chip driver answered FT_OTHER_ERROR.
  eFT_DEVICE_LIST_NOT_READY = -3219,  ///< The USB chip driver answered FT_DEVICE_LIST_NOT_READY.
  eFT_UNKNOWN_STATUS = -3220,  ///< The USB chip driver answered a status of 20 or above.
  eDevNotReady = -3231,  ///< Device not ready error (either was not opened or is not connected).
  eDeviceTooMany = -3232,  ///< Attempt to initialize too many devices; this device not initialized.
  eBadHandle = -3233,  ///< Bad (Tavrin-assigned) USB Device handle; also a module handle outside 0..273.
  eReadHeaderMismatch = -3234,  ///< ReadRequest header and ReadReply header do NOT match.
  eDeviceNotConnected = -3235,  ///< Kivo device is not connected.
  eNoUsbDevicesFound = -3236,  ///< NO USB Kivo devices are connected.
  eEomClearNotSupported = -3238,  ///< 'Mesage-Read with EOM-Clear' not supported in local Tvr-7100 Family devices.
  eMsgLoopThread = -3241,  ///< Error creating the Message-Monitor msg-loop thread. Not returned by this library.
  emsgmonwinreg = -3242,  ///< Message-Monitor window-class registration failed. Not returned by this library.
  emsgmonwincreate = -3243,  ///< Message-Monitor window creation failed. Not returned by this library.
  eDevChangeNotifyReg = -3244,  ///< Message-Monitor window device-interface change-notification registration failed. Not returned by this library.
  eWriteTimeout = -3245,  ///< A timeout error occurred while attempting a buffer-write.
  eWriteIo = -3246,  ///< Error (other than timeout) occurred attempting to write to a buffer. Not returned by this library.
  eReadTimeout = -3247,  ///< A timeout error occurred while attempting a buffer-read.
  eReadIo = -3248,  ///< Error (other than timeout) occurred attempting to read a buffer. Not returned by this library.
  eLibK3_InitDevLst = -3251,  ///< Error initializing UsbK3 device list (call to function LstK_Init failed). Not returned by this library.
  eLibK3_EmptyDevLst = -3252,  ///< UsbK3 device list is empty. Not returned by this library.
  eLibK3_InitUsbDev = -3253,  ///< Error initializing the UsbK3 device (call to function usbApi.Init failed). Not returned by this library.
  eLibK3_NoVidPidFound = -3254,  ///< Device with matching VidPid NOT found. Not returned by this library.
  eLibK3_NoInstanceIdFound = -3255,  ///< Device matched VidPid, but matching InstanceId not found. Not returned by this library.
  eLibK3_NoInterfaceClaimed = -3256,  ///< Could not claim an interface for VidPid-matched device. Not returned by this library.
  eLibK3_SetReadTimeout = -3257,  ///< Could not set the Read (EP_IN) timeout. Not returned by this library.
  eLibK3_SetWriteTimeout = -3258,  ///< Could not set the Write (EP_OUT) timeout. Not returned by this library.
  eLibFt_SetTimeouts = -3261,  ///< Error setting interface read/write timeouts.
  eNet_InvalidIpAddr = -3262,  ///< Invalid IP Address was specified.
  eNet_InvalidMacAddr = -3263,  ///< Invalid MAC Address was specified.
  eInvalidKivoMod4Status = -3264,  ///< Invalid Kivo Bank4 Status (pKivoModuleFour->Status).
  eKivoProgrammingFailed = -3265,  ///< Failed the attempt to reprogram the Kivo device.
  eUsb_NoVidSpecified = -3266,  ///< No Vendor ID specified. Not returned by this library.
  eUsb_NoPidSpecified = -3267,  ///< No Product ID specified. Not returned by this library.
  eUsb_NoSerNumSpecified = -3268,  ///< No serial number specified. Not returned by this library.
  eInvalidUsbSerStrParam = -3269,  ///< Attempted to construct a Usb Serial Num string based on invalid input.
  eOpenInvalidSocket = -3271,  ///< Invalid socket when trying to create a socket.
  eGetHostInvalidSocket = -3272,  ///< Invalid socket when trying to get the host name. Not returned by this library.
  eBindInvalidSocket = -3273,  ///< Invalid socket when trying to call bind.
  eCloseInvalidSocket = -3274,  ///< Invalid socket when trying to close the socket.
  eWriteSocketError = -3275,  ///< Invalid socket when trying to send a packet.
  ePartialWrite = -3276,  ///< Send-packet call only sent part of the data.
  eNoPktReceived = -3277,  ///< No new packet received trying to retrieve a new packet. Not returned by this library.
  eReadSocketError = -3278,  ///< Invalid socket when trying to retrieve a new packet.
  eZeroBytePayloadPkt = -3279,  ///< Empty packet received when trying to receive network data.
  eReceivedFewerBytePkt = -3280,  ///< Recv-packet call returned fewer bytes than expected/requested.
  eReceivedGreaterBytePkt = -3281,  ///< Recv-packet call returned more bytes than expected/requested. Not returned by this library.
  eSocketReadError = -3282,  ///< Select call for reading returned an error.
  eConnectFailed = -3283,  ///< Error reading a Kivo board register, hence declare the connection attempt FAILED.
  eReadReplyTimeout = -3284,  ///< Read request sent, but timed out while waiting for the read-reply. Not returned by this library.
  eReadPacketTimeout = -3285,  ///< NIC Select function timed out while waiting for a read.
  eDeviceNotListedAsKivo = -3286,  ///< Device number is not listed in Registry or is not listed as Kivo device.
  eMissingUsbRegData = -3287,  ///< USB Kivo device missing data in Registry.
  eUsbKivoDeviceNotFound = -3288,  ///< Could not connect to the specified USB Kivo device.
  eUsbKivoIntChanConnect = -3289,  ///< Could not connect to the USB interrupt channel; entire connection aborted.
  eMissingNetRegData = -3290,  ///< NET Kivo device missing data in Registry.
  eNetKivoDeviceNotFound = -3291,  ///< Could not connect to the specified NET Kivo device.
  eNetKivoIntChanConnect = -3292,  ///< Could not connect to the NET interrupt channel; entire connection aborted.
  eInvalidKivoConnectType = -3293,  ///< Invalid Kivo connection type (ie not 'NET' or 'USB').
  eUsbKivoMultipleDevsAsStar = -3294,  ///< Could not connect to USB Kivo. Serial# is '*', but multiple devs found - run TvrConfig to config.
  eTvrRegKeyNotFound = -3295,  ///< Could not LOCATE the Tavrun Device's registry key.
  eTvrRegKeyNotOpened = -3296,  ///< Could not OPEN the Tavrun Device's registry key.
  eTvrRegValNotRead = -3297,  ///< Could not READ the Tavrun Device's registry value.
  eTvrRegInvalidVal = -3298,  ///< The Tavrun Device's registry value is INVALID. Not returned by this library.
  eTvrRegKeyNotCreated = -3299,  ///< Could not CREATE the Tavrun Device's registry key. Not returned by this library.
  eTvrRegValNotWritten = -3300,  ///< Could not WRITE the Tavrun Device's registry value. Not returned by this library.
  iIntRequestRcvd = -3301,  ///< Info: WaitForInterrupt Request Received. Not returned by this library.
  iIntCancelRcvd = -3302,  ///< Info: Cancel WaitForInterrupt Request Received.
  iGetIntCountRcvd = -3303,  ///< Info: GetInterruptCount Request Received. Not returned by this library.
  eIntReplyMismatch = -3304,  ///< Header/Data mismatch in interrupt reply.
  eCreateEventFailed = -3305,  ///< Failed attempt to create a Windows Event. Not returned by this library.
  eFunctionNotImplemented = -3311,  ///< Function has not been implemented (yet).
  eNonKivoDeviceListedAsKivo = -3400,  ///< Device number is incorrectly listed as Kivo device.
};

TVR_BEGIN_C
/** The message of a status code, ending with the code's name in square brackets.
 *
 * @param[in] code Any status code.
 * @return The constant message of a known code; for an unknown code the text "No such error <code>" in a
 *         buffer of the calling thread, which the thread's next lookup of an unknown code rewrites.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread; the texts of unknown codes are kept per thread.
 */
TVR_API const char* Print_Error_KIVO(int code);
/** Copies the message of a status code into a caller's buffer.
 *
 * At most min(length, 254) characters of the message are copied; the rest of those characters are set to
 * zero and a terminator is stored at out[min(length, 254)]. A longer message is cut without notice.
 *
 * @param[in] code Any status code.
 * @param[in] length Characters wanted; above 254 counts as 254, below 0 as 0.
 * @param[out] out Buffer of at least min(length, 254) + 1 bytes; null writes nothing.
 * @par On failure
 * Never fails; a length of 0 gives an empty text.
 * @par Threads
 * Any thread.
 */
TVR_API void Get_Error_String_KIVO(int code, int length, char* out);
TVR_END_C

#endif

