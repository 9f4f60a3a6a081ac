// Lines of the connection lifecycle in the communication log.
#include "bridge/connection_log.h"

#include "bridge/communication_log.h"

namespace tvr::bridge {
namespace {

// Written after every network channel failure line.
constexpr char kFirewallReminder[] = "b2drm: MAKE SURE YOUR FIREWALL IS OFF !!!!!";

// Any call other than kRead is named as the write call.
const char* OneCallName(OneCall call) {
  return call == OneCall::kRead ? "b2drmOpenReadWORDClose" : "b2drmOpenWriteWORDClose";
}

// "] on deviceNum [d] and to moduleNum [m] because: errorNum=e text", the common tail of the failure lines.
void FailureTail(std::ostream& out, WORD device, WORD module, int error) {
  // Ends the line; the error is written as its number, then the channel's text for it. Example:
  // device 3, module 1 gives "] on deviceNum [3] and to moduleNum [1] because: errorNum=" and then
  // the number and text.
  out << "] on deviceNum [" << device << "] and to moduleNum [" << module << "] because: errorNum=" << error << " "
      << ErrorTextOf(error).data() << std::endl;
}

}  // namespace

ErrorText ErrorTextOf(int status) {
  // The array starts zeroed, so it reads as an empty string if nothing is written into it; 255 is
  // the limit handed over for a 256-byte array.
  ErrorText text{};
  Get_Error_String_KIVO(status, 255, text.data());
  return text;
}

void LogPlusInfo(const char* callerText) {
  LogLine line;
  if (!line) return;
  // A null caller text is written as empty after the fixed label.
  line.WithPrefix() << std::dec << "b2drm: b2drmInitRemoteAccessToDevicePlus Info: " << Text(callerText) << std::endl;
}

void LogUsbChannelFailure(ChannelRole role, const char* vendorIdText, const char* productIdText, WORD device,
                          WORD module, int error) {
  LogLine line;
  if (!line) return;
  std::ostream& out = line.WithPrefix() << std::dec;
  // The role picks the data or interrupt wording; FailureTail then finishes the same line.
  out << (role == ChannelRole::kData
              ? "b2drm: b2drmInitRemoteAccessToDevice Failed to initialize USB Data-Channel connection [VID="
              : "b2drm: b2drmInitRemoteAccessToDevice Failed to initialize USB Interrupt-Channel connection [VID=")
      << Text(vendorIdText) << ", PID=" << Text(productIdText);
  FailureTail(out, device, module, error);
}

void LogAdditionalErrorInfo(const char* info) {
  LogLine line;
  if (!line) return;
  // stream() writes with no prefix, so this line follows the failure line as a bare continuation.
  line.stream() << "b2drm: b2drmInitRemoteAccessToDevice Additional error info: " << Text(info) << std::endl;
}

void LogNetChannelFailure(ChannelRole role, const char* ipAddress, WORD port, WORD device, WORD module, int error) {
  LogLine line;
  if (!line) return;
  std::ostream& out = line.WithPrefix() << std::dec;
  out << (role == ChannelRole::kData
              ? "b2drm: b2drmInitRemoteAccessToDevice Failed to initialize NET Data-Channel connection [IP="
              : "b2drm: b2drmInitRemoteAccessToDevice Failed to initialize NET Interrupt-Channel connection [IP=")
      << Text(ipAddress) << ", UDP Port=" << port;
  FailureTail(out, device, module, error);
  // WithPrefix is called only for the prefix it writes; after a data channel the reminder goes
  // straight to stream() with none.
  if (role == ChannelRole::kInterrupt) line.WithPrefix();
  line.stream() << kFirewallReminder << std::endl;
}

void LogConnectSuccess(WORD device, WORD module) {
  LogLine line;
  if (!line) return;
  line.WithPrefix() << std::dec << "b2drm: b2drmInitRemoteAccessToDevice succeeded to deviceNum [" << device
                    << "] and to moduleNum [" << module << "]" << std::endl;
}

void LogReleaseMismatch(WORD device, WORD module) {
  LogLine line;
  if (!line) return;
  // Written when a handle's entry does not hold the given device and module numbers; the text
  // records that nothing was released.
  line.WithPrefix() << std::dec
                    << "b2drm: b2drmReleaseRemoteAccessToDevice ERROR:  remoteModuleHandle did not match deviceNum ["
                    << device << "] and to moduleNum [" << module << "]. No release was done " << std::endl;
}

void LogConnectionDeleted(WORD device) {
  LogLine line;
  if (!line) return;
  line.WithPrefix() << std::dec << "b2drm: b2drm Release RemoteAccessToDevice deleted the connection to deviceNum ["
                    << device << "]" << std::endl;
}

void LogReleaseSuccess(WORD device, WORD module) {
  LogLine line;
  if (!line) return;
  line.WithPrefix() << std::dec << "b2drm: b2drm Release RemoteAccessToDevice succeeded to deviceNum [" << device
                    << "] and to moduleNum [" << module << "]" << std::endl;
}

void LogOneCallFailure(OneCall call, int device, int status) {
  LogLine line;
  if (!line) return;
  // Only the status's text is written, not its number; for kRead and device 5 the line begins
  // "[b2drmOpenReadWORDClose] Error connecting to Kivo device 5: ".
  line.WithPrefix() << std::dec << "[" << OneCallName(call) << "] Error connecting to Kivo device " << device << ": "
                    << ErrorTextOf(status).data() << std::endl;
}

void LogOneCallConnected(OneCall call, int device) {
  LogLine line;
  if (!line) return;
  line.WithPrefix() << std::dec << "[" << OneCallName(call) << "] Successfully connected to Kivo device " << device
                    << std::endl;
}

void LogRegistryRemote(WORD device, bool remote) {
  LogLine line;
  if (!line) return;
  // The remote flag picks the REMOTE or NOT REMOTE wording; the device number is written in
  // decimal.
  line.WithPrefix() << std::dec << "b2drmDeviceIsRemote: device # [" << device
                    << (remote ? "] in the registry is defined as REMOTE device (KIVO device)"
                               : "] in the registry is NOT defined as REMOTE device. Maybe it is LOCAL device")
                    << std::endl;
}

}  // namespace tvr::bridge
