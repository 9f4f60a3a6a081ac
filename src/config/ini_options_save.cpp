// Writing the options file back: every option with its explanation, so the file documents itself.
#include <cstdio>

#include "IniOptions.h"
#include "common/bounded_text.h"

namespace {

class OptionsWriter {
 public:
  explicit OptionsWriter(std::FILE* file) : file_(file) {}

  void Line(const char* text) { Check(std::fprintf(file_, "%s\n", text)); }
  // Unsigned fields too are written in signed decimal, which is how the loader reads them back.
  void Value(const char* key, int value) { Check(std::fprintf(file_, "%s=%d\n", key, value)); }
  void Value(const char* key, unsigned int value) { Value(key, static_cast<int>(value)); }
  void FileName(const char* name, int length) {
    Check(std::fprintf(file_, "; The inifilename is \"%.*s\"\n", length, name));
  }
  bool Finish() {
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    return std::fclose(file_) == 0 && flushed && ok_;
  }

 private:
  void Check(int written) { ok_ = ok_ && written >= 0; }
  std::FILE* file_;
  bool ok_ = true;
};

void WriteOptions(OptionsWriter& out, int nameLength) {
  const t_IniOptions& o = iniOptions;
  out.Line("; TvrKivoMs options (ini) file");
  out.Line("");
  out.FileName(o.iniFileName, nameLength);
  out.Line("");
  out.Line("; Set saveIniFile to 1 to save the inifile on program exit.");
  out.Line("; Set saveIniFile to 0 to disable saving changes to the inifile.");
  out.Value("saveIniFile", o.saveIniFile);
  out.Line("");
  out.Line("; BTW, KivoComm.log - entries are written from Crossport, using C++ output streams (<<) to a text file.");
  out.Line("; BTW, DebugDevXModX_HostToRemoteXXXChannel.log - entries are written from CLink2Ram objects, using an internal CLogger");
  out.Line("; BTW, KivoTiming.log - entries can be written from anywhere, using logging functions that do fprintf to a text file.");
  out.Line("");
  out.Line("; Set option_Debug_AlwaysOn to 1 to override the debug logging settings and force it on.");
  out.Line("; Set option_Debug_AlwaysOn to 0 to use the regular debug logging settings.");
  out.Line("; (This forces the creation of the KivoComm.log and DebugDevXModX_HostToRemoteXXXChannel.logs.).");
  out.Value("option_Debug_AlwaysOn", o.option_Debug_AlwaysOn);
  out.Line("");
  out.Line("; Set option_Debug_MsgHeaders to 1 to debug the message headers.");
  out.Line("; Set option_Debug_MsgHeaders to 0 to NOT debug the message headers.");
  out.Line("; (This adds entries to DebugDevXModX_HostToRemoteXXXChannel.log.)");
  out.Value("option_Debug_MsgHeaders", o.option_Debug_MsgHeaders);
  out.Line("");
  out.Line("; Set option_Debug_LogHandleInfo to 1 to log entry to Crossport functions.");
  out.Line("; Set option_Debug_LogHandleInfo to 0 to NOT log entry to Crossport functions.");
  out.Line("; (This adds entries to KivoComm.log.)");
  out.Value("option_Debug_LogHandleInfo", o.option_Debug_LogHandleInfo);
  out.Line("");
  out.Line("; Set option_Debug_WhoCalledInit to 1 to log b2drmInitRemoteAccessToDevice caller info.");
  out.Line("; Set option_Debug_WhoCalledInit to 0 to NOT log b2drmInitRemoteAccessToDevice caller info.");
  out.Line("; (This adds entries to KivoComm.log.)");
  out.Value("option_Debug_WhoCalledInit", o.option_Debug_WhoCalledInit);
  out.Line("");
  out.Line("; Set option_Debug_LogUsbIntTimeouts to 1 to log USB Wait_For_Module_Interrupt timeouts.");
  out.Line("; Set option_Debug_LogUsbIntTimeouts to 0 to NOT log USB Wait_For_Module_Interrupt timeouts.");
  out.Line("; (This adds entries to DebugDev?Mod?_HostToRemoteIntChannel.log.)");
  out.Value("option_Debug_LogUsbIntTimeouts", o.option_Debug_LogUsbIntTimeouts);
  out.Line("");
  out.Line("; Set option_Debug_RWTiming_JustRWCalls to 1 to measure and log Read & Write (FT_READ, FT_WRITE, sendto, & recvfrom) timing.");
  out.Line("; Set option_Debug_RWTiming_JustRWCalls to 0 to NOT measure and log Read & Write (FT_READ, FT_WRITE, sendto, & recvfrom) timing.");
  out.Line("; Set option_Debug_RWTiming_RWRoutines to 1 to measure and log Read & Write Routines (Read/Write Byte/Word [Buffer]) timing.");
  out.Line("; Set option_Debug_RWTiming_RWRoutines to 0 to NOT measure and log Read & Write Routines (Read/Write Byte/Word [Buffer]) timing.");
  out.Line("; (This adds an entry to KivoTiming.log optionally before and after every read or write.)");
  out.Line("; Set option_Debug_LogRWTBeforeMSg to 1 to add a log entry before every read or write.");
  out.Line("; Set option_Debug_LogRWTBeforeMSg to 0 to skip thelog entry before every read or write.");
  out.Line("; Set option_Debug_LogRWTimeThreshold_millisec to <value> to generate an entry after every read or write that exceeded the threshhold.");
  out.Line("; Set option_Debug_LogRWTimeThreshold_millisec to 0 to generate an entry after every read or write.");
  out.Value("option_Debug_RWTiming_JustRWCalls", o.option_Debug_RWTiming_JustRWCalls);
  out.Value("option_Debug_RWTiming_RWRoutines", o.option_Debug_RWTiming_RWRoutines);
  out.Value("option_Debug_LogRWTBeforeMsg", o.option_Debug_LogRWTBeforeMsg);
  out.Value("option_Debug_LogRWTimeThreshold_millisec", o.option_Debug_LogRWTimeThreshold_millisec);
  out.Line("");
  out.Line("; Set option_Debug_MeasureIntTiming to 1 to measure and log interrupt timing.");
  out.Line("; Set option_Debug_MeasureIntTiming to 0 to NOT measure and log interrupt timing.");
  out.Line("; (This adds entries to KivoTiming.log.)");
  out.Value("option_Debug_MeasureIntTiming", o.option_Debug_MeasureIntTiming);
  out.Line("");
  out.Line("; Set option_MsgHeader_VersionOverride to -1 to NOT override the MsgHeader version.");
  out.Line("; Set option_MsgHeader_VersionOverride to 0 through 7 to force the communication to use the specified MsgHeader version.");
  out.Value("option_MsgHeader_VersionOverride", o.option_MsgHeader_VersionOverride);
  out.Line("");
  out.Line("; Set option_Debug_FTInterface to 1 to debug the FTDI function calls.");
  out.Line("; Set option_Debug_FTInterface to 0 to NOT debug the FTDI function calls.");
  out.Line("; (This adds entries to User's display at the beginning and end of the run.)");
  out.Value("option_Debug_FTInterface", o.option_Debug_FTInterface);
  out.Line("");
  out.Line("; Set the USB Interrupt Notification Thread loop Timeout value.");
  out.Line("; (If set to zero, the software uses the default of INTERRUPT_TIMEOUT_100MS !!!)");
  out.Value("option_IntNotification_Timeout_Millisec", o.option_IntNotification_Timeout_Millisec);
  out.Line("");
  out.Line("; Set a USB Interrupt Notification Thread loop Sleep Override value.");
  out.Line("; (If set to zero, the software does not override the USB Interrupt Notification Thread loop delay.)");
  out.Value("option_IntNotification_SleepOverride_Millisec", o.option_IntNotification_SleepOverride_Millisec);
  out.Line("");
}

}  // namespace

int SaveIniOptions(void) {
  if (iniOptions.saveIniFile == 0) return 0;
  const std::size_t nameLength = tvr::BoundedLength(iniOptions.iniFileName, sizeof iniOptions.iniFileName);
  if (nameLength == 0 || nameLength == sizeof iniOptions.iniFileName) return 1;  // no usable file name
  std::FILE* file = std::fopen(iniOptions.iniFileName, "w");
  if (file == nullptr) return 1;
  OptionsWriter out(file);
  WriteOptions(out, static_cast<int>(nameLength));
  return out.Finish() ? 0 : 1;
}
