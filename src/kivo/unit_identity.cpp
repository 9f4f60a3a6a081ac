// The unit's serial number, revisions, debug level, status word and the text of the last error.
#include "common/bounded_text.h"
#include "kivo/kivo_internal.h"
#include "kivo/register_offsets.h"

using namespace tvr::kivo;

namespace tvr::kivo {
namespace {

// The error code becomes text, which is appended to the prefix on one debug line.
void ReportFailure(const CKIVOInterface& object, const char* what, int code) {
  char text[kErrorTextLength + 1]{};
  Get_Error_String_KIVO(code, kErrorTextLength, text);
  DebugLine(object, "%s%s", what, text);
}

// One word of the register bank into *pOut, only when it was read.
int ReadBankWord(CKIVOInterface& object, WORD offset, WORD* pOut, const char* failureText) {
  // A null output is refused before any register access, so it reports eFT_INVALID_ARGS even
  // without a connection.
  if (pOut == nullptr) return eFT_INVALID_ARGS;
  // PeekWORD_Kivo writes *pOut only when the read succeeds.
  const int status = object.PeekWORD_Kivo(kBank, offset, pOut);
  if (status != 0) ReportFailure(object, failureText, status);
  return status;
}

}  // namespace
}  // namespace tvr::kivo

int CKIVOInterface::GetTvrSerialNumber_Kivo(WORD* pTvrSerialNum) {
  return ReadBankWord(*this, kSerialNumber, pTvrSerialNum,
                      "Error in GetTvrSerialNumber_Kivo while attempting to read the Tavrin serial number: ");
}

int CKIVOInterface::GetFirmwareRev_Kivo(WORD* pFWrevMajor, WORD* pFWrevMinor) {
  if (pFWrevMajor == nullptr || pFWrevMinor == nullptr) return eFT_INVALID_ARGS;
  constexpr char kFailure[] = "Error in GetFirmwareRev_Kivo while attempting to read the Major or Minor Firmware Revision: ";
  WORD major = 0, minor = 0;
  int status = ReadBankWord(*this, kFwRevMajor, &major, kFailure);
  // The minor word is read only after the major word was read.
  if (status == 0) status = ReadBankWord(*this, kFwRevMinor, &minor, kFailure);
  if (status != 0) return status;  // both or neither: a half-read revision is no revision
  *pFWrevMajor = major;
  *pFWrevMinor = minor;
  return 0;
}

int CKIVOInterface::GetHardwareRev_Kivo(WORD* pHWrevMajor, WORD* pHWrevMinor) {
  if (pHWrevMajor == nullptr || pHWrevMinor == nullptr) return eFT_INVALID_ARGS;
  WORD revision = 0;
  const int status = ReadBankWord(*this, kFpgaRevision, &revision,
                                  "Error in GetHardwareRev_Kivo while attempting to read the FPGA Revision: ");
  if (status != 0) return status;
  *pHWrevMajor = static_cast<WORD>(revision >> 4);
  *pHWrevMinor = static_cast<WORD>(revision & 0xF);
  return 0;
}

int CKIVOInterface::GetDebugLevel_Kivo(WORD* pDebugLevel) {
  return ReadBankWord(*this, kDebugLevel, pDebugLevel,
                      "Error in GetDebugLevel_Kivo while attempting to read the Debug Level: ");
}

int CKIVOInterface::SetDebugLevel_Kivo(WORD debugLevel) {
  // The level is written without being read back.
  const int status = PokeWORD_Kivo(kBank, kDebugLevel, debugLevel);
  if (status != 0)
    ReportFailure(*this, "Error in SetDebugLevel_Kivo while attempting to write the Debug Level: ", status);
  return status;
}

int CKIVOInterface::GetKIVOstatus_Kivo(WORD* pKIVOstatus) {
  // SetNetInfo_Kivo polls this word while the unit programs its network settings.
  return ReadBankWord(*this, kStatus, pKIVOstatus, "Error in GetKIVOstatus_Kivo while attempting to read the Status: ");
}

void CKIVOInterface::GetLastH2DErrorMsg_Kivo(char* pErrorMsg) {
  if (pErrorMsg == nullptr) return;
  // The use is held while the last error is fetched, so a disconnect on another thread waits until
  // the text is written.
  const tvr::kivo::ChannelUse use(*this);
  if (!use.Entered() || mpHostToDeviceRawMemory == nullptr) {
    tvr::common::CopyText({pErrorMsg, kErrorTextLength}, "<CLink2Ram object does not exist>");
    return;
  }
  // kErrorTextLength is passed as the length; ReportFailure gives a buffer one character longer
  // for the same call.
  Get_Error_String_KIVO(mpHostToDeviceRawMemory->GetLastError(), kErrorTextLength, pErrorMsg);
}
