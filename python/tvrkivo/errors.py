"""Status codes of the library as exceptions."""
from __future__ import annotations

import ctypes

from ._library import library

# Codes used by this package by name.
eBadHandle = -3233
eDeviceNotConnected = -3235
eNetKivoDeviceNotFound = -3291
eDeviceNotListedAsKivo = -3286
eWriteIo = -3246

# Status codes are signed 32-bit ints; anything else would be cut to one on the way into the library.
_INT32 = range(-2**31, 2**31)


def status_text(code: int) -> str:
    """The library's message of a status code (it ends with the code's name in brackets)."""
    if not isinstance(code, int) or isinstance(code, bool) or code not in _INT32:
        return f"{code!r} is no status code (status codes are 32-bit integers)"
    buffer = ctypes.create_string_buffer(256)
    library().Get_Error_String_KIVO(code, 254, buffer)
    return buffer.value.decode("latin-1")


class KivoError(Exception):
    """An operation of the library failed: `code` is its status code, `text` the library's message."""

    def __init__(self, code: int, what: str = "") -> None:
        self.code = code
        self.text = status_text(code)
        self.what = what
        super().__init__(f"{what}: {self.text}" if what else self.text)


def check(status: int, what: str = "") -> None:
    """Raises KivoError for a negative status."""
    if status < 0:
        raise KivoError(status, what)


class VerifyError(KivoError):
    """A write the unit reported no failure for, but whose data the unit does not hold when read back."""

    def __init__(self, what: str) -> None:
        super().__init__(eWriteIo, what)
