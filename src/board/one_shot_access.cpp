// A register word of a unit or a board in one call.
#include "board/one_shot_access.h"

namespace tvr::board {

// The signature is checked first; a board's session closes when this call returns.
int ReadBankWord(WORD device, const BankRegister& reg, WORD* value) {
  return OnDevice(
      device, true,
      [&] { return ReadUnitWord(device, reg, value); },
      [&](const LocalRegisterSession& session) {
        volatile WORD* word = session.RegisterWord(reg.offset);
        // The cast makes both returns int, so the lambda's return type deduces consistently.
        if (word == nullptr) return static_cast<int>(ekernelbadparam);
        *value = *word;
        return 0;
      });
}

int WriteBankWord(WORD device, const BankRegister& reg, WORD value) {
  return OnDevice(
      device, true,
      [&] { return WriteUnitWord(device, reg, value); },
      [&](const LocalRegisterSession& session) {
        volatile WORD* word = session.RegisterWord(reg.offset);
        if (word == nullptr) return static_cast<int>(ekernelbadparam);
        *word = value;
        return 0;
      });
}

}  // namespace tvr::board
