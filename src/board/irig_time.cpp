// IRIG-B time from the decoder in the global register bank of an open board handle, and the decoder's
// command flags. Every register goes through the bridge on the handle's module handle: a direct access
// to the mapped bank of a local board, a request at the byte offset for a Kivo unit.
#include <cstdint>

#include "TvrKivoMs.h"
#include "board/handle_registers.h"
#include "board/register_offsets.h"
#include "tvr7100.h"

namespace tvr::board {
namespace {

constexpr WORD kCommandFlagsMask = 0x0300;
constexpr WORD kTimeAvailable = 0x0400;
constexpr WORD kSbsBit16 = 0x0001;      // bit 16 of the 17-bit seconds-of-day count
constexpr WORD kControlHighMask = 0x07FF;  // control functions 16..26

// A register of the decoder and its label in the communication log.
struct Register {
  WORD offset;
  const char* description;
};
constexpr Register kIrCommand{kIrCommandOffset, "tvr7100card[handle].globreg->IRcommand"};
constexpr Register kIrSecondsOfDay{kIrSecondsOfDayOffset, "tvr7100card[handle].globreg->IRsecondsOfDay"};
constexpr Register kIrDaysHours{kIrDaysHoursOffset, "tvr7100card[handle].globreg->IRdaysHours"};
constexpr Register kIrMinsSecs{kIrMinsSecsOffset, "tvr7100card[handle].globreg->IRminsSecs"};
constexpr Register kIrControl1{kIrControl1Offset, "tvr7100card[handle].globreg->IRcontrol1"};
constexpr Register kIrControl2{kIrControl2Offset, "tvr7100card[handle].globreg->IRcontrol2"};

// The ZoCARD boards carry no IRIG-B decoder.
bool IsZoCard(WORD boardType) { return boardType == 0xE401 || boardType == 0xE402; }

// The decoder behind a board handle: the handle must be in use and its board not a ZoCARD. A local
// board's type is its family code, never a ZoCARD code; a unit's is read over the handle's own
// connection, so a unit that stopped answering fails here, once, instead of opening a connection of its
// own for the question.
class Decoder {
 public:
  explicit Decoder(int handle) : registers_(handle) {
    status_ = registers_.Status();
    if (status_ != 0 || !registers_.IsUnit()) return;
    WORD boardType = 0;
    status_ = registers_.Read(kBoardTypeOffset, "pKivoModuleFour->boardType", &boardType);
    if (status_ == 0 && IsZoCard(boardType)) status_ = enotforzocard;
  }

  int Read(const Register& reg, WORD* value) const {
    return status_ != 0 ? status_ : registers_.Read(reg.offset, reg.description, value);
  }
  // Two registers, stopping at the first failure.
  int Read(const Register& first, WORD* firstValue, const Register& second, WORD* secondValue) const {
    const int status = Read(first, firstValue);
    return status != 0 ? status : Read(second, secondValue);
  }
  int Write(const Register& reg, WORD value) const {
    return status_ != 0 ? status_ : registers_.Write(reg.offset, value, reg.description);
  }

 private:
  tvr::board::HandleRegisters registers_;
  int status_ = 0;
};

// The BCD days, hours, minutes and seconds of the last decoded frame, one second on, with the carry of
// that second. Digits are taken as they stand, so an hour read as 25 stays 25 (and carries to 26).
t_IrigTime DecodeBcdTime(WORD daysHours, WORD minsSecs) {
  unsigned days = ((daysHours >> 14) & 0x3u) * 100 + ((daysHours >> 10) & 0xFu) * 10 + ((daysHours >> 6) & 0xFu);
  unsigned hours = ((daysHours >> 4) & 0x3u) * 10 + (daysHours & 0xFu);
  unsigned minutes = ((minsSecs >> 12) & 0x7u) * 10 + ((minsSecs >> 8) & 0xFu);
  unsigned seconds = ((minsSecs >> 4) & 0x7u) * 10 + (minsSecs & 0xFu) + 1;
  if (seconds == 60) {
    seconds = 0;
    if (++minutes == 60) {
      minutes = 0;
      if (++hours == 24) {
        hours = 0;
        ++days;
        if (days == 366 || days == 367) days = 0;
      }
    }
  }
  return {static_cast<WORD>(days), static_cast<WORD>(hours), static_cast<WORD>(minutes), static_cast<WORD>(seconds)};
}

}  // namespace
}  // namespace tvr::board

using namespace tvr::board;

int SetIrig_7100(int handle, WORD flags) {
  return Decoder(handle).Write(kIrCommand, flags & kCommandFlagsMask);
}

int IsIrigTimeavail_7100(int handle, int* available) {
  if (available == nullptr) return ekernelbadpointer;
  WORD command = 0;
  if (const int status = Decoder(handle).Read(kIrCommand, &command); status != 0) return status;
  *available = (command & kTimeAvailable) != 0 ? 1 : 0;
  return 0;
}

int GetIrigSeconds_7100(int handle, unsigned long* secondsOfDay) {
  if (secondsOfDay == nullptr) return ekernelbadpointer;
  WORD command = 0;
  WORD low = 0;
  if (const int status = Decoder(handle).Read(kIrCommand, &command, kIrSecondsOfDay, &low); status != 0)
    return status;
  *secondsOfDay = (command & kSbsBit16) * 65536ul + low + 1;
  return 0;
}

int GetIrigTime_7100(int handle, t_IrigTime* irigTime) {
  if (irigTime == nullptr) return ekernelbadpointer;
  WORD daysHours = 0;
  WORD minsSecs = 0;
  if (const int status = Decoder(handle).Read(kIrDaysHours, &daysHours, kIrMinsSecs, &minsSecs); status != 0)
    return status;
  *irigTime = DecodeBcdTime(daysHours, minsSecs);
  return 0;
}

int GetIrigControl_7100(int handle, unsigned long* control) {
  if (control == nullptr) return ekernelbadpointer;
  WORD high = 0;
  WORD low = 0;
  if (const int status = Decoder(handle).Read(kIrControl1, &high, kIrControl2, &low); status != 0) return status;
  *control = (static_cast<unsigned long>(high & kControlHighMask) << 16) | low;
  return 0;
}
