/*
 * Owns one CKIVOInterface for the object's whole life: the constructor connects it by device
 * number and the destructor disconnects it, so every reading in between shares that connection.
 * Each method hands the library's status to Check, which throws OperationFailure for any nonzero
 * status, and copies the outputs into the plain structs of the header.
 */
#include "unit_manager.h"

#include <array>

#include "status_text.h"

namespace kivoctl {
UnitManager::UnitManager(std::uint16_t device) : unit_(std::make_unique<CKIVOInterface>()) {
  Check(unit_->DevConnect_Kivo(device), "cannot connect to the unit management of device " + std::to_string(device));
}

UnitManager::~UnitManager() { unit_->Disconnect_Kivo(); }

void UnitManager::Check(int status, const std::string& what) const {
  if (status != 0) throw OperationFailure(status, what);
}

NetworkSettings UnitManager::Network() {
  // Zeroed, so the strings built from them stop at the library's terminator.
  std::array<char, 32> ip{};
  std::array<char, 32> mac{};
  // GetNetInfo_Kivo needs somewhere to put the port, but Network returns only the address and the
  // MAC.
  eKivoUDPport port = enInvalidPort;
  Check(unit_->GetNetInfo_Kivo(ip.data(), mac.data(), &port), "cannot read the network settings");
  return {ip.data(), mac.data()};
}

void UnitManager::ProgramNetwork(const std::string& ip, const std::string& mac) {
  Check(unit_->SetNetInfo_Kivo(ip.c_str(), mac.c_str()), "programming the network settings failed");
}

Revision UnitManager::Firmware() {
  WORD major = 0;
  WORD minor = 0;
  Check(unit_->GetFirmwareRev_Kivo(&major, &minor), "cannot read the firmware revision");
  return {major, minor};
}

Revision UnitManager::Hardware() {
  WORD major = 0;
  WORD minor = 0;
  Check(unit_->GetHardwareRev_Kivo(&major, &minor), "cannot read the hardware revision");
  return {major, minor};
}

std::uint16_t UnitManager::SerialNumber() {
  WORD serial = 0;
  Check(unit_->GetTvrSerialNumber_Kivo(&serial), "cannot read the serial number");
  return serial;
}

BatteryState UnitManager::Battery() {
  BatteryState state;
  Check(unit_->GetKivoBatteryStatus_Kivo(&state.record, nullptr), "cannot read the battery record");
  t_KivoPowerFlags flags{};
  unit_->InterpretKivoPowerFlags_KIVO(state.record.powerStatus, &flags);
  // Only the installed flag is kept; the raw record still holds every power flag for the caller.
  state.installed = flags.flag_BatteryInstalled;
  return state;
}

}  // namespace kivoctl
