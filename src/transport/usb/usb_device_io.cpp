// Block transfers of at most 512 bytes, with the optional timing lines.
#include <algorithm>
#include <cstring>

#include "IniOptions.h"
#include "KivoTiming.h"
#include "Link2Ram_Error.h"
#include "Sundries.h"
#include "transport/usb/usb_device_table.h"

using namespace tvr::usbvk;

namespace {

constexpr std::size_t kHeaderTextLength = 51;  // 50 characters and the terminator
constexpr std::size_t kLongestHeader = 8;

bool LogBeforeTransfer() {
  return iniOptions.option_Debug_RWTiming_JustRWCalls == 1 && iniOptions.option_Debug_LogRWTBeforeMsg == 1;
}

bool TimingLineDue(unsigned int millisec) {
  return iniOptions.option_Debug_RWTiming_JustRWCalls == 1 &&
         millisec >= iniOptions.option_Debug_LogRWTimeThreshold_millisec;
}

// The header at the start of a block, read no further than the bytes that are there.
void HeaderTextOf(const BYTE* pBytes, unsigned int count, char* pOut) {
  BYTE header[kLongestHeader] = {};
  if (pBytes != nullptr) std::memcpy(header, pBytes, std::min<std::size_t>(count, sizeof header));
  HeaderString(header, pOut, kHeaderTextLength);
}

}  // namespace

extern "C" int Write_BUF_SIZE_UsbVk(TVR_USB_HANDLE EUHandle, const BYTE* pBuffer, unsigned int numCharsToWrite,
                                    unsigned int* pNumCharsWritten) {
  bool allocated = false;
  const FT_HANDLE ftHandle = AllocatedHandle(EUHandle, &allocated);
  if (!allocated) return eBadHandle;
  numCharsToWrite = std::min<unsigned int>(numCharsToWrite, USBVK_BLOCK_SIZE);
  if (LogBeforeTransfer())
    TimeStampFPrint("Write_BUF_SIZE_UsbVk::FT_Write (about to write %d chars)", static_cast<int>(numCharsToWrite));
  LARGE_INTEGER stopwatch;
  StartWinTimer(&stopwatch);
  DWORD written = 0;
  const FT_STATUS status = FT_Write(ftHandle, const_cast<BYTE*>(pBuffer), numCharsToWrite, &written);
  const auto millisec = static_cast<unsigned int>(GetElapsedWinTime_MicroSec(&stopwatch) / 1000);
  if (pNumCharsWritten != nullptr) *pNumCharsWritten = written;
  if (TimingLineDue(millisec)) {
    char header[kHeaderTextLength];
    HeaderTextOf(pBuffer, numCharsToWrite, header);
    TimeStampFPrint("Write_BUF_SIZE_UsbVk::FT_Write (FT_WRITE took %u millisecs; it wrote %d chars; the Kivo Header was: %s)",
                    millisec, static_cast<int>(written), header);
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
  if (pBuffer != nullptr) std::memset(pBuffer, 0, maxCharsToRead);
  if (pNumCharsRead != nullptr) *pNumCharsRead = 0;
  if (LogBeforeTransfer())
    TimeStampFPrint("Read_BUF_SIZE_UsbVk::FT_Read (up to %d chars)", static_cast<int>(maxCharsToRead));
  LARGE_INTEGER stopwatch;
  StartWinTimer(&stopwatch);
  DWORD read = 0;
  const FT_STATUS status = FT_Read(ftHandle, pBuffer, maxCharsToRead, &read);
  const auto millisec = static_cast<unsigned int>(GetElapsedWinTime_MicroSec(&stopwatch) / 1000);
  if (pNumCharsRead != nullptr) *pNumCharsRead = read;
  if (TimingLineDue(millisec)) {
    char header[kHeaderTextLength];
    HeaderTextOf(pBuffer, read, header);
    TimeStampFPrint("Read_BUF_SIZE_UsbVk::FT_Read (FT_READ took %u millisecs; it read %d chars; the Kivo Header was: %s)",
                    millisec, static_cast<int>(read), header);
  }
  if (status != FT_OK) {
    if (FtInterfaceLogOn()) TimeStampFPrint("error reading from FTDI device\n");
    return MapFtStatus(status);
  }
  return 0;
}
