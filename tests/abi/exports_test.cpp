// The shared library's exported surface: every procedural name loads with dlsym under its plain name,
// and nothing else leaves the library but the members of the exported classes.
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/child_process.h"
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

std::string Demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

std::vector<std::string> DefinedDynamicSymbols() {
  std::vector<std::string> names;
  std::istringstream lines(tvr::test::RunProgram({"nm", "-D", "--defined-only", build::kSharedLibrary}).output);
  for (std::string text; std::getline(lines, text);) {
    const auto last = text.find_last_of(' ');
    std::string name = text.substr(last + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    names.push_back(name);
  }
  return names;
}

TEST(SharedLibrary, LoadsWithAllSymbolsResolvedAndExportsEveryProceduralName) {
  LibraryHandle library;
  ASSERT_NE(library.handle, nullptr) << dlerror();
  for (const auto& name : kProceduralNames) EXPECT_NE(dlsym(library.handle, name.c_str()), nullptr) << name;
}

// What clang's instrumentation exports: the bounds of the coverage counters (the fuzz targets' feedback)
// and the type information of function types that its undefined-behaviour checks compare calls with.
bool IsSanitizerArtifact(const std::string& symbol, const std::string& readable) {
  const bool coverage = symbol.starts_with("__start___sancov") || symbol.starts_with("__stop___sancov");
  const bool functionType = (readable.starts_with("typeinfo for ") || readable.starts_with("typeinfo name for ")) &&
                            readable.ends_with(")");
  return coverage || functionType;
}

TEST(SharedLibrary, ExportsNothingButTheFixedSurface) {
  const std::set<std::string> procedural(kProceduralNames.begin(), kProceduralNames.end());
  const auto symbols = DefinedDynamicSymbols();
  ASSERT_FALSE(symbols.empty());
  for (const auto& symbol : symbols) {
    if (procedural.count(symbol) || symbol == "_init" || symbol == "_fini") continue;
    // The address sanitizer's one-definition-rule markers of exported variables.
    if (symbol.rfind("__odr_asan", 0) == 0) continue;
    const std::string readable = Demangle(symbol);
    if (TVR_SANITIZED_BUILD && IsSanitizerArtifact(symbol, readable)) continue;
    bool member = false;
    for (const auto& cls : kExportedClasses) {
      member = member || readable.rfind(cls + "::", 0) == 0 || readable == "typeinfo for " + cls ||
               readable == "typeinfo name for " + cls || readable == "vtable for " + cls;
    }
    // Instantiations of standard templates that the exported classes use carry the standard library's
    // default visibility; they are vague-linkage copies, not our internals.
    // Their type information, vtables and function-local statics (shared_ptr's control blocks) count as well.
    const bool standard = symbol.rfind("_ZNSt", 0) == 0 || symbol.rfind("_ZNKSt", 0) == 0 ||
                          symbol.rfind("_ZSt", 0) == 0 || symbol.rfind("_ZZNSt", 0) == 0 ||
                          readable.rfind("typeinfo for std::", 0) == 0 ||
                          readable.rfind("typeinfo name for std::", 0) == 0 ||
                          readable.rfind("vtable for std::", 0) == 0;
    EXPECT_TRUE(member || standard) << "unexpected export: " << readable;
    EXPECT_EQ(readable.find("tvr::"), std::string::npos) << readable;
  }
}

}  // namespace
