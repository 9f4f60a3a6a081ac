"""Status codes of the library as exceptions."""
from __future__ import annotations

import ctypes

from ._library import library

# Codes used by this package by name.
eBadHandle = -3233
eDeviceNotConnected = -3235
eNetKivoDeviceNotFound = -3291
eDeviceNotListedAsKivo = -3286


def status_text(code: int) -> str:
    """The library's message of a status code (it ends with the code's name in brackets)."""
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
