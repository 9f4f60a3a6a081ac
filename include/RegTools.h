#ifndef TVR_REGTOOLS_H
#define TVR_REGTOOLS_H

/** @file RegTools.h
 * The device registry: for each device number, whether the device is a remote Kivo unit and how to
 * reach it. It is the read-only INI file "/etc/TavrinDevices.ini", one heading "DEV<n>" per device,
 * written by TvrConfig or by hand:
 *
 * @verbatim
   [DEV0]                      [DEV1]
   IsRemote=1                  IsRemote=1
   ConnectType=NET             ConnectType=USB
   DeviceType=<unit type>      VendorID=0403
   IPAddress=192.0.2.10        ProductID=6010
   UDPPort=5459                Serial_Number=<serial>
   MACAddress=<mac>            DebugTheseModules=5
   @endverbatim
 *
 * Headings and keys match without regard to case; values are trimmed. A device without a heading is
 * local. When the environment variable TAVRIN_DEVICES_INI is set and not empty, the file it names is
 * read instead of "/etc/TavrinDevices.ini" (for tests, the demo, and users without root).
 *
 * Every query opens the file, reads its values and closes it again: edits are seen by the next query.
 * Only a regular file (or a link to one) is read: a FIFO, device or directory under the name counts as a
 * missing registry, without waiting for a writer. Results are 0 or a status code of Link2Ram_Error.h.
 * Out values are left untouched on failure (GetDeviceTypeReg empties its text first). Queries may be
 * made from any number of threads at once: each parses the file into a handle of its own.
 */
#include "TvrExport.h"
#include "WinTypes.h"

/** How a remote unit is reached (the registry's ConnectType). */
typedef enum {
  CONNECT_TYPE_NONE = 0,  ///< Not known.
  CONNECT_TYPE_NET = 1,   ///< UDP over IPv4 ("NET").
  CONNECT_TYPE_USB = 2    ///< USB ("USB").
} ConnectionType;

/** Size of every text the registry hands out: a value is cut to 254 characters. */
#define TVR_REG_TEXT_LENGTH 255

TVR_BEGIN_C
/** The text value of a key under the device's heading, trimmed.
 * @param[in] deviceNumber Device number; the heading is "DEV<deviceNumber>".
 * @param[in] key Key name.
 * @param[in] size Room of value in bytes; at most size - 1 characters are copied.
 * @param[out] value Receives the text.
 * @retval 0 Read.
 * @retval eTvrRegKeyNotOpened No readable registry file.
 * @retval eTvrRegKeyNotFound No such heading or key.
 * @retval eTvrRegValNotRead The value could not be read, or value is null or size is not positive.
 * @par On failure
 * value is left untouched.
 * @par Threads
 * Any thread.
 */
TVR_API int GetRegVal_SZ(WORD deviceNumber, LPCSTR key, int size, char* value);
/** The value of a key as a decimal number from -2147483648 to 4294967295, stored as 32-bit unsigned
 * (-1 and 4294967295 both give 0xFFFFFFFF).
 * @param[in] deviceNumber Device number.
 * @param[in] key Key name.
 * @param[out] value Receives the number.
 * @retval 0 Read.
 * @retval eTvrRegKeyNotOpened No readable registry file.
 * @retval eTvrRegKeyNotFound No such heading or key.
 * @retval eTvrRegValNotRead An empty value, no number, one outside that range, or value is null.
 * @par On failure
 * value is left untouched.
 * @par Threads
 * Any thread.
 */
TVR_API int GetRegVal_DWORD(WORD deviceNumber, LPCSTR key, DWORD* value);
/** Whether the device is a remote Kivo unit.
 * @param[in] deviceNumber Device number.
 * @return 1 only when IsRemote reads 1; 0 otherwise (also without a registry).
 * @par On failure
 * Any failure answers 0: the device counts as local.
 * @par Threads
 * Any thread.
 */
TVR_API BOOL IsRemoteDevice(WORD deviceNumber);
/** How the unit is reached: ConnectType "NET" or "USB", exactly (case matters).
 * @param[in] deviceNumber Device number.
 * @param[out] type Receives CONNECT_TYPE_NET or CONNECT_TYPE_USB.
 * @retval 0 Read.
 * @retval eTvrRegKeyNotOpened No readable registry file.
 * @retval eTvrRegKeyNotFound No such heading or key.
 * @retval eTvrRegValNotRead The value could not be read, or type is null.
 * @retval eInvalidKivoConnectType Any other text.
 * @par On failure
 * type is left untouched.
 * @par Threads
 * Any thread.
 */
TVR_API int GetConnectionType(WORD deviceNumber, ConnectionType* type);
/** The unit's device-type text (DeviceType).
 * @param[in] deviceNumber Device number.
 * @param[out] deviceType Receives the text; holds TVR_REG_TEXT_LENGTH characters.
 * @retval 0 Read.
 * @retval eTvrRegKeyNotOpened No readable registry file.
 * @retval eTvrRegKeyNotFound No such heading or key.
 * @retval eTvrRegValNotRead The value could not be read, or deviceType is null.
 * @par On failure
 * deviceType is emptied first and stays empty.
 * @par Threads
 * Any thread.
 */
TVR_API int GetDeviceTypeReg(WORD deviceNumber, char* deviceType);
/** The network data of a unit: MACAddress, IPAddress and UDPPort, read from one opening of the file.
 * @param[in] deviceNumber Device number.
 * @param[out] macAddress Receives the MAC text; holds TVR_REG_TEXT_LENGTH characters.
 * @param[out] ipAddress Receives the IP text; holds TVR_REG_TEXT_LENGTH characters.
 * @param[out] udpPort Receives UDPPort cut to 16 bits (70000 gives 4464).
 * @retval 0 Read.
 * @retval eTvrRegKeyNotOpened No readable registry file.
 * @retval eTvrRegKeyNotFound No such heading, or one of the keys is missing.
 * @retval eTvrRegValNotRead A value could not be read, or an out pointer is null.
 * @par On failure
 * The status of the first key that failed; nothing is copied out.
 * @par Threads
 * Any thread.
 */
TVR_API int GetNetInfo(WORD deviceNumber, char* macAddress, char* ipAddress, WORD* udpPort);
/** The USB data of a unit: VendorID and ProductID (hexadecimal texts) and Serial_Number.
 * @param[in] deviceNumber Device number.
 * @param[out] vendorId Receives the vendor id text; holds TVR_REG_TEXT_LENGTH characters.
 * @param[out] productId Receives the product id text; holds TVR_REG_TEXT_LENGTH characters.
 * @param[out] serialNumber Receives the serial text; holds TVR_REG_TEXT_LENGTH characters.
 * @retval 0 Read.
 * @retval eTvrRegKeyNotOpened No readable registry file.
 * @retval eTvrRegKeyNotFound No such heading, or one of the keys is missing.
 * @retval eTvrRegValNotRead A value could not be read, or an out pointer is null.
 * @par On failure
 * The status of the first key that failed; nothing is copied out.
 * @par Threads
 * Any thread.
 */
TVR_API int GetUsbInfo(WORD deviceNumber, char* vendorId, char* productId, char* serialNumber);
/** Whether communication logging is wanted for any module of the device.
 * @param[in] deviceNumber Device number.
 * @return 1 when DebugTheseModules reads non-zero, else 0.
 * @par On failure
 * Any failure answers 0.
 * @par Threads
 * Any thread.
 */
TVR_API BOOL IsDebugDeviceEnabled(WORD deviceNumber);
/** Whether communication logging is wanted for one module of the device.
 * @param[in] deviceNumber Device number.
 * @param[in] moduleNumber Module number; bit (moduleNumber mod 32) of DebugTheseModules is tested.
 * @return 1 when that bit is set; 0 otherwise and for a negative module.
 * @par On failure
 * Any failure answers 0.
 * @par Threads
 * Any thread.
 */
TVR_API BOOL IsDebugModuleEnabled(WORD deviceNumber, int moduleNumber);
/** Does nothing: the registry is read-only here.
 * @param[in] deviceNumber Not used.
 * @param[out] text Not written.
 * @param[out] port Not written.
 * @return Always 0.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * Any thread.
 */
TVR_API int GetSharedUsbInfo(WORD deviceNumber, char* text, WORD* port);
/** Does nothing: the registry is read-only here.
 * @param[in] deviceNumber Not used.
 * @param[in] text Not used.
 * @param[in] port Not used.
 * @return Always 0.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * Any thread.
 */
TVR_API int SetSharedUsbInfo(WORD deviceNumber, LPCSTR text, WORD port);
/** Does nothing: the registry is read-only here.
 * @param[in] deviceNumber Not used.
 * @param[in] key Not used.
 * @param[in] value Not used.
 * @return Always 0.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * Any thread.
 */
TVR_API int SetRegVal_SZ(WORD deviceNumber, LPCSTR key, LPCSTR value);
/** Does nothing: the registry is read-only here.
 * @param[in] deviceNumber Not used.
 * @param[in] key Not used.
 * @param[in] value Not used.
 * @return Always 0.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * Any thread.
 */
TVR_API int SetRegVal_DWORD(WORD deviceNumber, LPCSTR key, DWORD value);
/** Opens a file as the registry for the next query, which uses it and closes it.
 * @param[in] name The file's name.
 * @return 1 when opened, else 0.
 * @par On failure
 * Answers 0; the next query opens the default registry.
 * @par Threads
 * Any thread; the next query made by any thread takes the file.
 */
TVR_API BOOL OpenIniFile(LPCSTR name);
/** Closes a registry opened by OpenIniFile that no query has taken yet.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * Any thread.
 */
TVR_API void CloseIniFile(void);
TVR_END_C

#endif
