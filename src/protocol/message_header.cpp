// The request/reply header of a Kivo message, in memory and in its two wire layouts.
#include <array>

#include "Link2Ram.h"
#include "protocol/wire_order.h"

using tvr::protocol::LoadDwordLE;
using tvr::protocol::LoadWordLE;
using tvr::protocol::StoreDwordLE;
using tvr::protocol::StoreWordLE;

namespace tvr::protocol {
namespace {
// Keeps the offset to the low 24 bits of the version 1 dword, whose top byte holds the debug byte
// instead.
constexpr DWORD kV1OffsetMask = 0x00FFFFFF;
}  // namespace
}  // namespace tvr::protocol

using namespace tvr::protocol;

CDprMsgHeader::CDprMsgHeader() : mCmdWord(0), mNumDataElements(0), mDebugByte(0), mOffsetAddress(0) {}

// A version above 7 is refused with ekappluey and leaves the header unchanged; one above version 1
// but not above 7 is lowered to version 1. The version bits are replaced, the command bits are
// kept, and the version actually stored is returned.
int CDprMsgHeader::SetMsgHeaderVer(unsigned int version) {
  if (version > 7) return ekappluey;
  if (version > MESSAGE_HEADER_V1_VERSION) version = MESSAGE_HEADER_V1_VERSION;
  mCmdWord = static_cast<WORD>((mCmdWord & MSGCMD_COMMAND_MASK) | (version << MSGCMD_VERSION_SHIFT));
  return static_cast<int>(version);
}

// Keeps the version bits, so commands set after the version switch still export in that version's
// layout; bits of cmdWord outside the command mask are dropped.
void CDprMsgHeader::SetCmdWord(WORD cmdWord) {
  mCmdWord = static_cast<WORD>((mCmdWord & MSGCMD_VERSION_MASK) | (cmdWord & MSGCMD_COMMAND_MASK));
}

void CDprMsgHeader::SetOffsetAddress(DWORD offsetAddress) { mOffsetAddress = offsetAddress; }

void CDprMsgHeader::SetNumDataElements(WORD numDataElements) { mNumDataElements = numDataElements; }

void CDprMsgHeader::SetMsgHeaderDebug(BYTE debugByte) { mDebugByte = debugByte; }

unsigned int CDprMsgHeader::GetMsgHeaderVer() const {
  return static_cast<unsigned int>(mCmdWord & MSGCMD_VERSION_MASK) >> MSGCMD_VERSION_SHIFT;
}

// Versions other than the two known ones answer ekappluey in place of a size.
int CDprMsgHeader::GetMsgHeaderSize() const {
  switch (GetMsgHeaderVer()) {
    case MESSAGE_HEADER_V0_VERSION: return MESSAGE_HEADER_V0_SIZE;
    case MESSAGE_HEADER_V1_VERSION: return MESSAGE_HEADER_V1_SIZE;
    default: return ekappluey;
  }
}

WORD CDprMsgHeader::GetCmdWord() const { return mCmdWord; }

DWORD CDprMsgHeader::GetOffsetAddress() const { return mOffsetAddress; }

WORD CDprMsgHeader::GetNumDataElements() const { return mNumDataElements; }

BYTE CDprMsgHeader::GetMsgHeaderDebug() const { return mDebugByte; }

// Only the version bits of the first word choose the layout; an unknown version answers ekappluey
// and leaves every field as it was.
int CDprMsgHeader::ImportFromMsgHeader(const void* pWireHeader) {
  if (pWireHeader == nullptr) return ekappluey;
  const auto* wire = static_cast<const BYTE*>(pWireHeader);
  const WORD cmdWord = LoadWordLE(wire);
  switch (static_cast<unsigned int>(cmdWord & MSGCMD_VERSION_MASK) >> MSGCMD_VERSION_SHIFT) {
    case MESSAGE_HEADER_V0_VERSION:
      mCmdWord = cmdWord;
      mOffsetAddress = LoadWordLE(wire + 2);
      mNumDataElements = LoadWordLE(wire + 4);
      // Version 0 carries no debug byte, so a tag from an earlier import is not kept.
      mDebugByte = 0;
      return 0;
    case MESSAGE_HEADER_V1_VERSION: {
      // The low 24 bits are the offset and the high byte is the debug byte, which the
      // little-endian order puts in the header's last byte.
      const DWORD dbgAndOffset = LoadDwordLE(wire + 4);
      mCmdWord = cmdWord;
      mNumDataElements = LoadWordLE(wire + 2);
      mOffsetAddress = dbgAndOffset & kV1OffsetMask;
      mDebugByte = static_cast<BYTE>(dbgAndOffset >> 24);
      return 0;
    }
    default:
      return ekappluey;
  }
}

void CDprMsgHeader::ExportToMsgHeader(void* pWireHeader) const {
  if (pWireHeader == nullptr) return;
  auto* wire = static_cast<BYTE*>(pWireHeader);
  switch (GetMsgHeaderVer()) {
    case MESSAGE_HEADER_V0_VERSION:
      StoreWordLE(wire, mCmdWord);
      // The version 0 offset is 16 bits wide, so the upper bits of a larger offset are lost on
      // export.
      StoreWordLE(wire + 2, static_cast<WORD>(mOffsetAddress));
      StoreWordLE(wire + 4, mNumDataElements);
      break;
    case MESSAGE_HEADER_V1_VERSION:
      StoreWordLE(wire, mCmdWord);
      StoreWordLE(wire + 2, mNumDataElements);
      StoreDwordLE(wire + 4, (mOffsetAddress & kV1OffsetMask) | (static_cast<DWORD>(mDebugByte) << 24));
      break;
    // An unknown version writes nothing and leaves the buffer as it was.
    default:
      break;
  }
}

void CDprMsgHeader::GetMsgHeaderString(char* pOutText) const {
  if (pOutText == nullptr) return;
  // Sized for the longer version 1 header, so either layout fits before it is rendered as text.
  std::array<BYTE, MESSAGE_HEADER_V1_SIZE> wire{};
  switch (GetMsgHeaderVer()) {
    case MESSAGE_HEADER_V0_VERSION:
    case MESSAGE_HEADER_V1_VERSION:
      ExportToMsgHeader(wire.data());
      // Room for the longest (version 1) text, 20 characters, and its terminator.
      HeaderString(wire.data(), pOutText, 21);
      break;
    default:
      break;  // the text is left as it was
  }
}
