#ifndef TVR_BULKWIRE_H
#define TVR_BULKWIRE_H

/** @file Bulkwire.h
 * The USB device layer (UsbVk table): a process-wide table of up to 16 open interfaces of Kivo units'
 * FT2232H USB engines (interface A carries request/reply messages, B interrupt notifications), the
 * presence checks and the list of attached units. Blocks are at most 512 bytes each way. Results are
 * library status codes (Link2Ram_Error.h); a status s of the USB chip driver (FT_*) maps to
 * -3200 - min(s, 20), so eFT_INVALID_HANDLE .. eFT_UNKNOWN_STATUS. Diagnostics go to the timing log when
 * option_Debug_FTInterface is 1.
 */
#include "TvrExport.h"
#include "WinTypes.h"

/** Handle of an open interface: an index into the table, 0..15; -1 means none. */
typedef int TVR_USB_HANDLE;

/** Entries of the interface table: at most this many interfaces are open at once. */
#define USBVK_MAX_INTERFACES 16
/** Largest block moved by one read or write, the unit's hardware buffer size. */
#define USBVK_BLOCK_SIZE 512
/** Entries of the table of chip driver status names. */
#define USBVK_FT_STATUS_TEXTS 20
/** Room of one chip driver status name, terminator included. */
#define USBVK_FT_STATUS_TEXT_LENGTH 64
/** SetRWTimeouts_UsbVk: wait without limit. */
#define USBVK_WAIT_WITHOUT_LIMIT 0xFFFFFFFFu

/** Device-type string of a MIL-STD-1553 unit; its interface descriptions are this, a blank and the letter. */
#define USBVK_TYPE_1553 "TVR-1553KIVO/Vk"
/** Device-type string of an ARINC 429 unit. */
#define USBVK_TYPE_429 "KPT-429KIVO/Qyr"
/** Device-type string of a multi-protocol unit. */
#define USBVK_TYPE_FEBO "TVR-6200FEBO-II"

TVR_BEGIN_C
/** Fills the table of chip driver status names (FT_OK .. FT_OTHER_ERROR) used in log lines. Init_UsbVk
 * calls it itself.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * Any thread.
 */
TVR_API void Init_Error_Text(void);
/** Writes the chip driver's device list, one block per interface, into the timing log.
 * @par On failure
 * A list that cannot be built logs "Error creating the device list."; entries that cannot be read are
 * skipped.
 * @par Threads
 * Any thread.
 */
TVR_API void DisplayDevInfo(void);
/** Whether more than one unit is attached: more than two FT2232H interfaces are listed.
 * @return 1 or 0.
 * @par On failure
 * A list that cannot be built answers 0.
 * @par Threads
 * Any thread.
 */
TVR_API BOOL IsMoreThanOneUsbKivoDevicePresent(void);
/** Whether exactly one MIL-STD-1553 unit is attached: exactly two data interfaces with its description.
 * @return 1 or 0.
 * @par On failure
 * A list that cannot be built answers 0.
 * @par Threads
 * Any thread.
 */
TVR_API BOOL IsExactlyOneUsbVkDevicePresent(void);
/** Whether exactly one ARINC 429 unit is attached: exactly two data interfaces and one power interface
 * with its description.
 * @return 1 or 0.
 * @par On failure
 * A list that cannot be built answers 0.
 * @par Threads
 * Any thread.
 */
TVR_API BOOL IsExactlyOneUsbQyrDevicePresent(void);
/** Whether exactly one multi-protocol unit is attached: exactly two data interfaces with its description.
 * @return 1 or 0.
 * @par On failure
 * A list that cannot be built answers 0.
 * @par Threads
 * Any thread.
 */
TVR_API BOOL IsExactlyOneUsbFeboDevicePresent(void);
/** The attached units' serial numbers (by their interface A, without the letter) as "\"S1\",\"S2\"", or
 * "No Tavrin USB devices found." when none is attached.
 * @param[in] maxAltSerNumsListLen Room of pAltSerNumsList in bytes, terminator included; what does not
 *            fit is cut off.
 * @param[out] pAltSerNumsList Receives the text; null (or no room) writes nothing.
 * @par On failure
 * A list that cannot be built gives the text "Error creating the device list.".
 * @par Threads
 * Any thread.
 */
TVR_API void GetDevSerNums(unsigned int maxAltSerNumsListLen, char* pAltSerNumsList);
/** Whether an interface (A or B) of a unit is listed.
 * @param[in] vendorId USB vendor id.
 * @param[in] productId USB product id.
 * @param[in] pSerialNum The unit's serial number without the letter; "*" stands for any unit of the ids.
 * @return 1 or 0.
 * @par On failure
 * A null or empty serial, or a list that cannot be built, answers 0.
 * @par Threads
 * Any thread.
 */
TVR_API BOOL IsUsbVkDevicePresent(WORD vendorId, WORD productId, const char* pSerialNum);

/** Opens interface 'A' or 'B' of a unit, resets and purges it, and sets its time-outs (1 ms for 'A',
 * without limit for 'B').
 * @param[in] pDeviceTypeString The unit's device-type string; used to open by description when
 *            pSerialNum is "*".
 * @param[in] pSerialNum The unit's serial number without the letter, or "*" for the only unit of the
 *            device type.
 * @param[in] dataOrIntFlag 'A' (data channel) or 'B' (interrupt channel).
 * @param[in] maxDevIdLen Room of pDeviceIdString in bytes.
 * @param[out] pDeviceIdString Receives "Vid_%04x&Pid_%04x#<interface serial>"; null is allowed.
 * @param[out] pEUHandle Receives the new handle.
 * @param[in] maxAltSerNumsStringLen Room of pAltSerNumsString in bytes.
 * @param[out] pAltSerNumsString When the unit is not found, receives the list of attached units (as
 *             GetDevSerNums).
 * @retval 0 Opened.
 * @retval eDeviceTooMany All 16 entries are in use.
 * @retval eFT_DEVICE_NOT_FOUND No such unit is attached.
 * @retval eFT_INVALID_ARGS dataOrIntFlag is neither 'A' nor 'B'.
 * @retval eFT_INVALID_PARAMETER pEUHandle is null.
 * @retval eLibFt_SetTimeouts The final time-out setting failed; the interface stays open and
 *         *pEUHandle holds it (release it).
 * @retval eFT_INVALID_HANDLE .. eFT_UNKNOWN_STATUS The chip driver's open or reset failed.
 * @par On failure
 * Except after eLibFt_SetTimeouts, the table is as before the call and *pEUHandle is untouched.
 * @par Threads
 * Any thread; the table is guarded by a lock of its own.
 */
TVR_API int Init_UsbVk(const char* pDeviceTypeString, const char* pSerialNum, char dataOrIntFlag,
                       unsigned int maxDevIdLen, char* pDeviceIdString, TVR_USB_HANDLE* pEUHandle,
                       unsigned int maxAltSerNumsStringLen, char* pAltSerNumsString);
/** Closes an interface and frees its entry.
 * @param[in] EUHandle The handle.
 * @retval 0 Closed.
 * @retval eBadHandle Not a handle of an open interface.
 * @retval eFT_INVALID_HANDLE .. eFT_UNKNOWN_STATUS The chip driver's close failed.
 * @par On failure
 * After a failed close the entry is freed anyway.
 * @par Threads
 * Any thread, once no other thread uses the handle.
 */
TVR_API int Release_UsbVk(TVR_USB_HANDLE EUHandle);
/** Sets the read and the write time-out of an interface.
 * @param[in] EUHandle The handle.
 * @param[in] rwTimeoutsMillisec Milliseconds; USBVK_WAIT_WITHOUT_LIMIT waits without limit.
 * @retval 0 Set.
 * @retval eBadHandle Not a handle of an open interface.
 * @retval eLibFt_SetTimeouts The chip driver refused.
 * @par On failure
 * The time-outs stay as they were.
 * @par Threads
 * Any thread.
 */
TVR_API int SetRWTimeouts_UsbVk(TVR_USB_HANDLE EUHandle, DWORD rwTimeoutsMillisec);
/** Writes one block of at most 512 bytes (a larger request writes the first 512); a short write at the
 * write time-out is not an error here.
 * @param[in] EUHandle The handle.
 * @param[in] pBuffer The bytes.
 * @param[in] numCharsToWrite Their number.
 * @param[out] pNumCharsWritten Receives the bytes written; null is allowed.
 * @retval 0 Written, in whole or in part.
 * @retval eBadHandle Not a handle of an open interface.
 * @retval eFT_INVALID_HANDLE .. eFT_UNKNOWN_STATUS The chip driver's write failed.
 * @par On failure
 * pNumCharsWritten holds what went out (untouched after eBadHandle).
 * @par Threads
 * Any thread; writes on one handle are serialised by the chip driver.
 */
TVR_API int Write_BUF_SIZE_UsbVk(TVR_USB_HANDLE EUHandle, const BYTE* pBuffer, unsigned int numCharsToWrite,
                                 unsigned int* pNumCharsWritten);
/** Reads at most 512 bytes, until they have arrived or the read time-out has run out (then fewer, which
 * is not an error here); the part of the buffer that nothing arrived for is zeroed.
 * @param[in] EUHandle The handle.
 * @param[out] pBuffer Receives the bytes.
 * @param[in] maxCharsToRead Bytes wanted.
 * @param[out] pNumCharsRead Receives the bytes read; null is allowed.
 * @retval 0 Read, or the time-out ran out.
 * @retval eBadHandle Not a handle of an open interface.
 * @retval eFT_INVALID_HANDLE .. eFT_UNKNOWN_STATUS The chip driver's read failed.
 * @par On failure
 * pNumCharsRead holds what arrived (untouched after eBadHandle).
 * @par Threads
 * Any thread; reads on one handle are serialised by the chip driver.
 */
TVR_API int Read_BUF_SIZE_UsbVk(TVR_USB_HANDLE EUHandle, BYTE* pBuffer, unsigned int maxCharsToRead,
                                unsigned int* pNumCharsRead);
TVR_END_C

#endif
