"""A Kivo unit reached through the library's bridge."""
from __future__ import annotations

import array
import ctypes
import threading
from typing import Literal, Optional, Union, overload

from ._library import library, registry_lock
from .errors import KivoError, VerifyError, check, eDeviceNotConnected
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

Buffer = Union[bytes, bytearray, memoryview, "array.array[int]"]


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
    other modules are bound on their first use. Every transfer raises KivoError with its own status when
    it failed (the blocks' status comes from the library's b2drmGetDataChannelStatus), and block writes
    are read back: nothing is handed back or reported written that the unit did not answer or hold. Use
    it as a context manager, or call close(); a unit dropped unclosed is closed when it is collected.
    """

    def __init__(self, device: Union[int, str]) -> None:
        self._handles: dict[int, int] = {}
        self._closed = True  # until the register bank is bound
        if isinstance(device, bool) or not isinstance(device, (int, str)):
            raise TypeError("a unit is a registry device number (int) or an address 'udp://HOST[:PORT]' or "
                            f"'usb://SERIAL', not {type(device).__name__}")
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
        self._closed = False
        self._lock = threading.Lock()
        # A block transfer and the reading of its status are one step: another transfer on the channel in
        # between would replace the status. close() takes it too: a released handle reads as a local
        # board's, at the address given, so no transfer may start on one.
        self._transfer_lock = threading.Lock()
        try:
            self._bind(REGISTER_BANK)
        except BaseException:
            self.close()
            raise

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
        """Releases every module the unit bound. Further calls raise. A unit dropped unclosed is closed
        when it is collected."""
        lock = getattr(self, "_lock", None)
        if lock is None:  # __init__ refused its arguments before anything was bound
            self._closed = True
            return
        with lock, self._transfer_lock:
            lib = library()
            for module, handle in self._handles.items():
                lib.b2drmReleaseRemoteAccessToDevice(self.device, module, handle)
                _give_back(handle)
            self._handles = {}
            self._closed = True

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # at interpreter exit the library may be gone; nothing is left to release then
            pass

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
    @overload
    def read_block(self, module: int, offset: int, count: int, *, words: Literal[False] = False) -> bytes: ...

    @overload
    def read_block(self, module: int, offset: int, count: int, *, words: Literal[True]) -> array.array[int]: ...

    @overload
    def read_block(self, module: int, offset: int, count: int, *, words: bool) -> Union[bytes, array.array[int]]: ...

    def read_block(self, module: int, offset: int, count: int, *, words: bool = False) -> Union[bytes, array.array[int]]:
        """`count` bytes from `offset` as bytes, or with words=True `count` 16-bit words as array('H').

        Raises KivoError with the transfer's own status when any part of it failed: no data is handed back
        that did not come from the unit."""
        self._check_open()
        size = 2 if words else 1
        self._check_range(module, offset, count * size)
        handle = self._bind(module)
        lib = library()
        with self._transfer_lock:
            self._check_open()
            if words:
                out = array.array("H", bytes(2 * count))
                address, _ = out.buffer_info()
                lib.b2drmReadWordBufferFromDpr(offset, address, count, _LABEL, handle)
                result: Union[bytes, array.array[int]] = out
            else:
                raw = ctypes.create_string_buffer(count)
                lib.b2drmReadByteBufferFromDpr(offset, raw, count, _LABEL, handle)
                result = raw.raw
            status = lib.b2drmGetDataChannelStatus(handle)
        check(status, f"reading {self._name()} module {module} at {offset:#06x}")
        return result

    def write_block(self, module: int, offset: int, data: Buffer, *, verify: bool = True) -> None:
        """Writes bytes-like data byte by byte, or an array('H') (or 'h') as 16-bit words.

        The unit answers no write: with verify=True (the default) the data is read back and a difference
        raises VerifyError; verify=False only makes sure the unit still answers (faster, but a write lost
        on the way goes unseen)."""
        self._check_open()
        try:
            view = memoryview(data)
        except TypeError:
            raise TypeError("write_block takes bytes-like data (bytes, bytearray, memoryview, array), not "
                            f"{type(data).__name__}") from None
        as_words = isinstance(data, array.array) and data.itemsize == 2
        payload = view.tobytes()
        self._check_range(module, offset, len(payload))
        handle = self._bind(module)
        lib = library()
        what = f"writing {self._name()} module {module} at {offset:#06x}"
        with self._transfer_lock:
            self._check_open()
            if as_words:
                count = len(payload) // 2
                words = (ctypes.c_uint16 * count).from_buffer_copy(payload) if count else None
                lib.b2drmWriteWordBufferToDpr(offset, words, count, _LABEL, handle)
            else:
                lib.b2drmWriteByteBufferToDpr(offset, payload, len(payload), _LABEL, handle)
            status = lib.b2drmGetDataChannelStatus(handle)
        check(status, what)
        if not payload:
            return
        if not verify:
            # A read on the same channel comes back only after the unit has taken what was sent before it.
            self.read_block(module, offset, 1)
            return
        held = self.read_block(module, offset, len(payload) // 2, words=True) if as_words else \
            self.read_block(module, offset, len(payload))
        held_bytes = held.tobytes() if isinstance(held, array.array) else held
        if held_bytes != payload:
            differ = [i for i in range(len(payload)) if held_bytes[i] != payload[i]]
            raise VerifyError(f"{what}: the unit does not hold what was written ({len(differ)} of {len(payload)} "
                              f"bytes differ, the first at {offset + differ[0]:#06x})")

    def _confirm(self, what: str) -> None:
        # The unit answers no write: one word in a status-reporting call tells whether the unit still
        # answers, and comes back only after the unit has taken what was sent before it.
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
