// Resetting a unit's USB ports: its interface drops off the bus and enumerates again, as after the
// cable was pulled and plugged in. Each attempt finds the interface afresh, since a port that was just
// cycled may come back at another place in the list.
#include "kivo/kivo_internal.h"

namespace tvr::kivo {
namespace {

constexpr int kAttempts = 10;

bool CycleListedInterface(DWORD index) {
  FT_HANDLE handle = nullptr;
  if (FT_Open(static_cast<int>(index), &handle) != FT_OK) return false;
  const FT_STATUS cycled = FT_CyclePort(handle);
  FT_Close(handle);
  return cycled == FT_OK;
}

template <typename Find>
bool CycleWithAttempts(Find find) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    DWORD index = 0;
    if (find(&index) && CycleListedInterface(index)) return true;
  }
  return false;
}

}  // namespace
}  // namespace tvr::kivo

using namespace tvr::kivo;

bool CKIVOInterface::ResetKivoUsbPower() {
  return CycleWithAttempts([this](DWORD* index) { return GetPowerDevNum(index); });
}

bool CKIVOInterface::ResetKivoUsbData() {
  const bool first = CycleWithAttempts([this](DWORD* index) { return GetDataDevNum(index); });
  const bool second = CycleWithAttempts([this](DWORD* index) { return GetData2DevNum(index); });
  return first || second;
}
