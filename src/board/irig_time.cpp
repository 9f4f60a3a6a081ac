// IRIG-B time from the decoder in the global register bank of an open board handle, and the decoder's
// command flags. Every register goes through the bridge on the handle's module handle: a direct access
// to the mapped bank of a local board, a request at the byte offset for a Kivo unit.
#include <cstdint>

#include "TvrKivoMs.h"
#include "board/board_handles.h"
#include "board/register_offsets.h"
#include "tvr7100.h"

namespace {

using tvr::board::kIrCommandOffset;
using tvr::board::kIrSecondsOfDayOffset;
using tvr::board::kIrDaysHoursOffset;
using tvr::board::kIrMinsSecsOffset;
using tvr::board::kIrControl1Offset;
using tvr::board::kIrControl2Offset;


constexpr WORD kCommandFlagsMask = 0x0300;
constexpr WORD kTimeAvailable = 0x0400;
constexpr WORD kSbsBit16 = 0x0001;      // bit 16 of the 17-bit seconds-of-day count
constexpr WORD kControlHighMask = 0x07FF;  // control functions 16..26

// The ZoCARD boards carry no IRIG-B decoder.
bool IsZoCard(WORD boardType) { return boardType == 0xE401 || boardType == 0xE402; }

// The decoder behind a board handle: the handle must be in use and its board not a ZoCARD.
class Decoder {
 public:
  explicit Decoder(int handle) : handle_(handle), entry_(tvr::board::BoardHandleEntry(handle)) {
    if (entry_ == nullptr) {
      status_ = ebaddevhandle;
      return;
    }
    // A failed type query counts as any other board; a local board reports its family code here, so
    // only a unit can be refused.
    WORD boardType = 0;
    if (Get_7100Board_Type(static_cast<WORD>(entry_->device_num), &boardType) == 0 && IsZoCard(boardType))
      status_ = enotforzocard;
  }

  int Status() const { return status_; }

  WORD Read(WORD offset, const char* description) const {
    return b2drmReadWordFromDpr(Address(offset), description, tvr::board::BoardModuleHandle(handle_));
  }
  void Write(WORD offset, WORD value, const char* description) const {
    b2drmWriteWordToDpr(Address(offset), value, description, tvr::board::BoardModuleHandle(handle_));
  }

 private:
  // globreg is the mapped bank of a local board and null for a unit, whose registers are byte offsets.
  DWORD_PTR Address(WORD offset) const { return reinterpret_cast<DWORD_PTR>(entry_->globreg) + offset; }

  int handle_;
  INSTANCE_TVR7100* entry_;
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

int SetIrig_7100(int handle, WORD flags) {
  const Decoder decoder(handle);
  if (decoder.Status() != 0) return decoder.Status();
  decoder.Write(kIrCommandOffset, flags & kCommandFlagsMask, "tvr7100card[handle].globreg->IRcommand");
  return 0;
}

int IsIrigTimeavail_7100(int handle, int* available) {
  if (available == nullptr) return ekernelbadpointer;
  const Decoder decoder(handle);
  if (decoder.Status() != 0) return decoder.Status();
  const WORD command = decoder.Read(kIrCommandOffset, "tvr7100card[handle].globreg->IRcommand");
  *available = (command & kTimeAvailable) != 0 ? 1 : 0;
  return 0;
}

int GetIrigSeconds_7100(int handle, unsigned long* secondsOfDay) {
  if (secondsOfDay == nullptr) return ekernelbadpointer;
  const Decoder decoder(handle);
  if (decoder.Status() != 0) return decoder.Status();
  const WORD command = decoder.Read(kIrCommandOffset, "tvr7100card[handle].globreg->IRcommand");
  const WORD low = decoder.Read(kIrSecondsOfDayOffset, "tvr7100card[handle].globreg->IRsecondsOfDay");
  *secondsOfDay = (command & kSbsBit16) * 65536ul + low + 1;
  return 0;
}

int GetIrigTime_7100(int handle, t_IrigTime* irigTime) {
  if (irigTime == nullptr) return ekernelbadpointer;
  const Decoder decoder(handle);
  if (decoder.Status() != 0) return decoder.Status();
  const WORD daysHours = decoder.Read(kIrDaysHoursOffset, "tvr7100card[handle].globreg->IRdaysHours");
  const WORD minsSecs = decoder.Read(kIrMinsSecsOffset, "tvr7100card[handle].globreg->IRminsSecs");
  *irigTime = DecodeBcdTime(daysHours, minsSecs);
  return 0;
}

int GetIrigControl_7100(int handle, unsigned long* control) {
  if (control == nullptr) return ekernelbadpointer;
  const Decoder decoder(handle);
  if (decoder.Status() != 0) return decoder.Status();
  const WORD high = decoder.Read(kIrControl1Offset, "tvr7100card[handle].globreg->IRcontrol1");
  const WORD low = decoder.Read(kIrControl2Offset, "tvr7100card[handle].globreg->IRcontrol2");
  *control = (static_cast<unsigned long>(high & kControlHighMask) << 16) | low;
  return 0;
}
