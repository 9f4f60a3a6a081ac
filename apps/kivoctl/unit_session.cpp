/*
 * Module n of the device is bound to handle firstHandle_ + n on first use, and bound_ records
 * which were, so the destructor releases only those. Every access goes through HandleOf, which
 * binds when needed, makes the bridge call, and then asks Check for the status the handle's
 * raw-memory channel was left with. Writes also end with the one-byte read of ConfirmWrites.
 */
#include "unit_session.h"

#include <string>

#include "Link2Ram.h"
#include "TvrKivoMs.h"
#include "status_text.h"

namespace kivoctl {
namespace {

std::string Where(std::uint16_t device, unsigned module) {
  return "device " + std::to_string(device) + " module " + std::to_string(module);
}

}  // namespace

UnitSession::~UnitSession() {
  // With the default first handle 200, module 4 is released on handle 204.
  for (unsigned module = 0; module < kModuleCount; ++module) {
    if (bound_[module]) {
      b2drmReleaseRemoteAccessToDevice(device_, static_cast<WORD>(module), firstHandle_ + static_cast<int>(module));
    }
  }
}

void UnitSession::Bind(unsigned module) {
  // Checked before any bridge call, because module 8 would reach handle 208, past this session's
  // eight.
  if (module >= kModuleCount) throw UsageError("modules are numbered 0 to 7");
  // Repeats cost nothing, so HandleOf can call Bind on every access.
  if (bound_[module]) return;
  const int handle = firstHandle_ + static_cast<int>(module);
  const int status = b2drmInitRemoteAccessToDevice(device_, static_cast<WORD>(module), handle);
  if (status != 0) {
    // A failed connect may leave the entry half set; the release puts it back to its defaults.
    b2drmReleaseRemoteAccessToDevice(device_, static_cast<WORD>(module), handle);
    throw OperationFailure(status, "cannot connect to " + Where(device_, module));
  }
  b2drmSetBaseAddress(0, handle);  // addresses are then plain byte offsets
  // Set only after a good connect, so the destructor never releases a handle that the failed path
  // above has already released.
  bound_[module] = true;
}

int UnitSession::HandleOf(unsigned module) {
  Bind(module);
  return firstHandle_ + static_cast<int>(module);
}

void UnitSession::Check(unsigned module, const char* what) {
  const CLink2Ram* channel = remoteDevices[HandleOf(module)].pHostToDeviceRawMemory;
  // A handle whose channel is missing counts as not connected, so the access fails instead of
  // returning zeros.
  const int status = channel != nullptr ? channel->GetLastError() : eDeviceNotConnected;
  if (status != 0) throw OperationFailure(status, std::string(what) + " " + Where(device_, module) + " failed");
}

void UnitSession::ReadBytes(unsigned module, std::uint16_t offset, std::span<std::uint8_t> out) {
  const int handle = HandleOf(module);
  b2drmReadByteBufferFromDpr(offset, out.data(), static_cast<unsigned>(out.size()), "kivoctl", handle);
  Check(module, "reading");
}

void UnitSession::ReadWords(unsigned module, std::uint16_t offset, std::span<std::uint16_t> out) {
  const int handle = HandleOf(module);
  b2drmReadWordBufferFromDpr(offset, out.data(), static_cast<unsigned>(out.size()), "kivoctl", handle);
  Check(module, "reading");
}

void UnitSession::WriteBytes(unsigned module, std::uint16_t offset, std::span<const std::uint8_t> bytes) {
  const int handle = HandleOf(module);
  b2drmWriteByteBufferToDpr(offset, bytes.data(), static_cast<unsigned>(bytes.size()), "kivoctl", handle);
  Check(module, "writing");
  // Runs after Check, so a failed write reports as writing rather than as confirming.
  ConfirmWrites(module);
}

void UnitSession::WriteWords(unsigned module, std::uint16_t offset, std::span<const std::uint16_t> words) {
  const int handle = HandleOf(module);
  b2drmWriteWordBufferToDpr(offset, words.data(), static_cast<unsigned>(words.size()), "kivoctl", handle);
  Check(module, "writing");
  ConfirmWrites(module);
}

void UnitSession::ConfirmWrites(unsigned module) {
  // The unit does not answer writes. A read after them comes back only once the unit has taken every
  // datagram sent before it, and tells that the unit is still there; byte 0 is what the library's own
  // write throttle reads.
  std::uint8_t byte = 0;
  b2drmReadByteBufferFromDpr(0, &byte, 1, "kivoctl", HandleOf(module));
  Check(module, "confirming the writes to");
}

unsigned UnitSession::HeaderVersion(unsigned module) {
  const CLink2Ram* channel = remoteDevices[HandleOf(module)].pHostToDeviceRawMemory;
  // Answers 0 when the handle has no channel.
  return channel != nullptr ? channel->GetMsgHeaderVersion() : 0;
}

int UnitSession::WaitForInterrupt(unsigned module, std::uint32_t timeoutMs) {
  // Returns the status unchanged and throws nothing, so the caller decides whether a time-out is
  // an error.
  return b2drmWaitForModuleInterrupt(HandleOf(module), timeoutMs);
}

std::uint32_t UnitSession::InterruptCount(unsigned module) {
  DWORD count = 0;
  const int status = b2drmGetModuleInterruptCount(HandleOf(module), &count);
  if (status != 0) throw OperationFailure(status, "cannot read the interrupt count of " + Where(device_, module));
  return count;
}

}  // namespace kivoctl
