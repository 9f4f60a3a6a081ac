#pragma once
// The USB transport over simulated FT2232H units, and a test view of its protected steps.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IniOptions.h"
#include "UsbLink2Ram.h"
#include "transport/usb/usb_device_table.h"
#include "sim/usb/simulated_ft2232h.h"

namespace tvr::test {

inline constexpr char kUnitSerial[] = "DTVR1553001553";
inline constexpr char kOtherSerial[] = "DTVR1553002001";
inline constexpr char kVkType[] = "TVR-1553KIVO/Vk";
inline constexpr WORD kFtdiVendor = 0x0403;
inline constexpr WORD kFt2232hProduct = 0x6010;

class UsbLinkProbe : public CUsbLink2Ram {
 public:
  using CUsbLink2Ram::CUsbLink2Ram;
  using CUsbLink2Ram::mReadBufferFromDevice;
  using CUsbLink2Ram::mReadMessageFromDpr;
  using CUsbLink2Ram::mWait_For_Module_Interrupt;
  using CUsbLink2Ram::mWriteBufferToDevice;
  TVR_USB_HANDLE Handle() const { return mEUHandle; }
  BYTE Flag() const { return mDataOrIntFlag; }
  bool MailboxHolds(unsigned module) const { return mReadIntMessagePresentFlag[module]; }
  std::string ExtraInfo() const { return mLastErrorAdditionalDbgInfo; }
  std::string DeviceId() const { return mMLoopThreadParams.deviceIdString; }
  const BYTE* WriteMessage() const { return mWriteMessage; }
};

// The interface table as it stands, for before/after comparisons.
inline std::vector<std::pair<int, FT_HANDLE>> TableNow() {
  std::vector<std::pair<int, FT_HANDLE>> table;
  for (const auto& entry : transport::usb::usbVkDev) table.emplace_back(entry.allocated, entry.ftHandle);
  return table;
}

class UsbTest : public testing::Test {
 protected:
  UsbTest() { iniOptions.option_MsgHeader_VersionOverride = -1; }

  unsigned AddUnit(const char* serial = kUnitSerial, unsigned headerVersion = 0) {
    sim::ft2232h::UsbUnitSpec spec;
    spec.serial = serial;
    spec.unit.headerVersion = headerVersion;
    return bus_.AddUnit(spec);
  }
  static std::unique_ptr<UsbLinkProbe> Open(char flag, const char* serial = kUnitSerial) {
    return std::make_unique<UsbLinkProbe>(kFtdiVendor, kFt2232hProduct, serial, kVkType, static_cast<BYTE>(flag));
  }
  // The interrupt channel as the bridge makes it: the data channel's header version, interrupt use.
  static std::unique_ptr<UsbLinkProbe> OpenInterruptChannel(const CLink2Ram& data, const char* serial = kUnitSerial) {
    auto channel = Open('B', serial);
    channel->SetMsgHeaderVersion(data.GetMsgHeaderVersion());
    channel->SetInterruptState(true);
    return channel;
  }

  sim::usb::SimulatedFt2232h bus_;
  usbdriver::ScopedBackend installed_{bus_};
};

}  // namespace tvr::test
