// The shared library's exported surface: every procedural name loads with dlsym under its plain name,
// and nothing else leaves the library but the members of the exported classes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/exported_symbols.h"
#include "support/sanitized_build.h"

namespace build = tvr::test::build;

namespace {

// Every procedural name the library exports, by area; a name added to the library is added here.
const std::vector<std::string> kProceduralNames = {
    // Status codes
    "Print_Error_KIVO", "Get_Error_String_KIVO",
    // Timing and the timestamped log
    "QueryPerformanceFrequency", "QueryPerformanceCounter", "InitProfiler", "GenDateTimeString",
    "GetRunningNDeltaTime", "GenRunningNDeltaString", "TimeStampFPrint", "TimeStampErrorFPrint",
    "JustFPrint", "CloseTimeStampLog", "StartWinTimer", "GetElapsedWinTime_MicroSec", "InitDebugTimer",
    "SnapshotDebugTimer", "TotalMillisecDebugTimer", "PrintStepsDebugTimer",
    // Configuration: options record, device registry, INI engine
    "iniOptions", "InitOptions", "LoadIniOptions", "SaveIniOptions", "GetRegVal_SZ", "GetRegVal_DWORD",
    "IsRemoteDevice", "GetConnectionType", "GetDeviceTypeReg", "GetNetInfo", "GetUsbInfo", "IsDebugDeviceEnabled",
    "IsDebugModuleEnabled", "GetSharedUsbInfo", "SetSharedUsbInfo", "SetRegVal_SZ", "SetRegVal_DWORD",
    "OpenIniFile", "CloseIniFile", "ini_open", "ini_close", "ini_flush", "ini_locateHeading", "ini_locateKey",
    "ini_currentHeading", "ini_currentKey", "ini_dataLength", "ini_readString", "ini_readInt", "ini_readLong",
    "ini_readDouble", "ini_readBool", "ini_writeString", "ini_writeInt", "ini_writeLong", "ini_writeDouble",
    "ini_writeBool", "ini_deleteKey", "ini_deleteHeading", "ini_delete", "ini_append", "ini_listDelims",
    "ini_listLength", "ini_listIndex",
    // Message header text helpers
    "HexByteString", "HexWordString", "HeaderString",
    // Bridge: device table and memory access
    "remoteDevices", "b2drmSetBaseAddress", "shortptr2ptr", "charptr2ptr", "b2drmReadByteFromDpr",
    "b2drmReadWordFromDpr", "b2drmReadDWordFromDpr", "b2drmWriteByteToDpr", "b2drmWriteWordToDpr",
    "b2drmWriteDWordToDpr", "b2drmReadWordBufferFromDpr", "b2drmReadWordBufferFromDpr_AndClearEOMStatus",
    "b2drmWriteWordBufferToDpr", "b2drmReadByteBufferFromDpr", "b2drmWriteByteBufferToDpr",
    "b2drmIsCmdClearEOMStatusSupported",
    // Bridge: connection lifecycle
    "b2drmIsRemoteDevice", "b2drmDeviceIsRemote", "b2drmIsRemoteAccessFlag", "b2drmIsUSB", "b2drmStartLocalAccessToVk",
    "b2drmIsRemoteDeviceReachable", "b2drmInitRemoteAccessToDevice", "b2drmInitRemoteAccessToDevicePlus",
    "b2drmInitNonRemoteAccessToDevice", "b2drmReleaseRemoteAccessToDevice", "b2drmOpenKivoDevice",
    "b2drmReleaseKivoDevice", "b2drmReadWordBufferFromKivoDevice", "b2drmWriteWordBufferToKivoDevice",
    "b2drmOpenReadWORDClose", "b2drmOpenWriteWORDClose",
    // Bridge: communication log
    "b2drmStartDebug", "b2drmStopDebug", "Log_HnI_Info", "b2drmLog_AddLogEntry",
    // This library's own extension: the last status of a handle's data channel
    "b2drmGetDataChannelStatus",
    // Bridge: interrupts
    "b2drmWaitForModuleInterrupt", "b2drmGetModuleInterruptCount", "b2drmWait_For_Multiple_Interrupts_Vk",
    "InterruptNotificationThread", "Run_Tvr_Wait_For_Multiple_InterruptsThread",
    // USB device layer
    "Init_Error_Text", "DisplayDevInfo", "IsMoreThanOneUsbKivoDevicePresent", "IsExactlyOneUsbVkDevicePresent",
    "IsExactlyOneUsbQyrDevicePresent", "IsExactlyOneUsbFeboDevicePresent", "GetDevSerNums", "IsUsbVkDevicePresent",
    "Init_UsbVk", "Release_UsbVk", "SetRWTimeouts_UsbVk", "Write_BUF_SIZE_UsbVk", "Read_BUF_SIZE_UsbVk",
};

const std::vector<std::string> kExportedClasses = {"CLogger", "CCriticalSectionSynchronization",
                                                   "CDprMsgHeader", "CLink2Ram", "CUdpLink2Ram",
                                                   "CUsbLink2Ram", "CKIVOInterface", "t_KivoDataInfo"};

struct LibraryHandle {
  void* handle = dlopen(build::kSharedLibrary, RTLD_NOW | RTLD_LOCAL);
  ~LibraryHandle() {
    if (handle) dlclose(handle);
  }
};

TEST(SharedLibrary, LoadsWithAllSymbolsResolvedAndExportsEveryProceduralName) {
  LibraryHandle library;
  ASSERT_NE(library.handle, nullptr) << dlerror();
  for (const auto& name : kProceduralNames) EXPECT_NE(dlsym(library.handle, name.c_str()), nullptr) << name;
}

TEST(SharedLibrary, ExportsNothingButTheFixedSurface) {
  const std::set<std::string> procedural(kProceduralNames.begin(), kProceduralNames.end());
  const auto symbols = tvr::test::DefinedDynamicSymbols(build::kSharedLibrary);
  ASSERT_FALSE(symbols.empty());
  for (const auto& symbol : symbols) {
    if (procedural.count(symbol) || symbol == "_init" || symbol == "_fini") continue;
    // The address sanitizer's one-definition-rule markers of exported variables.
    if (symbol.rfind("__odr_asan", 0) == 0) continue;
    const std::string readable = tvr::test::Demangle(symbol);
    if (TVR_SANITIZED_BUILD && tvr::test::IsSanitizerArtifact(symbol, readable)) continue;
    bool member = false;
    for (const auto& cls : kExportedClasses) {
      member = member || readable.rfind(cls + "::", 0) == 0 || readable == "typeinfo for " + cls ||
               readable == "typeinfo name for " + cls || readable == "vtable for " + cls;
    }
    const bool standard = tvr::test::IsStandardLibraryCopy(symbol, readable);
    EXPECT_TRUE(member || standard) << "unexpected export: " << readable;
    EXPECT_EQ(readable.find("tvr::"), std::string::npos) << readable;
  }
}

}  // namespace
