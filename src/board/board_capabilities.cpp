// Capability tests by board type. A local board reports its family code as its type, which none of
// these codes is, so only Kivo units and PCI Express boards that report a specific type qualify.
#include "tvr7100.h"

namespace tvr::board {
namespace {

bool IsExpressType(WORD boardType) {
  switch (boardType) {
    case 0xE400:
    case 0xE406:
    case 0xEF00:
    case 0xE664:
    case 0xE450:
    case 0xE401:  // ZoCARD
    case 0xE402:  // ZoCARD
      return true;
    default:
      return false;
  }
}

}  // namespace
}  // namespace tvr::board

using namespace tvr::board;

int IsPciExpress_7100(WORD boardType) { return IsExpressType(boardType) ? 1 : 0; }

int IsExpressCard_7100(WORD boardType) { return IsPciExpress_7100(boardType); }

int IsDMASupported_7100(WORD device) {
  WORD boardType = 0;
  if (Get_7100Board_Type(device, &boardType) != 0) return 0;
  return IsExpressType(boardType) ? 1 : 0;
}

int IsRepetitiveDMASupported_7100(WORD device) {
  WORD boardType = 0;
  WORD revision = 0;
  if (Get_7100Board_Type(device, &boardType) != 0 || Get_7100Interface_Rev(device, &revision) != 0) return 0;
  switch (boardType) {
    case 0xE400:
      return revision > 20 ? 1 : 0;
    case 0xE406:
      return revision > 16 ? 1 : 0;
    case 0xE450:
      return revision > 21 ? 1 : 0;
    case 0xE664:
      return 1;
    default:
      return 0;
  }
}
