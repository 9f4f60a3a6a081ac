#pragma once
// The production USB path (FT_* calls over libusb-1.0 and libftdi1) against Kivo units behind emulated
// FT2232H chips. The process must run under umockdev-wrapper; units are plugged in before the first
// USB call, as libusb must start after the testbed.
#include <gtest/gtest.h>

#include <memory>

#include "IniOptions.h"
#include "UsbLink2Ram.h"
#include "sim/umock/umock_ft2232h.h"
#include "transport/usb/usb_device_table.h"

namespace tvr::test {

inline constexpr char kUnitSerial[] = "DTVR1553001553";
inline constexpr char kOtherSerial[] = "DTVR1553002001";
inline constexpr char kVkType[] = "TVR-1553KIVO/Vk";
inline constexpr WORD kFtdiVendor = 0x0403;
inline constexpr WORD kFt2232hProduct = 0x6010;

class UmockLinkProbe : public CUsbLink2Ram {
 public:
  using CUsbLink2Ram::CUsbLink2Ram;
  using CUsbLink2Ram::mReadBufferFromDevice;
  using CUsbLink2Ram::mWait_For_Module_Interrupt;
  TVR_USB_HANDLE Handle() const { return mEUHandle; }
  std::string ExtraInfo() const { return mLastErrorAdditionalDbgInfo; }
  std::string DeviceId() const { return mMLoopThreadParams.deviceIdString; }
};

class UmockTest : public testing::Test {
 protected:
  UmockTest() { iniOptions.option_MsgHeader_VersionOverride = -1; }

  void SetUp() override {
    if (!sim::umock::UmockFt2232h::InMockEnvironment())
      GTEST_SKIP() << "the emulated FT2232H needs umockdev's preload: run the test under umockdev-wrapper";
    bus_ = std::make_unique<sim::umock::UmockFt2232h>();
  }

  unsigned AddUnit(const char* serial = kUnitSerial, unsigned headerVersion = 0) {
    sim::ft2232h::UsbUnitSpec spec;
    spec.serial = serial;
    spec.unit.headerVersion = headerVersion;
    return bus_->AddUnit(spec);
  }
  static std::unique_ptr<UmockLinkProbe> Open(char flag, const char* serial = kUnitSerial) {
    return std::make_unique<UmockLinkProbe>(kFtdiVendor, kFt2232hProduct, serial, kVkType, static_cast<BYTE>(flag));
  }
  static std::unique_ptr<UmockLinkProbe> OpenInterruptChannel(const CLink2Ram& data, const char* serial = kUnitSerial) {
    auto channel = Open('B', serial);
    channel->SetMsgHeaderVersion(data.GetMsgHeaderVersion());
    channel->SetInterruptState(true);
    return channel;
  }

  std::unique_ptr<sim::umock::UmockFt2232h> bus_;
};

}  // namespace tvr::test
