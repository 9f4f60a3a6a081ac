// One-shot board queries and commands on module 4. Each call decides afresh whether the device is a
// Kivo unit (one bridge call that binds, transfers one word and releases) or a board in the host's bus
// (open, map bank 4, access, close).
#include "board/board_remote.h"
#include "board/local_register_session.h"
#include "board/register_offsets.h"
#include "tvr7100.h"

namespace {

using tvr::board::kSignatureOffset;
using tvr::board::kSoftwareResetOffset;
using tvr::board::kModuleInfoOffset;
using tvr::board::kFpgaRevisionOffset;
using tvr::board::kBoardTypeOffset;

constexpr WORD kFamilyMask = 0xFF00;
constexpr WORD kModuleTypeMask = 0x1F;

// Module types 0x1A and 0x1C share their code with a variant that identifies itself in module 0's
// memory: the word 0x8023 at byte 0x8E of bank 0 makes it type 0x1B.
constexpr WORD kVariantModuleTypeA = 0x1A;
constexpr WORD kVariantModuleTypeC = 0x1C;
constexpr WORD kVariantModuleType = 0x1B;
constexpr uint64_t kVariantIdOffset = 0x8E;
constexpr WORD kVariantId = 0x8023;

int OneShotHandle(WORD device) { return TVR_ONE_SHOT_MODULE_HANDLE_BASE - device; }
int PeekPokeHandle(WORD device) { return TVR_PEEK_POKE_MODULE_HANDLE_BASE - device; }

bool IsSeven100Family(WORD family) { return family == 0x4000 || family == 0x4E00 || family == 0xAF00; }

WORD ModuleInfoWord(const t_Tvr7100MemoryMap& registers, WORD module) {
  return module < 4 ? registers.moduleInfo[module] : registers.moduleInfoSecondGroup[module - 4];
}

// Modules 0..3 reset with bits 0..3, modules 4..7 with bits 5..8: bit 4 resets the time tags.
WORD ModuleResetBit(WORD module) { return static_cast<WORD>(1u << (module < 4 ? module : module + 1)); }

WORD WordAligned(WORD offset) { return static_cast<WORD>(offset & ~1u); }

}  // namespace

int Get_7100Board_Type(WORD device, WORD* boardType) {
  if (boardType == nullptr) return ekernelbadpointer;
  if (tvr::board::remote::IsRemoteDevice(device))
    return tvr::board::remote::ReadRegister(device, kBoardTypeOffset, "pKivoModuleFour->boardType", boardType,
                                            OneShotHandle(device));
  const tvr::board::LocalRegisterSession session(device, false);
  if (session.Status() != 0) return session.Status();
  const WORD family = session.Registers().boardSigId & kFamilyMask;
  if (!IsSeven100Family(family)) return ekernelnot7100card;
  *boardType = family;
  return 0;
}

int Get_7100Module_Type(WORD device, WORD module, WORD* moduleType) {
  if (module > 7) return emodnum;
  if (moduleType == nullptr) return ekernelbadpointer;
  if (tvr::board::remote::IsRemoteDevice(device)) {
    WORD word = 0;
    const int status =
        tvr::board::remote::ReadRegister(device, static_cast<WORD>(kModuleInfoOffset + 2 * module),
                                         "pKivoModuleFour->moduleInfo[module_num]", &word, OneShotHandle(device));
    if (status == 0) *moduleType = word & kModuleTypeMask;
    return status;
  }
  const tvr::board::LocalRegisterSession session(device, true);
  if (session.Status() != 0) return session.Status();
  WORD type = ModuleInfoWord(session.Registers(), module) & kModuleTypeMask;
  if (type == kVariantModuleTypeA || type == kVariantModuleTypeC) {
    volatile BYTE* bankZero = nullptr;
    uint64_t length = 0;
    if (const int status = session.MapBank(0, &bankZero, &length); status != 0) return status;
    if (length >= kVariantIdOffset + sizeof(WORD) &&
        *reinterpret_cast<volatile WORD*>(bankZero + kVariantIdOffset) == kVariantId)
      type = kVariantModuleType;
  }
  *moduleType = type;
  return 0;
}

int Get_UniqueID_P7100(WORD device, WORD* uniqueId) {
  if (uniqueId == nullptr) return ekernelbadpointer;
  if (tvr::board::remote::IsRemoteDevice(device)) {
    WORD signature = 0;
    const int status = tvr::board::remote::ReadRegister(device, kSignatureOffset, "pKivoModuleFour->boardSigId",
                                                        &signature, OneShotHandle(device));
    if (status == 0) *uniqueId = signature & 0x00FF;  // a unit's ID is the whole low byte
    return status;
  }
  const tvr::board::LocalRegisterSession session(device, true);
  if (session.Status() != 0) return session.Status();
  *uniqueId = session.Registers().boardSigId & 0x000F;
  return 0;
}

int Get_7100Interface_Rev(WORD device, WORD* revision) {
  if (revision == nullptr) return ekernelbadpointer;
  if (tvr::board::remote::IsRemoteDevice(device))
    return tvr::board::remote::ReadRegister(device, kFpgaRevisionOffset, "pKivoModuleFour->fpgaRevision", revision,
                                            OneShotHandle(device));
  const tvr::board::LocalRegisterSession session(device, true);
  if (session.Status() != 0) return session.Status();
  *revision = session.Registers().fpgaRevision;
  return 0;
}

int Reset_Module_7100(WORD device, WORD module) {
  if (module > 7) return emodnum;
  if (tvr::board::remote::IsRemoteDevice(device))
    return tvr::board::remote::WriteRegister(device, kSoftwareResetOffset, "pKivoModuleFour->softwareReset",
                                             ModuleResetBit(module), OneShotHandle(device));
  const tvr::board::LocalRegisterSession session(device, true);
  if (session.Status() != 0) return session.Status();
  session.Registers().softwareReset = ModuleResetBit(module);
  return 0;
}

int PeekWORD_7100(WORD device, WORD offset, WORD* value) {
  if (value == nullptr) return ekernelbadpointer;
  // An odd offset means the word it lies in, on a unit as on a board.
  const WORD aligned = WordAligned(offset);
  if (tvr::board::remote::IsRemoteDevice(device))
    return tvr::board::remote::ReadRegister(device, aligned, "", value, PeekPokeHandle(device));
  const tvr::board::LocalRegisterSession session(device, true);
  if (session.Status() != 0) return session.Status();
  volatile WORD* word = session.RegisterWord(aligned);
  if (word == nullptr) return ekernelbadparam;
  *value = *word;
  return 0;
}

int PokeWORD_7100(WORD device, WORD offset, WORD value) {
  const WORD aligned = WordAligned(offset);
  if (tvr::board::remote::IsRemoteDevice(device))
    return tvr::board::remote::WriteRegister(device, aligned, "", value, PeekPokeHandle(device));
  const tvr::board::LocalRegisterSession session(device, true);
  if (session.Status() != 0) return session.Status();
  volatile WORD* word = session.RegisterWord(aligned);
  if (word == nullptr) return ekernelbadparam;
  *word = value;
  return 0;
}
