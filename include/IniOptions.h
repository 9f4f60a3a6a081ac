#ifndef TVR_INI_OPTIONS_H
#define TVR_INI_OPTIONS_H

/** @file IniOptions.h
 * The library's diagnostic switches and protocol overrides: one process-wide record, iniOptions, loaded
 * from "TvrKivoMs.ini" in the current directory when the library loads and rewritten when it unloads.
 * The file holds KEY=value lines in decimal; keys match without regard to case, ';' starts a comment.
 */
#include "TvrExport.h"
#include "WinTypes.h"

/** Room of the options file name, terminator included. */
#define INI_OPTIONS_FILENAME_LENGTH 260

/** The options record. Every option counts as on only when it holds exactly 1; all are 0 after
 * InitOptions.
 */
typedef struct {
  char iniFileName[INI_OPTIONS_FILENAME_LENGTH];  ///< Path of the options file ("TvrKivoMs.ini" once loaded).
  int saveIniFile;                ///< 1: rewrite the file at unload; set by a successful load, then by the file.
  int option_Debug_AlwaysOn;      ///< 1: the communication log and the connections' error logs for every device.
  int option_Debug_MsgHeaders;    ///< 1: every request and reply header into the connection's error log.
  int option_Debug_FTInterface;   ///< 1: the USB device list at open and close, and a line per failed USB call.
  int option_Debug_LogHandleInfo; ///< 1: entry into each bridge call, with its handle, in the communication log.
  int option_Debug_WhoCalledInit; ///< Non-zero: name the caller when remote access to a device is set up.
  int option_Debug_LogUsbIntTimeouts;     ///< 1: log time-outs of USB interrupt waits.
  int option_Debug_RWTiming_JustRWCalls;  ///< 1: time the raw transport reads and writes in the timing log.
  int option_Debug_RWTiming_RWRoutines;   ///< 1: time the engine's read and write operations in the timing log.
  int option_Debug_LogRWTBeforeMsg;       ///< 1: a timing line before each timed read or write as well.
  unsigned int option_Debug_LogRWTimeThreshold_millisec;  ///< Timed calls this long or longer get a line; 0: all.
  int option_Debug_MeasureIntTiming;      ///< 1: measure and log interrupt waits in the timing log.
  int option_MsgHeader_VersionOverride;  ///< -1: the unit's header version; 0..7: force that version
  unsigned int option_IntNotification_Timeout_Millisec;        ///< Interrupt notification loop time-out; 0: 100 ms.
  unsigned int option_IntNotification_SleepOverride_Millisec;  ///< Interrupt notification loop pause; 0: none.
} t_IniOptions;

TVR_BEGIN_C
/** The process-wide options record. Written only while the library loads and unloads; read freely
 * afterwards. Not locked.
 */
TVR_API extern t_IniOptions iniOptions;

/** Clears iniFileName and sets every option to 0.
 * @return Always 0.
 * @par On failure
 * Cannot fail.
 * @par Threads
 * The loading thread only, before other threads use the library.
 */
TVR_API int InitOptions(void);
/** Loads the file named by iniFileName into iniOptions and arms the rewrite at unload (saveIniFile 1,
 * unless the file sets it). Only a regular file that is no symbolic link is read; anything else under
 * the name counts as a missing file. Malformed lines are skipped; values that are no numbers read as 0;
 * a header-version override outside 0..7 becomes -1.
 * @return Always 0.
 * @par On failure
 * A missing or unreadable file changes nothing and is not reported.
 * @par Threads
 * The loading thread only, while no other thread uses the library.
 */
TVR_API int LoadIniOptions(void);
/** Rewrites the options file with every option and its explanation, when saveIniFile is not 0. The file
 * is replaced by rename, never written in place.
 * @retval 0 Nothing was to be saved, or the file was written.
 * @retval 1 The file cannot be written, or iniFileName holds anything but the file LoadIniOptions read
 *         (or nothing at all).
 * @par On failure
 * The file stays as it was; iniOptions is unchanged.
 * @par Threads
 * The unloading thread only, while no other thread uses the library.
 */
TVR_API int SaveIniOptions(void);
TVR_END_C

#endif
