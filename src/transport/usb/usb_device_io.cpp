// Block transfers of at most 512 bytes, with the optional timing lines.
#include <algorithm>
#include <cstring>
#include <optional>

#include "IniOptions.h"
#include "KivoTiming.h"
#include "Link2Ram_Error.h"
#include "Sundries.h"
#include "config/ini_options.h"
#include "transport/usb/usb_device_table.h"
#include "usbdriver/waiting_input.h"

using namespace tvr::transport::usb;

namespace tvr::transport::usb {
namespace {

constexpr std::size_t kHeaderTextLength = 51;  // 50 characters and the terminator
constexpr std::size_t kLongestHeader = 8;

// The stopwatch serves only the timing line, so an untimed transfer does not read the clock.
class TransferStopwatch {
 public:
  TransferStopwatch() : running_(tvr::config::RWCallsTimed()) {
    if (running_) StartWinTimer(&start_);
  }
  // The elapsed whole milliseconds when the timing line is due.
  std::optional<unsigned int> LineDue() {
    if (!running_) return std::nullopt;
    const auto millisec = static_cast<unsigned int>(GetElapsedWinTime_MicroSec(&start_) / 1000);
    if (millisec < iniOptions.option_Debug_LogRWTimeThreshold_millisec) return std::nullopt;
    return millisec;
  }

 private:
  bool running_;
  LARGE_INTEGER start_{};
};

// The header at the start of a block, read no further than the bytes that are there.
void HeaderTextOf(const BYTE* pBytes, unsigned int count, char* pOut) {
  BYTE header[kLongestHeader] = {};
  if (pBytes != nullptr) std::memcpy(header, pBytes, std::min<std::size_t>(count, sizeof header));
  HeaderString(header, pOut, kHeaderTextLength);
}

}  // namespace
}  // namespace tvr::transport::usb


extern "C" int Write_BUF_SIZE_UsbVk(TVR_USB_HANDLE EUHandle, const BYTE* pBuffer, unsigned int numCharsToWrite,
                                    unsigned int* pNumCharsWritten) {
  bool allocated = false;
  const FT_HANDLE ftHandle = AllocatedHandle(EUHandle, &allocated);
  if (!allocated) return eBadHandle;
  numCharsToWrite = std::min<unsigned int>(numCharsToWrite, USBVK_BLOCK_SIZE);
  if (tvr::config::LogBeforeRWCall())
    TimeStampFPrint("Write_BUF_SIZE_UsbVk::FT_Write (about to write %d chars)", static_cast<int>(numCharsToWrite));
  TransferStopwatch stopwatch;
  DWORD written = 0;
  const FT_STATUS status = FT_Write(ftHandle, const_cast<BYTE*>(pBuffer), numCharsToWrite, &written);
  if (pNumCharsWritten != nullptr) *pNumCharsWritten = written;
  if (const std::optional<unsigned int> millisec = stopwatch.LineDue()) {
    char header[kHeaderTextLength];
    HeaderTextOf(pBuffer, numCharsToWrite, header);
    TimeStampFPrint("Write_BUF_SIZE_UsbVk::FT_Write (FT_WRITE took %u millisecs; it wrote %d chars; the Kivo Header was: %s)",
                    *millisec, static_cast<int>(written), header);
  }
  if (status != FT_OK) {
    if (FtInterfaceLogOn()) TimeStampFPrint("error writing to FTDI device\n");
    return MapFtStatus(status);
  }
  return 0;
}

extern "C" int Read_BUF_SIZE_UsbVk(TVR_USB_HANDLE EUHandle, BYTE* pBuffer, unsigned int maxCharsToRead,
                                   unsigned int* pNumCharsRead) {
  bool allocated = false;
  const FT_HANDLE ftHandle = AllocatedHandle(EUHandle, &allocated);
  if (!allocated) return eBadHandle;
  maxCharsToRead = std::min<unsigned int>(maxCharsToRead, USBVK_BLOCK_SIZE);
  if (pNumCharsRead != nullptr) *pNumCharsRead = 0;
  if (tvr::config::LogBeforeRWCall())
    TimeStampFPrint("Read_BUF_SIZE_UsbVk::FT_Read (up to %d chars)", static_cast<int>(maxCharsToRead));
  TransferStopwatch stopwatch;
  DWORD read = 0;
  const FT_STATUS status = FT_Read(ftHandle, pBuffer, maxCharsToRead, &read);
  // What did not arrive reads as zeros; clearing only that part after the read leaves the buffer as
  // clearing all of it before would, without a second pass over a full block.
  if (pBuffer != nullptr && read < maxCharsToRead) std::memset(pBuffer + read, 0, maxCharsToRead - read);
  if (pNumCharsRead != nullptr) *pNumCharsRead = read;
  if (const std::optional<unsigned int> millisec = stopwatch.LineDue()) {
    char header[kHeaderTextLength];
    HeaderTextOf(pBuffer, read, header);
    TimeStampFPrint("Read_BUF_SIZE_UsbVk::FT_Read (FT_READ took %u millisecs; it read %d chars; the Kivo Header was: %s)",
                    *millisec, static_cast<int>(read), header);
  }
  if (status != FT_OK) {
    if (FtInterfaceLogOn()) TimeStampFPrint("error reading from FTDI device\n");
    return MapFtStatus(status);
  }
  return 0;
}

namespace tvr::transport::usb {

int ReadWaiting_UsbVk(TVR_USB_HANDLE handle, BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int waitMillisec,
                      unsigned int* pNumCharsRead) {
  *pNumCharsRead = 0;
  bool allocated = false;
  const FT_HANDLE ftHandle = AllocatedHandle(handle, &allocated);
  if (!allocated) return eBadHandle;
  DWORD read = 0;
  const FT_STATUS status =
      tvr::usbdriver::ReadWaitingInput(ftHandle, pBuffer, std::min<unsigned int>(maxCharsToRead, USBVK_BLOCK_SIZE), waitMillisec, &read);
  *pNumCharsRead = read;
  return status == FT_OK ? 0 : MapFtStatus(status);
}

}  // namespace tvr::transport::usb
