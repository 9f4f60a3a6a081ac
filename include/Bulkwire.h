#ifndef TVR_BULKWIRE_H
#define TVR_BULKWIRE_H

// The USB device layer (UsbVk table): a process-wide table of up to 16 open interfaces of Kivo units'
// FT2232H USB engines (interface A carries request/reply messages, B interrupt notifications), the presence checks
// and the list of attached units. Blocks are at most 512 bytes each way. Results are library status
// codes (Link2Ram_Error.h); statuses s of the USB chip driver (FT_*) map to -3200 - min(s, 20).
#include "TvrExport.h"
#include "WinTypes.h"

typedef int TVR_USB_HANDLE;  // 0..15; -1 means none

#define USBVK_MAX_INTERFACES 16
#define USBVK_BLOCK_SIZE 512
#define USBVK_FT_STATUS_TEXTS 20
#define USBVK_FT_STATUS_TEXT_LENGTH 64
// SetRWTimeouts_UsbVk: wait without limit.
#define USBVK_WAIT_WITHOUT_LIMIT 0xFFFFFFFFu

// Device-type strings of the units; interface descriptions are these, a blank and the letter.
#define USBVK_TYPE_1553 "TVR-1553KIVO/Vk"
#define USBVK_TYPE_429 "KPT-429KIVO/Qyr"
#define USBVK_TYPE_FEBO "TVR-6200FEBO-II"

TVR_BEGIN_C
TVR_API void Init_Error_Text(void);
// Writes the driver's device list into the timestamped log.
TVR_API void DisplayDevInfo(void);
TVR_API BOOL IsMoreThanOneUsbKivoDevicePresent(void);
TVR_API BOOL IsExactlyOneUsbVkDevicePresent(void);
TVR_API BOOL IsExactlyOneUsbQyrDevicePresent(void);
TVR_API BOOL IsExactlyOneUsbFeboDevicePresent(void);
// The attached units' serial numbers as "\"S1\",\"S2\"", or "No Tavrin USB devices found.", within
// maxAltSerNumsListLen bytes with the terminator.
TVR_API void GetDevSerNums(unsigned int maxAltSerNumsListLen, char* pAltSerNumsList);
// Whether an interface of the unit is listed; serial "*" stands for any unit of the ids.
TVR_API BOOL IsUsbVkDevicePresent(WORD vendorId, WORD productId, const char* pSerialNum);

// Opens interface 'A' or 'B' of the unit with that serial number ("*": the only unit of the device
// type). pDeviceIdString receives "Vid_%04x&Pid_%04x#<interface serial>"; when the unit is not found,
// pAltSerNumsString receives the list of attached units.
TVR_API int Init_UsbVk(const char* pDeviceTypeString, const char* pSerialNum, char dataOrIntFlag,
                       unsigned int maxDevIdLen, char* pDeviceIdString, TVR_USB_HANDLE* pEUHandle,
                       unsigned int maxAltSerNumsStringLen, char* pAltSerNumsString);
TVR_API int Release_UsbVk(TVR_USB_HANDLE EUHandle);
TVR_API int SetRWTimeouts_UsbVk(TVR_USB_HANDLE EUHandle, DWORD rwTimeoutsMillisec);
// Writes at most 512 bytes; a short write is not an error here.
TVR_API int Write_BUF_SIZE_UsbVk(TVR_USB_HANDLE EUHandle, const BYTE* pBuffer, unsigned int numCharsToWrite,
                                 unsigned int* pNumCharsWritten);
// Reads at most 512 bytes, until they have arrived or the read time-out has run out (then fewer).
TVR_API int Read_BUF_SIZE_UsbVk(TVR_USB_HANDLE EUHandle, BYTE* pBuffer, unsigned int maxCharsToRead,
                                unsigned int* pNumCharsRead);
TVR_END_C

#endif
