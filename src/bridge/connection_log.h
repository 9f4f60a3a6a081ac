#pragma once
// The communication log's lines about binding and releasing handles. Callers test LoggingActive first;
// every number in these lines is decimal.
#include <array>

#include "TvrKivoMs.h"
#include "transport/channel_factory.h"

namespace tvr::bridge {

// A status's message as a channel reports it (room for 255 characters).
using ErrorText = std::array<char, 256>;
ErrorText ErrorTextOf(int status);

using tvr::transport::ChannelRole;

void LogPlusInfo(const char* callerText);
void LogUsbChannelFailure(ChannelRole role, const char* vendorIdText, const char* productIdText, WORD device,
                          WORD module, int error);
// The USB layer's own explanation, written after the USB data-channel failure line without a prefix.
void LogAdditionalErrorInfo(const char* info);
// Followed by the firewall reminder: without a prefix after a data channel, with one after an interrupt
// channel.
void LogNetChannelFailure(ChannelRole role, const char* ipAddress, WORD port, WORD device, WORD module, int error);
void LogConnectSuccess(WORD device, WORD module);
void LogReleaseMismatch(WORD device, WORD module);
void LogConnectionDeleted(WORD device);
void LogReleaseSuccess(WORD device, WORD module);

enum class OneCall { kRead, kWrite };
void LogOneCallFailure(OneCall call, int device, int status);
void LogOneCallConnected(OneCall call, int device);
void LogRegistryRemote(WORD device, bool remote);

}  // namespace tvr::bridge
