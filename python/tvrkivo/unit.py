"""A Kivo unit reached through the library's bridge."""
from __future__ import annotations

import array
import ctypes
import threading
from typing import Optional, Union

from ._library import library, registry_lock
from .errors import KivoError, check, eDeviceNotConnected
from .irig import IRIG_FIRST_OFFSET, IRIG_WORDS, IrigTime, decode_irig
from .registry import parse_address, private_registry

MODULE_COUNT = 8
REGISTER_BANK = 4  # the global register bank
MODULE_BYTES = 0x10000
NO_TIME_LIMIT = 0xFFFFFFFF  # an interrupt wait's time-out that waits for good
_LABEL = b"tvrkivo"
# Module handles 0..219 are the library's clients'; this package takes them from the bottom.
_HANDLES = range(0, 200)
_handles_in_use: set[int] = set()
_handles_lock = threading.Lock()

Buffer = Union[bytes, bytearray, memoryview, array.array]


def _take_handle() -> int:
    with _handles_lock:
        for handle in _HANDLES:
            if handle not in _handles_in_use:
                _handles_in_use.add(handle)
                return handle
    raise KivoError(-3232, "every module handle of this package is in use")  # eDeviceTooMany


def _give_back(handle: int) -> None:
    with _handles_lock:
        _handles_in_use.discard(handle)


class Unit:
    """One unit, by registry device number or by address ("udp://HOST[:PORT]", "usb://SERIAL").

    Connecting binds the register bank (module 4) and raises KivoError when the unit does not answer;
    other modules are bound on their first use. Single words (peek, poke) travel in calls that report
    the transfer's own status; after a block transfer the unit is asked once more, so that a unit that
    stopped answering raises instead of handing back zeros. Use it as a context manager, or call close().
    """

    def __init__(self, device: Union[int, str]) -> None:
        if isinstance(device, str) and device.isdigit():
            device = int(device)
        if isinstance(device, int):
            if not 0 <= device <= 0xFFFF:
                raise ValueError("device numbers are 0..65535")
            self.device = device
            self.address: Optional[str] = None
        else:
            self.device = private_registry.number_for(parse_address(device))
            self.address = device
        self._handles: dict[int, int] = {}
        self._closed = False
        self._lock = threading.Lock()
        self._bind(REGISTER_BANK)

    # -- binding -------------------------------------------------------------------------------------
    def _bind(self, module: int) -> int:
        if not 0 <= module < MODULE_COUNT:
            raise ValueError("modules are 0..7")
        with self._lock:
            if self._closed:
                raise KivoError(eDeviceNotConnected, f"{self._name()} was closed")
            if module in self._handles:
                return self._handles[module]
            handle = _take_handle()
            lib = library()
            with registry_lock:
                status = lib.b2drmInitRemoteAccessToDevice(self.device, module, handle)
            if status != 0:
                # A failed connect may leave the entry half set; the release puts it back.
                lib.b2drmReleaseRemoteAccessToDevice(self.device, module, handle)
                _give_back(handle)
                raise KivoError(status, f"cannot connect to {self._name()} module {module}")
            lib.b2drmSetBaseAddress(0, handle)  # addresses are then plain byte offsets
            self._handles[module] = handle
            return handle

    def close(self) -> None:
        """Releases every module the unit bound. Further calls raise."""
        with self._lock:
            lib = library()
            for module, handle in self._handles.items():
                lib.b2drmReleaseRemoteAccessToDevice(self.device, module, handle)
                _give_back(handle)
            self._handles = {}
            self._closed = True

    def __enter__(self) -> "Unit":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def _name(self) -> str:
        return self.address or f"device {self.device}"

    def _check_open(self) -> None:
        if self._closed:
            raise KivoError(eDeviceNotConnected, f"{self._name()} was closed")

    @staticmethod
    def _check_range(module: int, offset: int, length: int) -> None:
        if not 0 <= module < MODULE_COUNT:
            raise ValueError("modules are 0..7")
        if not 0 <= offset < MODULE_BYTES or length < 0 or offset + length > MODULE_BYTES:
            raise ValueError(f"offset {offset:#x} and length {length} do not fit in the module's 64 KiB")

    # -- single words -------------------------------------------------------------------------------
    def peek(self, module: int, offset: int) -> int:
        """The 16-bit word at byte offset `offset` of the module."""
        self._check_open()
        self._check_range(module, offset, 2)
        value = ctypes.c_uint16(0)
        handle = self._bind(module)
        with registry_lock:
            status = library().b2drmOpenReadWORDClose(self.device, module, offset, _LABEL, ctypes.byref(value),
                                                      handle)
        check(status, f"reading {self._name()} module {module} at {offset:#06x}")
        return value.value

    def poke(self, module: int, offset: int, value: int) -> None:
        """Writes the 16-bit word at byte offset `offset` of the module."""
        self._check_open()
        self._check_range(module, offset, 2)
        if not 0 <= value <= 0xFFFF:
            raise ValueError("a word is 0..0xFFFF")
        handle = self._bind(module)
        with registry_lock:
            status = library().b2drmOpenWriteWORDClose(self.device, module, offset, _LABEL, value, handle)
        what = f"writing {self._name()} module {module} at {offset:#06x}"
        check(status, what)
        self._confirm(what)  # the unit does not answer writes

    # -- blocks -------------------------------------------------------------------------------------
    def read_block(self, module: int, offset: int, count: int, *, words: bool = False) -> Union[bytes, array.array]:
        """`count` bytes from `offset` as bytes, or with words=True `count` 16-bit words as array('H')."""
        self._check_open()
        size = 2 if words else 1
        self._check_range(module, offset, count * size)
        handle = self._bind(module)
        lib = library()
        if words:
            out = array.array("H", bytes(2 * count))
            address, _ = out.buffer_info()
            lib.b2drmReadWordBufferFromDpr(offset, address, count, _LABEL, handle)
            result: Union[bytes, array.array] = out
        else:
            raw = ctypes.create_string_buffer(count)
            lib.b2drmReadByteBufferFromDpr(offset, raw, count, _LABEL, handle)
            result = raw.raw
        self._confirm(f"reading {self._name()} module {module} at {offset:#06x}")
        return result

    def write_block(self, module: int, offset: int, data: Buffer) -> None:
        """Writes bytes-like data byte by byte, or an array('H') (or 'h') as 16-bit words."""
        self._check_open()
        lib = library()
        if isinstance(data, array.array) and data.itemsize == 2:
            count, size = len(data), 2
            self._check_range(module, offset, count * size)
            handle = self._bind(module)
            words = (ctypes.c_uint16 * count).from_buffer_copy(data.tobytes()) if count else None
            lib.b2drmWriteWordBufferToDpr(offset, words, count, _LABEL, handle)
        else:
            payload = bytes(data)
            self._check_range(module, offset, len(payload))
            handle = self._bind(module)
            lib.b2drmWriteByteBufferToDpr(offset, payload, len(payload), _LABEL, handle)
        self._confirm(f"writing {self._name()} module {module} at {offset:#06x}")

    def _confirm(self, what: str) -> None:
        # The bridge's block calls report nothing, and the unit answers no write: one word in a
        # status-reporting call tells whether the unit still answers, and comes back only after the
        # unit has taken what was sent before it.
        value = ctypes.c_uint16(0)
        with registry_lock:
            status = library().b2drmOpenReadWORDClose(self.device, REGISTER_BANK, 0, _LABEL, ctypes.byref(value),
                                                      self._handles[REGISTER_BANK])
        check(status, what)

    # -- register bank ------------------------------------------------------------------------------
    def irig_time(self) -> Optional[IrigTime]:
        """The IRIG-B time of the unit's decoder, or None when no IRIG-B time is available."""
        words = self.read_block(REGISTER_BANK, IRIG_FIRST_OFFSET, IRIG_WORDS, words=True)
        return decode_irig(list(words))

    def wait_interrupt(self, module: int, timeout_ms: Optional[int] = None) -> int:
        """Waits for the module's next interrupt and answers the module's interrupt count.

        timeout_ms=None waits without limit. No interrupt in time raises KivoError with the library's
        time-out status (ekerneltimeout, -1038). Other threads may use the unit meanwhile: the wait
        travels on the module's interrupt channel, the count on its data channel.
        """
        self._check_open()
        if timeout_ms is None:
            timeout_ms = NO_TIME_LIMIT
        elif not 0 <= timeout_ms < NO_TIME_LIMIT:
            raise ValueError(f"timeout_ms is 0..{NO_TIME_LIMIT - 1} milliseconds, or None for no limit")
        handle = self._bind(module)
        lib = library()
        check(lib.b2drmWaitForModuleInterrupt(handle, timeout_ms),
              f"waiting for an interrupt of {self._name()} module {module}")
        count = ctypes.c_uint32(0)
        check(lib.b2drmGetModuleInterruptCount(handle, ctypes.byref(count)),
              f"reading the interrupt count of {self._name()} module {module}")
        return count.value

    def __repr__(self) -> str:
        return f"Unit({self.address or self.device!r})"
