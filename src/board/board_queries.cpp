// One-shot board queries and commands on module 4. Each call decides afresh whether the device is a
// Kivo unit (one bridge call that binds, transfers one word and releases) or a board in the host's bus
// (open, map bank 4, access, close).
#include "board/one_shot_access.h"
#include "board/register_offsets.h"
#include "common/unit_facts.h"
#include "tvr7100.h"

namespace tvr::board {
namespace {

using tvr::common::kHighestModule;
using tvr::common::kModuleTypeMask;

constexpr WORD kFamilyMask = 0xFF00;

// Module types 0x1A and 0x1C share their code with a variant that identifies itself in module 0's
// memory: the word 0x8023 at byte 0x8E of bank 0 makes it type 0x1B.
constexpr WORD kVariantModuleTypeA = 0x1A;
constexpr WORD kVariantModuleTypeC = 0x1C;
constexpr WORD kVariantModuleType = 0x1B;
constexpr uint64_t kVariantIdOffset = 0x8E;
constexpr WORD kVariantId = 0x8023;

bool IsSeven100Family(WORD family) { return family == 0x4000 || family == 0x4E00 || family == 0xAF00; }

WORD ModuleInfoWord(const t_Tvr7100MemoryMap& registers, WORD module) {
  return module < 4 ? registers.moduleInfo[module] : registers.moduleInfoSecondGroup[module - 4];
}

// Modules 0..3 reset with bits 0..3, modules 4..7 with bits 5..8: bit 4 resets the time tags.
WORD ModuleResetBit(WORD module) { return static_cast<WORD>(1u << (module < 4 ? module : module + 1)); }

WORD WordAligned(WORD offset) { return static_cast<WORD>(offset & ~1u); }

// Whether a board's module is the variant of its type, from module 0's memory.
int ResolveVariant(const LocalRegisterSession& session, WORD* type) {
  if (*type != kVariantModuleTypeA && *type != kVariantModuleTypeC) return 0;
  volatile BYTE* bankZero = nullptr;
  uint64_t length = 0;
  if (const int status = session.MapBank(0, &bankZero, &length); status != 0) return status;
  if (length >= kVariantIdOffset + sizeof(WORD) &&
      *reinterpret_cast<volatile WORD*>(bankZero + kVariantIdOffset) == kVariantId)
    *type = kVariantModuleType;
  return 0;
}

}  // namespace
}  // namespace tvr::board

using namespace tvr::board;

int Get_7100Board_Type(WORD device, WORD* boardType) {
  if (boardType == nullptr) return ekernelbadpointer;
  return tvr::board::OnDevice(
      device, false,
      [&] {
        return tvr::board::ReadUnitWord(device, {tvr::board::kBoardTypeOffset, "pKivoModuleFour->boardType"},
                                        boardType);
      },
      [&](const LocalRegisterSession& session) {
        const WORD family = session.Registers().boardSigId & kFamilyMask;
        if (!IsSeven100Family(family)) return static_cast<int>(ekernelnot7100card);
        *boardType = family;
        return 0;
      });
}

int Get_7100Module_Type(WORD device, WORD module, WORD* moduleType) {
  if (module > kHighestModule) return emodnum;
  if (moduleType == nullptr) return ekernelbadpointer;
  return tvr::board::OnDevice(
      device, true,
      [&] {
        WORD word = 0;
        const BankRegister info{tvr::common::ModuleInfoOffset(module), "pKivoModuleFour->moduleInfo[module_num]"};
        const int status = tvr::board::ReadUnitWord(device, info, &word);
        if (status == 0) *moduleType = word & kModuleTypeMask;
        return status;
      },
      [&](const LocalRegisterSession& session) {
        WORD type = ModuleInfoWord(session.Registers(), module) & kModuleTypeMask;
        if (const int status = ResolveVariant(session, &type); status != 0) return status;
        *moduleType = type;
        return 0;
      });
}

int Get_UniqueID_P7100(WORD device, WORD* uniqueId) {
  if (uniqueId == nullptr) return ekernelbadpointer;
  return tvr::board::OnDevice(
      device, true,
      [&] {
        WORD signature = 0;
        const int status =
            tvr::board::ReadUnitWord(device, {tvr::board::kSignatureOffset, "pKivoModuleFour->boardSigId"}, &signature);
        if (status == 0) *uniqueId = signature & 0x00FF;  // a unit's ID is the whole low byte
        return status;
      },
      [&](const LocalRegisterSession& session) {
        *uniqueId = session.Registers().boardSigId & 0x000F;
        return 0;
      });
}

int Get_7100Interface_Rev(WORD device, WORD* revision) {
  if (revision == nullptr) return ekernelbadpointer;
  return tvr::board::ReadBankWord(device, {tvr::board::kFpgaRevisionOffset, "pKivoModuleFour->fpgaRevision"},
                                  revision);
}

int Reset_Module_7100(WORD device, WORD module) {
  if (module > kHighestModule) return emodnum;
  return tvr::board::WriteBankWord(device, {tvr::board::kSoftwareResetOffset, "pKivoModuleFour->softwareReset"},
                                   ModuleResetBit(module));
}

// An odd offset means the word it lies in, on a unit as on a board.
int PeekWORD_7100(WORD device, WORD offset, WORD* value) {
  if (value == nullptr) return ekernelbadpointer;
  return tvr::board::ReadBankWord(device, BankRegister{WordAligned(offset), "", OneShotHandle::kPeekPoke}, value);
}

int PokeWORD_7100(WORD device, WORD offset, WORD value) {
  return tvr::board::WriteBankWord(device, BankRegister{WordAligned(offset), "", OneShotHandle::kPeekPoke}, value);
}
