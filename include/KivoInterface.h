#ifndef TVR_KIVO_INTERFACE_H
#define TVR_KIVO_INTERFACE_H

/** @file KivoInterface.h
 * CKIVOInterface, the management front for one Kivo unit at a time. Connect it by registry device
 * number, USB serial number or IP address and port; then read and change the unit's own settings
 * through its global register bank (module 4). It holds one data-channel connection of its own and
 * no interrupt channel.
 */
#include <atomic>

#include "KivoFlags.h"
#include "Link2Ram.h"
#include "Link2Ram_Error.h"
#include "RegTools.h"
#include "TvrExport.h"
#include "UdpLink2Ram.h"
#include "WinTypes.h"
#include "ftd2xx.h"
#include "tvr7100.h"

#define KIVO_INFO_TEXT_LENGTH 64     ///< Room of each text of t_KivoDataInfo, terminator included.
#define KIVO_SCAN_LIST_LENGTH 10     ///< Entries of a scan's copy of the USB device list.
#define KIVO_ADDRESS_TEXT_LENGTH 20  ///< Room of the USB serial and IP address texts of a connection.

/** One attached unit as a USB scan describes it. */
struct TVR_API t_KivoDataInfo {
  /** All four texts empty.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  t_KivoDataInfo();
  char Manufacturer[KIVO_INFO_TEXT_LENGTH];    ///< Not filled by the scans.
  char ManufacturerId[KIVO_INFO_TEXT_LENGTH];  ///< Not filled by the scans.
  char Description[KIVO_INFO_TEXT_LENGTH];     ///< The unit's device-type string, without the interface letter.
  char SerialNumber[KIVO_INFO_TEXT_LENGTH];    ///< The unit's USB serial, without the interface letter.
};

namespace tvr::kivo {
class ChannelUse;
}

/** The management front for one Kivo unit at a time.
 *
 * Connect by registry device number (DevConnect_Kivo), USB serial number (USBConnect_Kivo) or IP address
 * and port (NETConnect_Kivo); a new connect first drops the current connection. The register operations
 * then read and write the unit's modules, most of them its global register bank (module 4), each as one
 * transaction of the object's connection (CLink2Ram). Without a connection they answer
 * eDeviceNotConnected. Results are 0 or a status code of Link2Ram_Error.h; the scans and look-ups answer
 * bool.
 *
 * @par Threads
 * The register operations may be called from any thread; each is serialised by the connection's lock.
 * Connecting and disconnecting are done by one thread at a time: a disconnect (or a connect, which
 * disconnects first) waits for register operations under way on other threads, and operations that
 * start meanwhile answer eDeviceNotConnected. The scans share the object's copy of the device list: one
 * thread at a time per object. The debug log is shared by the whole process and has a lock of its own.
 */
class TVR_API CKIVOInterface {
 public:
  /** Not connected, debug off; allocates the scan copy (mpDevInfo).
   * @par On failure
   * When the scan copy cannot be allocated, mpDevInfo is null and every scan answers false.
   * @par Threads
   * Any thread.
   */
  CKIVOInterface();
  /** Disconnects, leaves the debug log and frees the scan copy.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread, once no other thread uses the object.
   */
  ~CKIVOInterface();
  CKIVOInterface(const CKIVOInterface&) = delete;
  CKIVOInterface& operator=(const CKIVOInterface&) = delete;

  /** Connects to the unit the device registry lists under a device number (USB or network). mDeviceNum
   * keeps the number even when the connect fails.
   * @param[in] deviceNumber Registry device number, 0..65535.
   * @retval 0 Connected.
   * @retval eDeviceNotListedAsKivo The registry does not list the device as remote, or the number is out
   *         of range.
   * @retval eTvrRegKeyNotOpened No readable registry (the device then counts as local: see above).
   * @retval eTvrRegKeyNotFound A key of the unit's connection data is missing.
   * @retval eTvrRegValNotRead A value of the unit's connection data cannot be read.
   * @retval eInvalidKivoConnectType ConnectType is neither "NET" nor "USB".
   * @retval eMissingUsbRegData Vendor or product id missing, malformed or 0, or the serial empty.
   * @retval eMissingNetRegData The IP address is no address, or the port is 0.
   * @retval eUsbKivoDeviceNotFound The USB unit could not be opened.
   * @retval eNetKivoDeviceNotFound The network unit did not answer.
   * @par On failure
   * The object is not connected; with debug on, a report goes to the debug log.
   * @par Threads
   * One connecting thread at a time; see the class.
   */
  int DevConnect_Kivo(int deviceNumber);
  /** Connects to a unit attached by USB (vendor id 0x0403, product id 0x6010), its type taken from the
   * serial's prefix ("TVR-Unknown" when none matches).
   * @param[in] pSerialNumUSB The unit's serial ("%cTVR%04X0%05d", at most 19 characters), or "*" for the
   *            single unit attached.
   * @retval 0 Connected.
   * @retval eUsbKivoDeviceNotFound A null or too long serial; "*" with several units or no single
   *         recognised one attached; or the unit could not be opened.
   * @par On failure
   * The object is not connected; with debug on, a report goes to the debug log.
   * @par Threads
   * One connecting thread at a time; see the class.
   */
  int USBConnect_Kivo(const char* pSerialNumUSB);
  /** Connects to a unit over UDP, from any local address and port.
   * @param[in] pIPAddr The unit's address, "a.b.c.d" (at most 19 characters; not 0.0.0.0).
   * @param[in] KivoUDPport The unit's data port, 1..65535.
   * @retval 0 Connected.
   * @retval eNetKivoDeviceNotFound A null, too long or malformed address, 0.0.0.0, a port outside
   *         1..65535, or the unit did not answer.
   * @par On failure
   * The object is not connected; with debug on, a report goes to the debug log.
   * @par Threads
   * One connecting thread at a time; see the class.
   */
  int NETConnect_Kivo(const char* pIPAddr, eKivoUDPport KivoUDPport);
  /** Deletes the connection (closing its transport) and clears the connection data; this object's debug
   * lines stop (the log file stays open).
   * @return Always 0.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * One connecting thread at a time; it waits for register operations under way on other threads.
   */
  int Disconnect_Kivo();

  /** The attached units' serial numbers as a comma-separated list of quoted serials (as GetDevSerNums).
   * @param[in] maxSerialNumsLen Room of pSerialNums in bytes.
   * @param[out] pSerialNums Receives the list.
   * @retval 0 The whole list fits.
   * @retval eNoUsbDevicesFound No unit is attached; the text says "No Tavrin USB devices found.".
   * @retval eFT_INSUFFICIENT_RESOURCES The buffer cannot hold the list whole: it holds the serial numbers
   *         that fit whole (never one cut short).
   * @retval eFT_INVALID_ARGS A null buffer or no room.
   * @par On failure
   * See the statuses.
   * @par Threads
   * Any thread.
   */
  int ListUsbDeviceSerialNums_Kivo(unsigned int maxSerialNumsLen, char* pSerialNums);
  /** Copies at most KIVO_SCAN_LIST_LENGTH entries of the driver's device list into mpDevInfo.
   * @param[out] pNumDevs Receives the number copied, so mpDevInfo[0 .. *pNumDevs - 1] is always safe to
   *             read; null is allowed.
   * @return true when at least one entry was copied.
   * @par On failure
   * Answers false with *pNumDevs 0 (no list, an empty list, or no scan copy).
   * @par Threads
   * One thread at a time per object.
   */
  bool ScanForKivoDevices(DWORD* pNumDevs);
  /** Whether a unit's data interface (an FT2232H interface) is listed.
   * @return true when one is.
   * @par On failure
   * A failed scan answers false.
   * @par Threads
   * One thread at a time per object.
   */
  bool isDataUsbCableConnected();
  /** Whether a unit's power interface is listed: an FT-X chip (FT_DEVICE_X_SERIES) whose description
   * begins with one of the units' device-type strings.
   * @return true when one is.
   * @par On failure
   * A failed scan answers false.
   * @par Threads
   * One thread at a time per object.
   */
  bool isPowerUsbCableConnected();
  /** List index of the first data interface.
   * @param[out] pDataDevNum Receives the index; 0xFFFFFFFF first.
   * @return true when found.
   * @par On failure
   * Answers false with *pDataDevNum 0xFFFFFFFF (false without writing for a null pointer).
   * @par Threads
   * One thread at a time per object.
   */
  bool GetDataDevNum(DWORD* pDataDevNum);
  /** List index of the second data interface (a unit's other one).
   * @param[out] pDataDevNum Receives the index; 0xFFFFFFFF first.
   * @return true when found.
   * @par On failure
   * Answers false with *pDataDevNum 0xFFFFFFFF (false without writing for a null pointer).
   * @par Threads
   * One thread at a time per object.
   */
  bool GetData2DevNum(DWORD* pDataDevNum);
  /** List index of the first power interface (see isPowerUsbCableConnected).
   * @param[out] pPowerDevNum Receives the index; 0xFFFFFFFF first.
   * @return true when found.
   * @par On failure
   * Answers false with *pPowerDevNum 0xFFFFFFFF (false without writing for a null pointer).
   * @par Threads
   * One thread at a time per object.
   */
  bool GetPowerDevNum(DWORD* pPowerDevNum);
  /** Describes one entry of the driver's device list: its serial and description without the interface
   * letter, and the letter.
   * @param[in] devNum List index.
   * @param[out] pKivoDataInfo Receives SerialNumber and Description.
   * @param[out] pConnectionType Receives 'A' or 'B'; '?' first. Null is allowed.
   * @return true for an interface A or B of a unit.
   * @par On failure
   * Answers false for a negative index, a null pKivoDataInfo, an index the driver does not list, or an
   * entry whose serial and description do not both end in the same letter A or B (the two texts are then
   * stored as listed).
   * @par Threads
   * Any thread.
   */
  bool GetDeviceInfoDetail(int devNum, t_KivoDataInfo* pKivoDataInfo, char* pConnectionType);
  /** One element per attached unit, by its interface A, from the whole driver list; writes at most
   * KIVO_SCAN_LIST_LENGTH elements (an array of that many is always enough).
   * @param[out] pNumOfKivoDevices Receives the number of elements written; 0 first.
   * @param[out] pKivoDataInfo Receives Description and SerialNumber of each unit.
   * @return true when the scan succeeded.
   * @par On failure
   * Answers false with *pNumOfKivoDevices 0.
   * @par Threads
   * One thread at a time per object.
   */
  bool GetUsbKivoDataInfo(int* pNumOfKivoDevices, t_KivoDataInfo* pKivoDataInfo);
  /** As GetUsbKivoDataInfo, writing at most maxEntries elements.
   * @param[in] maxEntries Room of pKivoDataInfo in elements; a negative count is refused.
   * @param[out] pNumOfKivoDevices Receives the number of elements written; 0 first.
   * @param[out] pKivoDataInfo Receives Description and SerialNumber of each unit.
   * @return true when the scan succeeded.
   * @par On failure
   * Answers false with *pNumOfKivoDevices 0 (a negative count, a null array with room, a failed scan).
   * @par Threads
   * One thread at a time per object.
   */
  bool GetUsbKivoDataInfoBounded(int maxEntries, int* pNumOfKivoDevices, t_KivoDataInfo* pKivoDataInfo);
  /** Whether more than one unit is attached: more than two data interfaces, or more than one power
   * interface, in the scan copy.
   * @return true when so.
   * @par On failure
   * A failed scan answers false.
   * @par Threads
   * One thread at a time per object.
   */
  bool isMoreThanOneKivoUsbDevice();

  /** The registry's device-type string of a device (GetDeviceTypeReg).
   * @param[in] deviceNumber Registry device number, 0..65535.
   * @param[out] pDeviceType Receives the text; holds TVR_REG_TEXT_LENGTH characters.
   * @return true when read.
   * @par On failure
   * Answers false; pDeviceType is empty (untouched for an out-of-range number or a null pointer).
   * @par Threads
   * Any thread.
   */
  bool GetRegDeviceType(int deviceNumber, char* pDeviceType);
  /** The registry's connection type of a device as "NET" or "USB".
   * @param[in] deviceNumber Registry device number, 0..65535.
   * @param[out] pConnectType Receives three characters and a terminator; holds at least 4 bytes.
   * @return true for "NET" or "USB".
   * @par On failure
   * Answers false with three blanks written (nothing for a null pointer).
   * @par Threads
   * Any thread.
   */
  bool GetRegConnectType(int deviceNumber, char* pConnectType);

  /** Starts this object's debug lines into the debug log, which every object of the process shares; the
   * file (truncated) is opened by the first object that starts it and stays open while any object has it
   * started. When a connection exists, its error log is enabled into
   * "KivoInterface_HostToRemoteDataChannel.log".
   * @param[in] pDebugFileName The log file's name.
   * @par On failure
   * A file that cannot be opened is reported on standard error, and the lines go to standard output.
   * @par Threads
   * Any thread.
   */
  void KivoStartDebug(const char* pDebugFileName);
  /** Stops this object's debug lines; the file closes when no object has the log started.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  void KivoStopDebug();

  /** Builds a unit's USB serial text "%cTVR%04X0%05d": the connector's letter, TVR, the protocol code, 0
   * and the serial number in five digits.
   * @param[in] tvrSerialNum The unit's serial number.
   * @param[in] kivoUsbConnector enUsbPowerConnector or enUsbDataConnector.
   * @param[in] kivoProtocol en1553Protocol or en429Protocol.
   * @param[out] pUsbSerialString Receives the text; holds at least 15 bytes.
   * @retval 0 Written.
   * @retval eInvalidUsbSerStrParam Another connector or protocol, or a null buffer.
   * @par On failure
   * Nothing is written.
   * @par Threads
   * Any thread.
   */
  int TvrSerNumToUsbSerString(WORD tvrSerialNum, eUsbConnector kivoUsbConnector, eKivoProtocol kivoProtocol,
                              char* pUsbSerialString);

  /** Reads one 16-bit word of a module's memory.
   * @param[in] moduleNum Module 0..7.
   * @param[in] offset Byte offset in the module's memory.
   * @param[out] pData Receives the word.
   * @retval 0 Read.
   * @retval eDeviceNotConnected No connection, or a disconnect is under way.
   * @retval eFT_INVALID_ARGS A module outside 0..7 or a null pData.
   * @retval eReadHeaderMismatch (or another status of CLink2Ram::ReadWordFromDpr) The read failed.
   * @par On failure
   * *pData is left as it was.
   * @par Threads
   * Any thread.
   */
  int PeekWORD_Kivo(int moduleNum, WORD offset, WORD* pData);
  /** Writes one 16-bit word of a module's memory.
   * @param[in] moduleNum Module 0..7.
   * @param[in] offset Byte offset in the module's memory.
   * @param[in] data The word.
   * @retval 0 Written.
   * @retval eDeviceNotConnected No connection, or a disconnect is under way.
   * @retval eFT_INVALID_ARGS A module outside 0..7.
   * @retval eWriteSocketError (or another status of CLink2Ram::WriteWordToDpr) The write failed.
   * @par On failure
   * Nothing else changes.
   * @par Threads
   * Any thread.
   */
  int PokeWORD_Kivo(int moduleNum, WORD offset, WORD data);
  /** Reads one byte of a module's memory.
   * @param[in] moduleNum Module 0..7.
   * @param[in] offset Byte offset in the module's memory.
   * @param[out] pData Receives the byte.
   * @retval 0 Read.
   * @retval eDeviceNotConnected No connection, or a disconnect is under way.
   * @retval eFT_INVALID_ARGS A module outside 0..7 or a null pData.
   * @retval eReadHeaderMismatch (or another status of CLink2Ram::ReadByteFromDpr) The read failed.
   * @par On failure
   * *pData is left as it was.
   * @par Threads
   * Any thread.
   */
  int PeekBYTE_Kivo(int moduleNum, WORD offset, BYTE* pData);
  /** Writes one byte of a module's memory.
   * @param[in] moduleNum Module 0..7.
   * @param[in] offset Byte offset in the module's memory.
   * @param[in] data The byte.
   * @retval 0 Written.
   * @retval eDeviceNotConnected No connection, or a disconnect is under way.
   * @retval eFT_INVALID_ARGS A module outside 0..7.
   * @retval eWriteSocketError (or another status of CLink2Ram::WriteByteToDpr) The write failed.
   * @par On failure
   * Nothing else changes.
   * @par Threads
   * Any thread.
   */
  int PokeBYTE_Kivo(int moduleNum, WORD offset, BYTE data);
  /** Reads 16-bit words of a module's memory.
   * @param[in] moduleNum Module 0..7.
   * @param[in] size Number of words.
   * @param[in] offset Byte offset of the first word.
   * @param[out] pData Receives the words.
   * @retval 0 Read.
   * @retval eDeviceNotConnected No connection, or a disconnect is under way.
   * @retval eFT_INVALID_ARGS A module outside 0..7 or a null pData.
   * @retval eReadHeaderMismatch (or another status of CLink2Ram::ReadWordBufferFromDpr) The read failed.
   * @par On failure
   * pData is left as it was (the words are read into a buffer of the call first).
   * @par Threads
   * Any thread.
   */
  int PeekWORDBuffer_Kivo(int moduleNum, WORD size, WORD offset, WORD* pData);
  /** Writes 16-bit words of a module's memory.
   * @param[in] moduleNum Module 0..7.
   * @param[in] size Number of words.
   * @param[in] offset Byte offset of the first word.
   * @param[in] pData The words.
   * @retval 0 Written.
   * @retval eDeviceNotConnected No connection, or a disconnect is under way.
   * @retval eFT_INVALID_ARGS A module outside 0..7 or a null pData.
   * @retval eWriteSocketError (or another status of CLink2Ram::WriteWordBufferToDpr) The write failed.
   * @par On failure
   * Chunks written before the failure stay written.
   * @par Threads
   * Any thread.
   */
  int PokeWORDBuffer_Kivo(int moduleNum, WORD size, WORD offset, WORD* pData);

  /** The unit's stored IP and MAC address, from its network registers. The unit holds no port.
   * @param[out] pIPAddr Receives "a.b.c.d"; holds at least 16 bytes.
   * @param[out] pMACAddr Receives "XX:XX:XX:XX:XX:XX"; holds at least 18 bytes.
   * @param[out] pKivoUDPport Receives enInvalidPort.
   * @retval 0 Read.
   * @retval eFT_INVALID_ARGS A null pointer.
   * @retval eDeviceNotConnected No connection.
   * @retval eReadHeaderMismatch (or another status of a register read) A read failed.
   * @par On failure
   * The outputs are left as they were.
   * @par Threads
   * Any thread.
   */
  int GetNetInfo_Kivo(char* pIPAddr, char* pMACAddr, eKivoUDPport* pKivoUDPport);
  /** Programs the unit's stored network settings: writes the addresses, puts the unit in programming mode,
   * checks it is ready (status 0x9F), starts programming and waits (up to 10 s) while it reports busy
   * (0x8F).
   * @param[in] pIPAddr "a.b.c.d", four decimal numbers 0..255, not 0.0.0.0.
   * @param[in] pMACAddr Six hexadecimal bytes separated all by colons or all by hyphens.
   * @retval 0 Programmed.
   * @retval eNet_InvalidIpAddr The IP text is no address (nothing is written).
   * @retval eNet_InvalidMacAddr The MAC text is no MAC address (nothing is written).
   * @retval eInvalidKivoMod4Status No connection, or the unit is not ready to be programmed.
   * @retval eKivoProgrammingFailed The unit reported a failure (0xE0..0xEF), or was still busy at the limit.
   * @retval eDeviceNotConnected A disconnect is under way.
   * @retval eWriteSocketError (or another status of a register access) A write or status read failed; the
   *         sequence stops there.
   * @par On failure
   * Registers written before the failure stay written; the sequence is not atomic.
   * @par Threads
   * Any thread; a disconnect waits for the whole sequence.
   */
  int SetNetInfo_Kivo(const char* pIPAddr, const char* pMACAddr);
  /** The unit's serial number (register SerialNumber of module 4).
   * @param[out] pTvrSerialNum Receives it.
   * @retval 0 Read.
   * @retval eFT_INVALID_ARGS A null pointer.
   * @retval eDeviceNotConnected No connection.
   * @retval eReadHeaderMismatch (or another status of the read) The read failed.
   * @par On failure
   * The output is left as it was; with debug on, the failure goes to the debug log.
   * @par Threads
   * Any thread.
   */
  int GetTvrSerialNumber_Kivo(WORD* pTvrSerialNum);
  /** The unit's firmware revision, major and minor.
   * @param[out] pFWrevMajor Receives the major revision.
   * @param[out] pFWrevMinor Receives the minor revision.
   * @retval 0 Read.
   * @retval eFT_INVALID_ARGS A null pointer.
   * @retval eDeviceNotConnected No connection.
   * @retval eReadHeaderMismatch (or another status of the reads) A read failed.
   * @par On failure
   * Both outputs are left as they were (both or neither are written); with debug on, the failure goes
   * to the debug log.
   * @par Threads
   * Any thread.
   */
  int GetFirmwareRev_Kivo(WORD* pFWrevMajor, WORD* pFWrevMinor);
  /** The unit's hardware (FPGA) revision: major = bits 15..4, minor = bits 3..0 of fpgaRevision.
   * @param[out] pHWrevMajor Receives the major revision.
   * @param[out] pHWrevMinor Receives the minor revision.
   * @retval 0 Read.
   * @retval eFT_INVALID_ARGS A null pointer.
   * @retval eDeviceNotConnected No connection.
   * @retval eReadHeaderMismatch (or another status of the read) The read failed.
   * @par On failure
   * Both outputs are left as they were; with debug on, the failure goes to the debug log.
   * @par Threads
   * Any thread.
   */
  int GetHardwareRev_Kivo(WORD* pHWrevMajor, WORD* pHWrevMinor);
  /** The unit's debug level (register DebugLevel).
   * @param[out] pDebugLevel Receives it.
   * @retval 0 Read.
   * @retval eFT_INVALID_ARGS A null pointer.
   * @retval eDeviceNotConnected No connection.
   * @retval eReadHeaderMismatch (or another status of the read) The read failed.
   * @par On failure
   * The output is left as it was; with debug on, the failure goes to the debug log.
   * @par Threads
   * Any thread.
   */
  int GetDebugLevel_Kivo(WORD* pDebugLevel);
  /** Sets the unit's debug level (register DebugLevel).
   * @param[in] debugLevel The level.
   * @retval 0 Written.
   * @retval eDeviceNotConnected No connection.
   * @retval eWriteSocketError (or another status of the write) The write failed.
   * @par On failure
   * With debug on, the failure goes to the debug log.
   * @par Threads
   * Any thread.
   */
  int SetDebugLevel_Kivo(WORD debugLevel);
  /** The unit's status word (register Status).
   * @param[out] pKIVOstatus Receives it.
   * @retval 0 Read.
   * @retval eFT_INVALID_ARGS A null pointer.
   * @retval eDeviceNotConnected No connection.
   * @retval eReadHeaderMismatch (or another status of the read) The read failed.
   * @par On failure
   * The output is left as it was; with debug on, the failure goes to the debug log.
   * @par Threads
   * Any thread.
   */
  int GetKIVOstatus_Kivo(WORD* pKIVOstatus);
  /** The message of the connection's last error; "<CLink2Ram object does not exist>" without a
   * connection.
   * @param[out] pErrorMsg Receives the text; holds at least 255 bytes. Null writes nothing.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * As CLink2Ram::GetLastError.
   */
  void GetLastH2DErrorMsg_Kivo(char* pErrorMsg);
  /** Whether a battery is installed (bit 0x4000 of powerStatus is 0).
   * @return true when installed.
   * @par On failure
   * Answers false without a connection or when the read fails.
   * @par Threads
   * Any thread.
   */
  bool IsBatteryInstalled_Kivo();
  /** The unit's battery record and, optionally, its decoded power flags.
   * @param[out] pKivoBatteryStatus Receives the 16-word battery record.
   * @param[out] pKivoPowerFlags Receives the decoded powerStatus; null is allowed.
   * @retval 0 Read.
   * @retval eFT_INVALID_ARGS A null pKivoBatteryStatus (when connected).
   * @retval eDeviceNotConnected No connection.
   * @retval eReadHeaderMismatch (or another status of the read) The read failed.
   * @par On failure
   * The outputs are left as they were.
   * @par Threads
   * Any thread.
   */
  int GetKivoBatteryStatus_Kivo(t_BatteryInfo* pKivoBatteryStatus, t_KivoPowerFlags* pKivoPowerFlags);
  /** The unit's decoded power and battery flags.
   * @param[out] pKivoPowerFlags Receives the flags.
   * @retval 0 Read.
   * @retval eFT_INVALID_ARGS A null pointer (when connected).
   * @retval eDeviceNotConnected No connection.
   * @retval eReadHeaderMismatch (or another status of the read) The read failed.
   * @par On failure
   * The output is left as it was.
   * @par Threads
   * Any thread.
   */
  int GetKivoPowerFlags_Kivo(t_KivoPowerFlags* pKivoPowerFlags);
  /** Decodes a powerStatus word: each flag is true when its bit is 0 (the bits are active low).
   * @param[in] powerStatus The word.
   * @param[out] pKivoPowerFlags Receives the flags; null does nothing.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  void InterpretKivoPowerFlags_KIVO(WORD powerStatus, t_KivoPowerFlags* pKivoPowerFlags);
  /** Makes the unit's power interface drop off the bus and enumerate again; up to 10 attempts, each
   * finding the interface afresh. Needs no connection.
   * @return true when it was cycled.
   * @par On failure
   * Answers false when no power interface was found or cycled in 10 attempts.
   * @par Threads
   * One thread at a time per object.
   */
  bool ResetKivoUsbPower();
  /** Makes the unit's two data interfaces drop off the bus and enumerate again (up to 10 attempts each).
   * Needs no connection; a connection open on the unit loses its interface.
   * @return true when either interface was cycled.
   * @par On failure
   * Answers false when neither was found or cycled.
   * @par Threads
   * One thread at a time per object.
   */
  bool ResetKivoUsbData();

  /** Exchanges the two 16-bit halves of a 32-bit value.
   * @param[in] word The value.
   * @return The value with its halves exchanged.
   * @par On failure
   * Cannot fail.
   * @par Threads
   * Any thread.
   */
  DWORD mWordEndian(DWORD word);

  t_Tvr7100MemoryMap* mpKivoModuleFour;  ///< Declared view of the unit's register bank; never set (null).
  int mDeviceNum;                        ///< Registry device number of the connection, -1 when none.
  char mSerialNumUSB[KIVO_ADDRESS_TEXT_LENGTH];  ///< USB serial text of a USB connection.
  char mIPAddr[KIVO_ADDRESS_TEXT_LENGTH];        ///< IP address text of a network connection.
  eKivoUDPport mKivoUDPport;             ///< UDP port of a network connection; enInvalidPort when none.
  bool mDebugOn;                         ///< This object writes debug lines.
  bool mConnected;                       ///< A connection is open.
  CLink2Ram* mpHostToDeviceRawMemory;    ///< The data-channel connection, owned by the object; null when none.
  /// The copy of the driver's device list taken by the last scan: KIVO_SCAN_LIST_LENGTH entries, null
  /// only when they could not be allocated (every scan then answers false).
  FT_DEVICE_LIST_INFO_NODE* mpDevInfo;

 private:
  DWORD mListedInterfaces = 0;  // the driver's whole list at the last scan, copied or not
  DWORD mCopiedInterfaces = 0;  // of them, the entries in mpDevInfo
  // Calls using the connection, and a disconnect under way: Disconnect_Kivo waits for those calls
  // (other threads') before it deletes the connection, and calls made meanwhile answer
  // eDeviceNotConnected.
  std::atomic<int> mCallsInFlight{0};
  std::atomic<int> mDisconnecting{0};
  friend class tvr::kivo::ChannelUse;
};

#endif
