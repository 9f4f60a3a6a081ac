#pragma once
// The board handle table, as the timer and IRIG-B functions use it.
#include "common/unit_facts.h"
#include "tvr7100.h"

namespace tvr::board {

// The entry of a board handle in use, or null for a handle outside 0..15 or a free entry (which the
// callers report as ebaddevhandle).
INSTANCE_TVR7100* BoardHandleEntry(int handle);

// The bridge's module handle for every register access through a board handle.
inline int BoardModuleHandle(int handle) { return tvr::common::kBoardHandleBase + handle; }

}  // namespace tvr::board
