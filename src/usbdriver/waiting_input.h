#pragma once
// What has arrived on an interface, without waiting for a count: the request/reply transports clear away
// late and over-long replies before a new request with it. With no time to wait only the data this layer
// holds already is taken (no transfer: on the bus, even an idle chip's answer can take a latency
// period); with time, the first data to arrive within it.
#include "ftd2xx.h"

namespace tvr::usbdriver {
FT_STATUS ReadWaitingInput(FT_HANDLE ftHandle, void* pBuffer, DWORD maxBytes, DWORD waitMillisec, DWORD* pBytesRead);
}  // namespace tvr::usbdriver
