#pragma once
// One call on a device's global register bank, whichever side of the bridge the device is on. A Kivo unit
// (the registry lists the device as remote) is reached through the bridge: one bind, transfer and release
// on a one-call module handle. A board in the host's bus is reached through a session of its own: open,
// map bank 4, access, close.
#include "board/board_remote.h"
#include "board/local_register_session.h"
#include "common/unit_facts.h"
#include "tvr7100.h"

namespace tvr::board {

// The module handle of a one-call access to device d: queries and commands take 256 - d, peek and poke
// 257 - d.
enum class OneShotHandle { kQuery, kPeekPoke };
inline int OneShotModuleHandle(WORD device, OneShotHandle kind) {
  return (kind == OneShotHandle::kQuery ? tvr::common::kOneShotHandleBase : tvr::common::kPeekPokeHandleBase) - device;
}

// A register of the bank by byte offset, with the label the bridge's communication log gives it.
struct BankRegister {
  WORD offset;
  const char* label;
  OneShotHandle handle = OneShotHandle::kQuery;
};

// The word of a unit's register through the bridge: 0 or the bind's status; on failure *value is not
// written.
inline int ReadUnitWord(WORD device, const BankRegister& reg, WORD* value) {
  return ReadRemoteRegister(device, reg.offset, reg.label, value, OneShotModuleHandle(device, reg.handle));
}
inline int WriteUnitWord(WORD device, const BankRegister& reg, WORD value) {
  return WriteRemoteRegister(device, reg.offset, reg.label, value, OneShotModuleHandle(device, reg.handle));
}

// onUnit() for a unit; for a board, onBoard(session) once its bank is mapped (and its signature checked
// when verifySignature), else the failing step's status.
template <class OnUnit, class OnBoard>
int OnDevice(WORD device, bool verifySignature, OnUnit&& onUnit, OnBoard&& onBoard) {
  if (IsRemoteDevice(device)) return onUnit();
  const LocalRegisterSession session(device, verifySignature);
  if (session.Status() != 0) return session.Status();
  return onBoard(session);
}

// One register word on either side, the board's signature checked. On failure *value is not written; a
// board's word beyond its mapped bank is ekernelbadparam.
int ReadBankWord(WORD device, const BankRegister& reg, WORD* value);
int WriteBankWord(WORD device, const BankRegister& reg, WORD value);

}  // namespace tvr::board
