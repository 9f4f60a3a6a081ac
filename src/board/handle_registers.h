#pragma once
// The global register bank behind a board handle in use. Every access goes through the bridge on the
// handle's module handle (a direct access to the mapped bank of a local board, a request at the byte
// offset for a unit) and answers its status: a unit that stopped answering is a failure, never a value.
#include "tvr7100.h"

namespace tvr::board {

class HandleRegisters {
 public:
  explicit HandleRegisters(int handle);

  // 0, or ebaddevhandle for a handle outside 0..15 or a free one.
  int Status() const { return status_; }
  bool IsUnit() const { return entry_ != nullptr && entry_->globreg == nullptr; }

  // 0 or the failure; on failure the value is not written.
  int Read(WORD offset, const char* description, WORD* value) const;
  int Write(WORD offset, WORD value, const char* description) const;

 private:
  // 0 when an access can be made: always for a local board, and for a unit while its handle holds a
  // data channel (an entry someone else released or failed to bind holds none).
  int Ready() const;
  // The status of the access just made: the data channel's last error for a unit.
  int TransferStatus() const;
  DWORD_PTR Address(WORD offset) const;

  int handle_;
  INSTANCE_TVR7100* entry_;
  int status_ = 0;
};

}  // namespace tvr::board
