// Register reads and writes on any module of the connected unit, each one engine transaction. A failed
// read leaves the caller's output as it was.
#include <vector>

#include "kivo/kivo_internal.h"

using tvr::kivo::DebugLine;
using tvr::kivo::ValidModule;

namespace {

// eDeviceNotConnected without a connection; eFT_INVALID_ARGS for a module the unit does not have or a
// missing buffer; 0 when the request may go out.
int Refusal(const CKIVOInterface& object, int moduleNum, const void* pData) {
  if (!object.mConnected || object.mpHostToDeviceRawMemory == nullptr) return eDeviceNotConnected;
  if (!ValidModule(moduleNum) || pData == nullptr) return eFT_INVALID_ARGS;
  return 0;
}

WORD Module(int moduleNum) { return static_cast<WORD>(moduleNum); }

}  // namespace

int CKIVOInterface::PeekWORD_Kivo(int moduleNum, WORD offset, WORD* pData) {
  const tvr::kivo::ChannelUse use(*this);
  if (!use.Entered()) return eDeviceNotConnected;
  if (const int refused = Refusal(*this, moduleNum, pData)) return refused;
  const WORD value = mpHostToDeviceRawMemory->ReadWordFromDpr(Module(moduleNum), offset);
  const int status = mpHostToDeviceRawMemory->GetLastError();
  if (status == 0) *pData = value;
  if (status == 0)
    DebugLine(*this, "[PeekWORD_Kivo] Info: Read WORD from [module %d, offset 0x%x] = 0x%x", moduleNum, offset, value);
  else
    DebugLine(*this, "[PeekWORD_Kivo] Error: Failed to read WORD from [module %d, offset 0x%x] = 0x%x", moduleNum,
              offset, value);
  return status;
}

int CKIVOInterface::PokeWORD_Kivo(int moduleNum, WORD offset, WORD data) {
  const tvr::kivo::ChannelUse use(*this);
  if (!use.Entered()) return eDeviceNotConnected;
  if (const int refused = Refusal(*this, moduleNum, &data)) return refused;
  mpHostToDeviceRawMemory->WriteWordToDpr(Module(moduleNum), offset, data);
  const int status = mpHostToDeviceRawMemory->GetLastError();
  if (status == 0)
    DebugLine(*this, "[PokeWORD_Kivo] Info: Wrote WORD to [module %d, offset 0x%x] = 0x%x", moduleNum, offset, data);
  else
    DebugLine(*this, "[PokeWORD_Kivo] Error: Failed to write WORD to [module %d, offset 0x%x] = 0x%x", moduleNum,
              offset, data);
  return status;
}

int CKIVOInterface::PeekBYTE_Kivo(int moduleNum, WORD offset, BYTE* pData) {
  const tvr::kivo::ChannelUse use(*this);
  if (!use.Entered()) return eDeviceNotConnected;
  if (const int refused = Refusal(*this, moduleNum, pData)) return refused;
  const BYTE value = mpHostToDeviceRawMemory->ReadByteFromDpr(Module(moduleNum), offset);
  const int status = mpHostToDeviceRawMemory->GetLastError();
  if (status == 0) *pData = value;
  if (status == 0)
    DebugLine(*this, "[PeekBYTE_Kivo] Info: Read BYTE from [module %d, offset 0x%x] = 0x%x", moduleNum, offset, value);
  else
    DebugLine(*this, "[PeekBYTE_Kivo] Error: Failed to read BYTE from [module %d, offset 0x%x] = 0x%x", moduleNum,
              offset, value);
  return status;
}

int CKIVOInterface::PokeBYTE_Kivo(int moduleNum, WORD offset, BYTE data) {
  const tvr::kivo::ChannelUse use(*this);
  if (!use.Entered()) return eDeviceNotConnected;
  if (const int refused = Refusal(*this, moduleNum, &data)) return refused;
  mpHostToDeviceRawMemory->WriteByteToDpr(Module(moduleNum), offset, data);
  const int status = mpHostToDeviceRawMemory->GetLastError();
  if (status == 0)
    DebugLine(*this, "[PokeBYTE_Kivo] Info: Wrote BYTE to [module %d, offset 0x%x] = 0x%x", moduleNum, offset, data);
  else
    DebugLine(*this, "[PokeBYTE_Kivo] Error: Failed to write BYTE to [module %d, offset 0x%x] = 0x%x", moduleNum,
              offset, data);
  return status;
}

int CKIVOInterface::PeekWORDBuffer_Kivo(int moduleNum, WORD size, WORD offset, WORD* pData) {
  const tvr::kivo::ChannelUse use(*this);
  if (!use.Entered()) return eDeviceNotConnected;
  if (const int refused = Refusal(*this, moduleNum, pData)) return refused;
  // Read into a buffer of our own first, so that a failed read leaves the caller's words as they were.
  std::vector<WORD> words(size);
  mpHostToDeviceRawMemory->ReadWordBufferFromDpr(Module(moduleNum), offset, words.data(), size, 0);
  const int status = mpHostToDeviceRawMemory->GetLastError();
  if (status == 0) {
    for (unsigned i = 0; i < size; ++i) pData[i] = words[i];
    DebugLine(*this, "[PeekWORDBuffer_Kivo] Info: Read WORD buffer from [module %d, beginning at offset 0x%x]",
              moduleNum, offset);
  } else {
    DebugLine(*this, "[PeekWORDBuffer_Kivo] Error: Failed to read WORD buffer from [module %d, beginning at offset 0x%x]",
              moduleNum, offset);
  }
  return status;
}

int CKIVOInterface::PokeWORDBuffer_Kivo(int moduleNum, WORD size, WORD offset, WORD* pData) {
  const tvr::kivo::ChannelUse use(*this);
  if (!use.Entered()) return eDeviceNotConnected;
  if (const int refused = Refusal(*this, moduleNum, pData)) return refused;
  mpHostToDeviceRawMemory->WriteWordBufferToDpr(Module(moduleNum), offset, pData, size);
  const int status = mpHostToDeviceRawMemory->GetLastError();
  if (status == 0)
    DebugLine(*this, "[PokeWORDBuffer_Kivo] Info: Wrote WORD buffer to [module %d, offset 0x%x]", moduleNum, offset);
  else
    DebugLine(*this, "[PokeWORDBuffer_Kivo] Error: Failed to write WORD buffer to [module %d, offset 0x%x]", moduleNum,
              offset);
  return status;
}
