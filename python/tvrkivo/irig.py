"""IRIG-B time as the decoder in the global register bank holds it."""
from __future__ import annotations

from dataclasses import dataclass
from typing import Optional, Sequence

# Byte offsets in module 4 of the decoder's six registers, in this order.
IRIG_FIRST_OFFSET = 20  # IRcommand, IRsecondsOfDay, IRdaysHours, IRminsSecs, IRcontrol1, IRcontrol2
IRIG_WORDS = 6
_AVAILABLE = 0x0400


@dataclass(frozen=True)
class IrigTime:
    """Day of year, time of day and seconds of day (1-based, as the board API gives them), and the 27
    control-function bits."""

    days: int
    hours: int
    minutes: int
    seconds: int
    seconds_of_day: int
    control: int


def decode_irig(words: Sequence[int]) -> Optional[IrigTime]:
    """The time in the six decoder registers, or None when no IRIG-B time is available."""
    command, sbs, days_hours, mins_secs, control1, control2 = words
    if not command & _AVAILABLE:
        return None
    days = ((days_hours >> 14) & 0x3) * 100 + ((days_hours >> 10) & 0xF) * 10 + ((days_hours >> 6) & 0xF)
    hours = ((days_hours >> 4) & 0x3) * 10 + (days_hours & 0xF)
    minutes = ((mins_secs >> 12) & 0x7) * 10 + ((mins_secs >> 8) & 0xF)
    seconds = ((mins_secs >> 4) & 0x7) * 10 + (mins_secs & 0xF) + 1
    # The decoder shows the second that has begun; one more carries on only as far as it has to.
    if seconds == 60:
        seconds, minutes = 0, minutes + 1
        if minutes == 60:
            minutes, hours = 0, hours + 1
            if hours == 24:
                hours, days = 0, days + 1
                if days in (366, 367):
                    days = 0
    return IrigTime(days=days, hours=hours, minutes=minutes, seconds=seconds,
                    seconds_of_day=(command & 1) * 65536 + sbs + 1,
                    control=((control1 & 0x07FF) << 16) | control2)
