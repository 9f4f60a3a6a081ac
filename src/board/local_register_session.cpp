/*
 * Opens the board's kernel device, maps its register bank and optionally checks the signature,
 * keeping the first failing step's status. opened_ makes the destructor close only what this
 * constructor opened. Register offsets are bounded by the bank's own mapped length.
 */
#include "board/local_register_session.h"

#include "deviceio.h"

namespace tvr::board {
namespace {

// MapMemory stores the bank length plus its offset into the page, e.g. 0x100 bytes at page offset
// 0x20 stores 0x120; subtracting gives 0x100.
uint64_t MappedBankLength(int device, int bank) {
  const t_devinfo& record = DevInfo[device];
  return record.dwLength[bank] - record.dwPhysAdjustFactor[bank];
}

}  // namespace

LocalRegisterSession::LocalRegisterSession(WORD device, bool verifySignature) : device_(device) {
  status_ = OpenKernelDevice(device_);
  if (status_ != 0) return;
  opened_ = true;
  PVOID bank = nullptr;
  status_ = MapMemory(device_, &bank, TVR_GLOBAL_REGISTER_BANK);
  if (status_ != 0) return;
  registers_ = static_cast<t_Tvr7100MemoryMap*>(bank);
  if (verifySignature) status_ = Verify7100SeriesBoard(registers_);
}

LocalRegisterSession::~LocalRegisterSession() {
  if (opened_) CloseKernelDevice(device_);
}

volatile WORD* LocalRegisterSession::RegisterWord(WORD offset) const {
  // Summed in 64 bits, so 0xFFFF + 2 cannot wrap; a word straddling the bank's end is rejected.
  if (uint64_t{offset} + sizeof(WORD) > MappedBankLength(device_, TVR_GLOBAL_REGISTER_BANK)) return nullptr;
  return reinterpret_cast<volatile WORD*>(reinterpret_cast<volatile BYTE*>(registers_) + offset);
}

int LocalRegisterSession::MapBank(int bank, volatile BYTE** start, uint64_t* length) const {
  PVOID mapping = nullptr;
  if (const int status = MapMemory(device_, &mapping, bank); status != 0) return status;
  *start = static_cast<volatile BYTE*>(mapping);
  *length = MappedBankLength(device_, bank);
  return 0;
}

}  // namespace tvr::board
