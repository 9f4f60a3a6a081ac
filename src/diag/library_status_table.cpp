// Message table of the library status codes.
#include "diag/status_table.h"
#include <array>
#include <cstring>
#include "Link2Ram_Error.h"
#include "common/bounded_text.h"

namespace tvr::diag {

// Each entry pairs a status code with the text reported for it. Print_Error_KIVO looks codes up
// here, so a code added here becomes known to both exported lookups at once. Entries from -3201 to
// -3218 hold only the bracketed name, so their reported text starts with a space.
const std::array<StatusText, kLibraryStatusCount> kLibraryStatusTable{{
    {0, "Successful Completion [eSuccessfulCompletion]"},
    {-1038, "Timeout expired before interrupt occurred [ekerneltimeout]"},
    {-3200, "Something went Kappluey [ekappluey]"},
    {-3201, " [FT_INVALID_HANDLE]"},
    {-3202, " [FT_DEVICE_NOT_FOUND]"},
    {-3203, " [FT_DEVICE_NOT_OPENED]"},
    {-3204, " [FT_IO_ERROR]"},
    {-3205, " [FT_INSUFFICIENT_RESOURCES]"},
    {-3206, " [FT_INVALID_PARAMETER]"},
    {-3207, " [FT_INVALID_BAUD_RATE]"},
    {-3208, " [FT_DEVICE_NOT_OPENED_FOR_ERASE]"},
    {-3209, " [FT_DEVICE_NOT_OPENED_FOR_WRITE]"},
    {-3210, " [FT_FAILED_TO_WRITE_DEVICE]"},
    {-3211, " [FT_EEPROM_READ_FAILED]"},
    {-3212, " [FT_EEPROM_WRITE_FAILED]"},
    {-3213, " [FT_EEPROM_ERASE_FAILED]"},
    {-3214, " [FT_EEPROM_NOT_PRESENT]"},
    {-3215, " [FT_EEPROM_NOT_PROGRAMMED]"},
    {-3216, " [FT_INVALID_ARGS]"},
    {-3217, " [FT_NOT_SUPPORTED]"},
    {-3218, " [FT_OTHER_ERROR]"},
    // The USB layer caps driver statuses at 20: 19 is the driver's list-not-ready, 20 anything beyond.
    {-3219, " [FT_DEVICE_LIST_NOT_READY]"},
    {-3220, "USB driver status of 20 or above (not a known driver status) [eFT_UNKNOWN_STATUS]"},
    {-3231, "Device not ready error (either was not opened or is not connected) [eDevNotReady]"},
    {-3232, "Attempt to initialize too many devices; this device not initialized [eDeviceTooMany]"},
    {-3233, "Bad (Tavrin-assigned) USB Device handle [eBadHandle]"},
    {-3234, "ReadRequest header and ReadReply header do NOT match [eReadHeaderMismatch]"},
    {-3235, "Kivo device is not connected [eDeviceNotConnected]"},
    {-3236, "NO USB Kivo devices are connected [eNoUsbDevicesFound]"},
    {-3238, "'Mesage-Read with EOM-Clear' not supported in local Tvr-7100 Family devices [eEomClearNotSupported]"},
    {-3241, "Error creating the Message-Monitor msg-loop thread [eMsgLoopThread]"},
    {-3242, "Message-Monitor window-class registration failed [emsgmonwinreg]"},
    {-3243, "Message-Monitor window creation failed [emsgmonwincreate]"},
    {-3244, "Message-Monitor window device-interface change-notification registration failed [eDevChangeNotifyReg]"},
    {-3245, "A timeout error occurred while attempting a buffer-write [eWriteTimeout]"},
    {-3246, "Error (other than timeout) occurred attempting to write to a buffer [eWriteIo]"},
    {-3247, "A timeout error occurred while attempting a buffer-read [eReadTimeout]"},
    {-3248, "Error (other than timeout) occurred attempting to read a buffer [eReadIo]"},
    {-3251, "Error initializing UsbK3 device list (call to function LstK_Init failed) [eLibK3_InitDevLst]"},
    {-3252, "UsbK3 device list is empty [eLibK3_EmptyDevLst]"},
    {-3253, "Error initializing the UsbK3 device (call to function usbApi.Init failed) [eLibK3_InitUsbDev]"},
    {-3254, "Device with matching VidPid NOT found [eLibK3_NoVidPidFound]"},
    {-3255, "Device matched VidPid, but matching InstanceId not found [eLibK3_NoInstanceIdFound]"},
    {-3256, "Could not claim an interface for VidPid-matched device [eLibK3_NoInterfaceClaimed]"},
    {-3257, "Could not set the Read (EP_IN) timeout [eLibK3_SetReadTimeout]"},
    {-3258, "Could not set the Write (EP_OUT) timeout [eLibK3_SetWriteTimeout]"},
    {-3261, "Error setting interface read/write timeouts [eLibFt_SetTimeouts]"},
    {-3262, "Invalid IP Address was specified [eNet_InvalidIpAddr]"},
    {-3263, "Invalid MAC Address was specified [eNet_InvalidMacAddr]"},
    {-3264, "Invalid Kivo Bank4 Status (pKivoModuleFour->Status) [eInvalidKivoMod4Status]"},
    {-3265, "Failed the attempt to reprogram the Kivo device [eKivoProgrammingFailed]"},
    {-3266, "No Vendor ID specified [eUsb_NoVidSpecified]"},
    {-3267, "No Product ID specified [eUsb_NoPidSpecified]"},
    {-3268, "No serial number specified [eUsb_NoSerNumSpecified]"},
    {-3269, "Attempted to construct a Usb Serial Num string based on invalid input [eInvalidUsbSerStrParam]"},
    {-3271, "Invalid socket when trying to create a socket [eOpenInvalidSocket]"},
    {-3272, "Invalid socket when trying to get the host name [eGetHostInvalidSocket]"},
    {-3273, "Invalid socket when trying to call bind [eBindInvalidSocket]"},
    {-3274, "Invalid socket when trying to close the socket [eCloseInvalidSocket]"},
    {-3275, "Invalid socket when trying to send a packet [eWriteSocketError]"},
    {-3276, "Send-packet call only sent part of the data [ePartialWrite]"},
    {-3277, "No new packet received trying to retrieve a new packet [eNoPktReceived]"},
    {-3278, "Invalid socket when trying to retrieve a new packet [eReadSocketError]"},
    {-3279, "Empty packet received when trying to receive network data [eZeroBytePayloadPkt]"},
    {-3280, "Recv-packet call returned fewer bytes than expected/requested [eReceivedFewerBytePkt]"},
    {-3281, "Recv-packet call returned more bytes than expected/requested [eReceivedGreaterBytePkt]"},
    {-3282, "Select call for reading returned an error [eSocketReadError]"},
    {-3283, "Error reading a Kivo board register, hence declare the connection attempt FAILED [eConnectFailed]"},
    {-3284, "Read request sent, but timed out while waiting for the read-reply [eReadReplyTimeout]"},
    {-3285, "NIC Select function timed out while waiting for a read [eReadPacketTimeout]"},
    {-3286, "Device number is not listed in Registry or is not listed as Kivo device [eDeviceNotListedAsKivo]"},
    {-3287, "USB Kivo device missing data in Registry [eMissingUsbRegData]"},
    {-3288, "Could not connect to the specified USB Kivo device [eUsbKivoDeviceNotFound]"},
    {-3289, "Could not connect to the USB interrupt channel; entire connection aborted [eUsbKivoIntChanConnect]"},
    {-3290, "NET Kivo device missing data in Registry [eMissingNetRegData]"},
    {-3291, "Could not connect to the specified NET Kivo device [eNetKivoDeviceNotFound]"},
    {-3292, "Could not connect to the NET interrupt channel; entire connection aborted [eNetKivoIntChanConnect]"},
    {-3293, "Invalid Kivo connection type (ie not 'NET' or 'USB') [eInvalidKivoConnectType]"},
    {-3294, "Could not connect to USB Kivo. Serial# is '*', but multiple devs found - run TvrConfig to config [eUsbKivoMultipleDevsAsStar]"},
    {-3295, "Could not LOCATE the Tavrun Device's registry key [eTvrRegKeyNotFound]"},
    {-3296, "Could not OPEN the Tavrun Device's registry key [eTvrRegKeyNotOpened]"},
    {-3297, "Could not READ the Tavrun Device's registry value [eTvrRegValNotRead]"},
    {-3298, "The Tavrun Device's registry value is INVALID [eTvrRegInvalidVal]"},
    {-3299, "Could not CREATE the Tavrun Device's registry key [eTvrRegKeyNotCreated]"},
    {-3300, "Could not WRITE the Tavrun Device's registry value [eTvrRegValNotWritten]"},
    {-3301, "Info: WaitForInterrupt Request Received [iIntRequestRcvd]"},
    {-3302, "Info: Cancel WaitForInterrupt Request Received [iIntCancelRcvd]"},
    {-3303, "Info: GetInterruptCount Request Received [iGetIntCountRcvd]"},
    {-3304, "Header/Data mismatch in interrupt reply [eIntReplyMismatch]"},
    {-3305, "Failed attempt to create a Windows Event [eCreateEventFailed]"},
    {-3311, "Function has not been implemented (yet) [eFunctionNotImplemented]"},
    {-3400, "Device number is incorrectly listed as Kivo device [eNonKivoDeviceListedAsKivo]"},
}};

}  // namespace tvr::diag

// Library status lookups: one table, one lookup, codes never vary by caller.

namespace tvr::diag {
namespace {
// Per thread, so two threads asking about unknown codes at once never see each other's text.
thread_local std::array<char, 255> unknownCodeText{};
}  // namespace
}  // namespace tvr::diag

using namespace tvr::diag;

// Returns the table's text for a known code. For any other code, such as -3237, which has no
// entry, it returns "No such error -3237" formatted into a per-thread buffer. That text stays as
// it is until the same thread asks about another unknown code.
const char* Print_Error_KIVO(int code) {
  // Checked before the buffer is touched, so a known code never disturbs the per-thread text.
  if (const char* known = tvr::diag::FindStatusText(tvr::diag::kLibraryStatusTable, code)) return known;
  // Cleared first, so no bytes of a longer earlier text are left behind in the buffer.
  unknownCodeText.fill('\0');
  // The buffer holds 255 characters, far more than the text needs for any int code, even
  // -2147483648.
  tvr::common::FormatText(unknownCodeText, "No such error %d", code);
  // Points into thread_local storage, so the text must not be used after this thread has exited.
  return unknownCodeText.data();
}

// Copies the code's text into out, cut to at most length characters and always terminated. out
// needs room for length + 1 bytes, since the terminator goes at out[length].
void Get_Error_String_KIVO(int code, int length, char* out) {
  // A null out writes nothing at all.
  if (out == nullptr) return;
  // Clamped to 0..254: a negative length leaves only the terminator in out[0], and 300 is cut to
  // 254, which writes 255 bytes.
  if (length < 0) length = 0;
  if (length > 254) length = 254;
  // For an unknown code this refills the calling thread's fallback buffer before the copy.
  const char* text = Print_Error_KIVO(code);
  // strncpy semantics on purpose: the rest of the first `length` bytes is zero-filled.
  std::strncpy(out, text, static_cast<std::size_t>(length));
  // Needed when the text is at least length long, since strncpy then writes no terminator. With
  // length 10 and code 0, the first 10 bytes are "Successful" and out[10] becomes 0.
  out[length] = '\0';
}
