// A connection's diagnostics: its error-log file, the error reporter every failure goes through, and
// the hex dump of message bodies.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "Link2Ram.h"
#include "common/bounded_text.h"
#include "diag/communication_log.h"

namespace {
// Status message: at most 254 characters. Report: "%s: %s", at most 509 characters.
constexpr int kStatusTextLength = 255;
constexpr std::size_t kReportCapacity = 511;
constexpr std::size_t kReportLongest = 509;
constexpr std::size_t kDumpLineCapacity = 50;
constexpr unsigned int kBytesPerDumpLine = 16;
constexpr char kHexDigits[] = "0123456789ABCDEF";
}  // namespace

void CLink2Ram::EnableErrorLog(const char* pLogFileName) {
  tvr::common::CopyText(mLogFileName, pLogFileName);
  if (mLogFileName[0] == '\0') return;
  mErrorLog.TurnOffInternalLog();
  // Enabling again moves the log to the new file instead of leaving the logger with a failed stream.
  mErrorLog.TurnOffLogToFile();
  mErrorLog.TurnOnLogToFile(mLogFileName);
  mErrorLog.AddToLog("Beginning Link2Ram Error Log...\n");
  mLoggerEnabled = true;
}

void CLink2Ram::AddToLog(const char* format, ...) {
  if (!mLoggerEnabled) return;
  va_list args;
  va_start(args, format);
  mErrorLog.vAddToLog(format, args);
  va_end(args);
}

// The texts are built in buffers of this call, not in buffers shared by the process, so two threads
// reporting at once (on any connections) never mix or overrun each other's texts.
void CLink2Ram::LogError(const char* pText, int status) {
  std::array<char, kStatusTextLength + 1> statusText{};
  std::array<char, kReportCapacity> report{};
  GetErrorString(status, kStatusTextLength, statusText.data());
  tvr::common::FormatText(std::span<char>(report).first(kReportLongest + 1), "%s: %s", pText ? pText : "",
                  statusText.data());
  if (mLoggerEnabled) tvr::diag::AddCommunicationLogEntry(report.data());  // a closed log drops it
  if (mpErrorCallback != nullptr) mpErrorCallback(report.data());
  if (mAssertOnError) {
    std::fprintf(stderr, "CLink2Ram::LogError: assertion failed, stopping on error: %s\n", report.data());
    std::abort();
  }
}

void CLink2Ram::HexDumpMem(const BYTE* pMemStart, unsigned int start, unsigned int count) {
  if (!mLoggerEnabled) return;
  if (pMemStart == nullptr) {
    AddToLog("HexDumpMem Error: pMemStart was set to NULL");
    return;
  }
  std::array<char, kDumpLineCapacity> line;
  const auto blankLine = [&line] {
    line.fill(' ');
    line.back() = '\0';
  };
  blankLine();
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t position = static_cast<std::uint64_t>(start) + i;
    const std::size_t column = static_cast<std::size_t>(position % kBytesPerDumpLine) * 3;
    const BYTE value = pMemStart[position];
    line[column] = kHexDigits[value >> 4];
    line[column + 1] = kHexDigits[value & 0xF];
    line[column + 2] = ' ';
    line[column + 3] = '\0';  // the line ends after the last byte written, as "%02X " would leave it
    if (position % kBytesPerDumpLine == kBytesPerDumpLine - 1 || i + 1 == count) {
      AddToLog("0x%04llX:  %s", static_cast<unsigned long long>(position & ~std::uint64_t{kBytesPerDumpLine - 1}),
               line.data());
      blankLine();
    }
  }
}

void CLink2Ram::HexByteString(const BYTE* pBytes, unsigned int count, char* pOutText, unsigned int outLength) {
  ::HexByteString(pBytes, count, pOutText, outLength);
}

void CLink2Ram::HexWordString(const WORD* pWords, unsigned int count, char* pOutText, unsigned int outLength) {
  ::HexWordString(pWords, count, pOutText, outLength);
}
