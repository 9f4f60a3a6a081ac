// CUsbLink2Ram: construction, open and close of the interface.
#include <cstring>

#include "UsbLink2Ram.h"
#include "common/bounded_text.h"
#include "transport/header_version_log.h"

namespace tvr::transport::usb {
namespace {
// Block size for the USB link, used as the hardware buffer size.
constexpr unsigned int kHardwareBufferSize = USBVK_BLOCK_SIZE;
// Room for 512 characters plus a terminator. Init_UsbVk is told one less, so the last character
// stays 0 from the zero initialiser.
constexpr unsigned int kAttachedListLength = 513;
// Used for the log and as the start of the extra debug info.
constexpr char kNotFoundText[] =
    "[CUsbLink2Ram::mOpen] Error calling Init_UsbVk: Device with requested serial number was not found.";
}  // namespace
}  // namespace tvr::transport::usb

using namespace tvr::transport::usb;

// Serial "*" asks for any attached device. mOpen refuses it when more than one device is present.
CUsbLink2Ram::CUsbLink2Ram(WORD vendorID, WORD productID, const char* pDeviceTypeString, BYTE dataOrIntFlag)
    : mVendorID(vendorID), mProductID(productID), mDataOrIntFlag(dataOrIntFlag) {
  // Runs after the initializer list has set mDataOrIntFlag, because mInitMemberVars rewrites that
  // flag. Both text fields are filled only after it has emptied them.
  mInitMemberVars();
  tvr::common::CopyText(mSerialNum, "*");
  tvr::common::CopyText(mDeviceTypeString, pDeviceTypeString);
  mConstructPart2();
}

CUsbLink2Ram::CUsbLink2Ram(WORD vendorID, WORD productID, const char* pSerialNum, const char* pDeviceTypeString,
                           BYTE dataOrIntFlag)
    : mVendorID(vendorID), mProductID(productID), mDataOrIntFlag(dataOrIntFlag) {
  mInitMemberVars();
  tvr::common::CopyText(mSerialNum, pSerialNum);
  tvr::common::CopyText(mDeviceTypeString, pDeviceTypeString);
  mConstructPart2();
}

// Releases the handle whatever state the open left it in.
CUsbLink2Ram::~CUsbLink2Ram() { mCloseDerived(); }

void CUsbLink2Ram::mInitMemberVars() {
  mSerialNum[0] = '\0';
  mDeviceTypeString[0] = '\0';
  mEUHandle = -1;
  // Only the first USB_MAILBOX_CLEARED_ENTRIES mailbox buffers are zeroed.
  for (int m = 0; m < USB_MAILBOX_CLEARED_ENTRIES; ++m) {
    mReadIntMessagePresentFlag[m] = false;
    std::memset(mReadIntMessage[m], 0, USB_MAILBOX_ENTRY_SIZE);
  }
  // Entries above 15 are never filled; their flags are cleared too, so none reads as present.
  for (int m = USB_MAILBOX_CLEARED_ENTRIES; m < USB_MAILBOX_ENTRIES; ++m) mReadIntMessagePresentFlag[m] = false;
  mHardwareBufferSize = kHardwareBufferSize;
  // The message limit is the smaller of the USB block size and the link's own buffer size.
  mMaxMessageSizeSupported = std::min<unsigned int>(mHardwareBufferSize, LINK2RAM_MESSAGE_BUFFER_SIZE);
  // 'b' or 'B' selects the interrupt interface; any other value, including 0, becomes 'A'.
  mDataOrIntFlag = (mDataOrIntFlag == 'B' || mDataOrIntFlag == 'b') ? 'B' : 'A';
}

// Opening happens in the constructor. On failure mLastError stays set and deviceIsConnected stays
// unset, so a caller must check mLastError after construction.
void CUsbLink2Ram::mConstructPart2() {
  mOpen();
  if (mLastError != 0) return;
  mMLoopThreadParams.deviceIsConnected = true;
  if (mDataOrIntFlag != 'A') return;  // the interrupt channel takes its header version from its creator
  tvr::transport::LogHeaderVersionChoice(*this, "CUsbLink2Ram", mSetMessageHeaderVersionFromDataDevice());
}

void CUsbLink2Ram::mClearError() {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
}

void CUsbLink2Ram::mOpen() {
  mClearError();
  // With several devices attached, "*" would be ambiguous. The open is refused, and the attached
  // serial numbers are written into the debug info instead.
  if (IsMoreThanOneUsbKivoDevicePresent() && std::strcmp(mSerialNum, "*") == 0) {
    mLastError = eUsbKivoMultipleDevsAsStar;
    GetDevSerNums(LINK2RAM_DBG_INFO_LENGTH - 1, mLastErrorAdditionalDbgInfo);
    return;
  }
  char attached[kAttachedListLength] = {};
  // Besides the handle, Init_UsbVk fills the device id for the loop thread and the list of
  // attached serials used below.
  mLastError = Init_UsbVk(mDeviceTypeString, mSerialNum, static_cast<char>(mDataOrIntFlag), MLOOP_DEVICE_ID_LENGTH,
                          mMLoopThreadParams.deviceIdString, &mEUHandle, kAttachedListLength - 1, attached);
  if (mLastError == 0) {
    mDeviceIsOpen = true;
    return;
  }
  if (mLastError == eFT_DEVICE_NOT_FOUND) {
    LogError(kNotFoundText, mLastError);
    // The not-found text goes first, and the found list is appended at offset used. Both copies
    // share LINK2RAM_DBG_INFO_LENGTH, so the list is cut where the buffer ends.
    const std::size_t used = tvr::common::CopyText(std::span<char>(mLastErrorAdditionalDbgInfo, LINK2RAM_DBG_INFO_LENGTH), kNotFoundText);
    char found[512];
    tvr::common::FormatText(found, "[CUsbLink2Ram::mOpen] (These serial-numbered devices were found: %s)", attached);
    AddToLog("%s", found);
    tvr::common::CopyText(std::span<char>(mLastErrorAdditionalDbgInfo + used, LINK2RAM_DBG_INFO_LENGTH - used), found);
    return;
  }
  LogError("[CUsbLink2Ram::mOpen] Error calling Init_UsbVk", mLastError);
}

// The handle is set to -1 even when Release_UsbVk fails. mDeviceIsOpen is cleared only on success.
void CUsbLink2Ram::mCloseDerived() {
  mClearError();
  const int status = Release_UsbVk(mEUHandle);
  // The table entry may be handed to another interface from now on: never release it twice.
  mEUHandle = -1;
  if (status == 0) {
    mDeviceIsOpen = false;
  } else {
    mLastError = status;
    LogError("[CUsbLink2Ram::mClose] Error calling Release_UsbVk", status);
  }
  // Cleared whether or not the release succeeded.
  mMLoopThreadParams.deviceIsConnected = false;
}
