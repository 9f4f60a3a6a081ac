// The 7100-series signature check: the family code in the high byte of the board signature.
#include "tvr7100.h"

int Verify7100SeriesBoard(t_Tvr7100MemoryMap* globalRegisters) {
  if (globalRegisters == nullptr) return ekernelcantmap;
  const WORD family = globalRegisters->boardSigId & 0xFF00;
  return family == 0x4000 || family == 0x4E00 || family == 0xAF00 ? 0 : ekernelnot7100card;
}
