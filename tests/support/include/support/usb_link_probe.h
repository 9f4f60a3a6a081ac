#pragma once
// The USB transport under test, whatever bus its units are on (the simulated FT2232H, or emulated chips
// under the production backend): a CUsbLink2Ram with its protected steps in reach, and a fixture that
// opens channels to a unit as the bridge opens them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IniOptions.h"
#include "UsbLink2Ram.h"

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

class UsbLinkTest : public testing::Test {
 protected:
  UsbLinkTest() { iniOptions.option_MsgHeader_VersionOverride = -1; }

  // A channel to the unit: 'A' its data interface, 'B' its interrupt interface.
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
};

}  // namespace tvr::test
