#ifndef TVR_INI_OPTIONS_H
#define TVR_INI_OPTIONS_H

// The library's diagnostic switches and protocol overrides: one process-wide record, loaded from
// "TvrKivoMs.ini" in the current directory when the library loads and rewritten when it unloads.
#include "TvrExport.h"
#include "WinTypes.h"

#define INI_OPTIONS_FILENAME_LENGTH 260

typedef struct {
  char iniFileName[INI_OPTIONS_FILENAME_LENGTH];
  int saveIniFile;
  int option_Debug_AlwaysOn;
  int option_Debug_MsgHeaders;
  int option_Debug_FTInterface;
  int option_Debug_LogHandleInfo;
  int option_Debug_WhoCalledInit;
  int option_Debug_LogUsbIntTimeouts;
  int option_Debug_RWTiming_JustRWCalls;
  int option_Debug_RWTiming_RWRoutines;
  int option_Debug_LogRWTBeforeMsg;
  unsigned int option_Debug_LogRWTimeThreshold_millisec;
  int option_Debug_MeasureIntTiming;
  int option_MsgHeader_VersionOverride;  // -1: the unit's version; 0..7: force that version
  unsigned int option_IntNotification_Timeout_Millisec;
  unsigned int option_IntNotification_SleepOverride_Millisec;
} t_IniOptions;

TVR_BEGIN_C
TVR_API extern t_IniOptions iniOptions;

// Clears iniFileName and sets every option to 0. Always 0.
TVR_API int InitOptions(void);
// Reads iniFileName when it is a regular file and no symbolic link; anything else under the name counts
// as a missing file, which changes nothing. Always 0.
TVR_API int LoadIniOptions(void);
// 0 when nothing is to be saved or the file was written, 1 when it cannot be written or when the name
// holds anything but the file LoadIniOptions read (or nothing at all). The file is replaced by rename,
// never written in place.
TVR_API int SaveIniOptions(void);
TVR_END_C

#endif
