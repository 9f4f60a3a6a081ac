// Register reads and writes on any module of the connected unit, each one engine transaction. A failed
// read leaves the caller's output as it was.
#include <vector>

#include "kivo/kivo_internal.h"

using tvr::kivo::DebugLine;
using tvr::kivo::ValidModule;

namespace tvr::kivo {
namespace {

// eDeviceNotConnected without a connection; eFT_INVALID_ARGS for a module the unit does not have or a
// missing buffer; 0 when the request may go out.
int Refusal(const CKIVOInterface& object, int moduleNum, const void* pData) {
  // The connection is checked before the arguments, so a disconnected object reports
  // eDeviceNotConnected even for an unknown module or a null buffer.
  if (!object.mConnected || object.mpHostToDeviceRawMemory == nullptr) return eDeviceNotConnected;
  if (!ValidModule(moduleNum) || pData == nullptr) return eFT_INVALID_ARGS;
  return 0;
}

// The int module number is narrowed to WORD only after Refusal has accepted it through
// ValidModule.
WORD Module(int moduleNum) { return static_cast<WORD>(moduleNum); }

// The single-register reads and writes differ only in their width: BYTE or WORD.
template <typename T>
constexpr const char* kWidthName = sizeof(T) == sizeof(WORD) ? "WORD" : "BYTE";

// The ChannelUse is entered before Refusal looks at the connection, so the check and the read
// happen under the same use, and a disconnect on another thread waits for the read to end.
template <typename T>
int Peek(CKIVOInterface& object, const char* routine, int moduleNum, WORD offset, T* pData) {
  const tvr::kivo::ChannelUse use(object);
  if (!use.Entered()) return eDeviceNotConnected;
  if (const int refused = Refusal(object, moduleNum, pData)) return refused;
  CLink2Ram& channel = *object.mpHostToDeviceRawMemory;
  T value;
  // if constexpr picks the register width at compile time: ReadWordFromDpr for a WORD-sized T,
  // ReadByteFromDpr otherwise.
  if constexpr (sizeof(T) == sizeof(WORD)) {
    value = channel.ReadWordFromDpr(Module(moduleNum), offset);
  } else {
    value = channel.ReadByteFromDpr(Module(moduleNum), offset);
  }
  // The read returns only the value, so success is judged by the channel's GetLastError taken
  // straight after it.
  const int status = channel.GetLastError();
  if (status == 0) *pData = value;
  if (status == 0)
    DebugLine(object, "[%s] Info: Read %s from [module %d, offset 0x%x] = 0x%x", routine, kWidthName<T>, moduleNum,
              offset, value);
  else
    DebugLine(object, "[%s] Error: Failed to read %s from [module %d, offset 0x%x] = 0x%x", routine, kWidthName<T>,
              moduleNum, offset, value);
  return status;
}

template <typename T>
int Poke(CKIVOInterface& object, const char* routine, int moduleNum, WORD offset, T data) {
  const tvr::kivo::ChannelUse use(object);
  if (!use.Entered()) return eDeviceNotConnected;
  // The address of the local copy is never null, so for a poke Refusal checks only the connection
  // and the module.
  if (const int refused = Refusal(object, moduleNum, &data)) return refused;
  CLink2Ram& channel = *object.mpHostToDeviceRawMemory;
  if constexpr (sizeof(T) == sizeof(WORD)) {
    channel.WriteWordToDpr(Module(moduleNum), offset, data);
  } else {
    channel.WriteByteToDpr(Module(moduleNum), offset, data);
  }
  // As with a read, the outcome comes from GetLastError, not from the write call.
  const int status = channel.GetLastError();
  if (status == 0)
    DebugLine(object, "[%s] Info: Wrote %s to [module %d, offset 0x%x] = 0x%x", routine, kWidthName<T>, moduleNum,
              offset, data);
  else
    DebugLine(object, "[%s] Error: Failed to write %s to [module %d, offset 0x%x] = 0x%x", routine, kWidthName<T>,
              moduleNum, offset, data);
  return status;
}

}  // namespace
}  // namespace tvr::kivo

using namespace tvr::kivo;

// The routine name becomes the log prefix, e.g. "[PeekWORD_Kivo] Info: Read WORD from [module 4,
// offset 0x1ce] = 0x9f".
int CKIVOInterface::PeekWORD_Kivo(int moduleNum, WORD offset, WORD* pData) {
  return Peek(*this, "PeekWORD_Kivo", moduleNum, offset, pData);
}

int CKIVOInterface::PokeWORD_Kivo(int moduleNum, WORD offset, WORD data) {
  return Poke(*this, "PokeWORD_Kivo", moduleNum, offset, data);
}

int CKIVOInterface::PeekBYTE_Kivo(int moduleNum, WORD offset, BYTE* pData) {
  return Peek(*this, "PeekBYTE_Kivo", moduleNum, offset, pData);
}

int CKIVOInterface::PokeBYTE_Kivo(int moduleNum, WORD offset, BYTE data) {
  return Poke(*this, "PokeBYTE_Kivo", moduleNum, offset, data);
}

// size counts WORDs, not bytes; the caller's buffer must hold that many.
int CKIVOInterface::PeekWORDBuffer_Kivo(int moduleNum, WORD size, WORD offset, WORD* pData) {
  const tvr::kivo::ChannelUse use(*this);
  if (!use.Entered()) return eDeviceNotConnected;
  if (const int refused = Refusal(*this, moduleNum, pData)) return refused;
  // Read into a buffer of our own first, so that a failed read leaves the caller's words as they were.
  std::vector<WORD> words(size);
  mpHostToDeviceRawMemory->ReadWordBufferFromDpr(Module(moduleNum), offset, words.data(), size, 0);
  const int status = mpHostToDeviceRawMemory->GetLastError();
  if (status == 0) {
    // The caller's words are filled only here, after the whole buffer has been read without error.
    for (unsigned i = 0; i < size; ++i) pData[i] = words[i];
    DebugLine(*this, "[PeekWORDBuffer_Kivo] Info: Read WORD buffer from [module %d, beginning at offset 0x%x]",
              moduleNum, offset);
  } else {
    DebugLine(*this, "[PeekWORDBuffer_Kivo] Error: Failed to read WORD buffer from [module %d, beginning at offset 0x%x]",
              moduleNum, offset);
  }
  return status;
}

// Unlike the buffered read, this writes straight from the caller's words, since a write does not
// change them.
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
