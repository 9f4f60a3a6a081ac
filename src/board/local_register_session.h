#pragma once
// One-shot access to the global register bank of a board in the host's bus: opens the kernel device,
// maps bank 4 and, when asked, checks the 7100-series signature. The device is closed again when the
// session ends, whatever the outcome; while another user holds the device open, that only counts the
// reference down and the mappings stay.
#include <cstdint>

#include "tvr7100.h"

namespace tvr::board {

class LocalRegisterSession {
 public:
  LocalRegisterSession(WORD device, bool verifySignature);
  ~LocalRegisterSession();
  LocalRegisterSession(const LocalRegisterSession&) = delete;
  LocalRegisterSession& operator=(const LocalRegisterSession&) = delete;

  // 0 when the register bank is ready, else the failing step's status.
  int Status() const { return status_; }
  t_Tvr7100MemoryMap& Registers() const { return *registers_; }
  // The word at a byte offset of the register bank, or null when the word lies outside the mapped bank.
  volatile WORD* RegisterWord(WORD offset) const;
  // Another bank of the same device, with its length; 0 or the mapping's status.
  int MapBank(int bank, volatile BYTE** start, uint64_t* length) const;

 private:
  int device_;
  bool opened_ = false;
  int status_ = 0;
  t_Tvr7100MemoryMap* registers_ = nullptr;
};

}  // namespace tvr::board
