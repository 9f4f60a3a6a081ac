#pragma once
// The connection lifecycle's one-call read, as the bridge's own queries use it: bind module `module` of
// `device` to `handle`, read one word at `offset`, release. Answers 0 (word stored) or the bind's status.
#include "TvrKivoMs.h"

namespace tvr::bridge {

int OpenReadWordClose(int device, int module, DWORD_PTR offset, LPCSTR paramName, WORD* data, int handle);

}  // namespace tvr::bridge
