#pragma once
// Request/reply transports read exactly the reply they expect. When a reply was longer than expected
// (a unit that answered another count than was asked), its tail waits in front of the next reply and
// every later read would start in the wrong place: before a new request the tail is dropped. Nothing is
// waited for, and nothing is done when no tail is held.
#include "ftd2xx.h"

namespace tvr::usb {
FT_STATUS DiscardStaleInput(FT_HANDLE ftHandle);
}  // namespace tvr::usb
