"""The device registry as the library reads it, and private entries for units named by address.

The registry is "/etc/TavrinDevices.ini", or the file TAVRIN_DEVICES_INI names. A unit named by address
(udp://HOST[:PORT], usb://SERIAL) needs no entry of its own: it is listed in a private copy of the
registry in force, made with the library's INI engine, and TAVRIN_DEVICES_INI names that copy from then
on in this process. The copy goes when the process ends.
"""
from __future__ import annotations

import atexit
import ctypes
import os
import shutil
import socket
import tempfile
from dataclasses import dataclass
from typing import Iterator, Optional

from ._library import library, registry_lock
from .errors import KivoError

REGISTRY_VARIABLE = "TAVRIN_DEVICES_INI"
DEFAULT_REGISTRY = "/etc/TavrinDevices.ini"
DEFAULT_UDP_PORT = 5459  # the 1553 units' port
_TEXT = 256
_CONNECT_TYPE_NET = 1
_CONNECT_TYPE_USB = 2


@dataclass(frozen=True)
class RegistryEntry:
    """One device of the registry. `connection` is "NET", "USB" or None (local, or unusable)."""

    number: int
    remote: bool
    connection: Optional[str] = None
    ip_address: Optional[str] = None
    udp_port: Optional[int] = None
    serial: Optional[str] = None
    vendor_id: Optional[str] = None
    product_id: Optional[str] = None
    device_type: Optional[str] = None
    error: Optional[KivoError] = None  # why a remote entry cannot be used


def registry_path() -> str:
    """The registry file the library reads now."""
    chosen = os.environ.get(REGISTRY_VARIABLE)
    return chosen if chosen else DEFAULT_REGISTRY


def _text(buffer: ctypes.Array[ctypes.c_char]) -> str:
    text: bytes = buffer.value
    return text.decode("latin-1")


class Registry:
    """A read-only view of the registry: `registry[25]`, `25 in registry`, iteration in number order."""

    def numbers(self) -> list[int]:
        """The device numbers that have a heading."""
        with registry_lock:
            return self._numbers()

    def _numbers(self) -> list[int]:
        lib = library()
        path = registry_path()
        if not os.path.exists(path):
            return []
        fd = lib.ini_open(path.encode(), b"r", b"")
        if not fd:
            raise OSError(f"cannot read the registry {path}")
        try:
            return [n for n in range(0x10000) if lib.ini_locateHeading(fd, f"DEV{n}".encode()) == 0]
        finally:
            lib.ini_close(fd)

    def entry(self, number: int) -> RegistryEntry:
        """What the registry says about a device number (a number without a heading is local)."""
        if not 0 <= number <= 0xFFFF:
            raise ValueError("device numbers are 0..65535")
        with registry_lock:
            return self._entry(number)

    def _entry(self, number: int) -> RegistryEntry:
        lib = library()
        if lib.IsRemoteDevice(number) != 1:
            return RegistryEntry(number, remote=False)
        kind = ctypes.c_int(0)
        status = lib.GetConnectionType(number, ctypes.byref(kind))
        if status != 0:
            return RegistryEntry(number, remote=True, error=KivoError(status, f"device {number}"))
        device_type = ctypes.create_string_buffer(_TEXT)
        lib.GetDeviceTypeReg(number, device_type)
        if kind.value == _CONNECT_TYPE_NET:
            mac, ip, port = ctypes.create_string_buffer(_TEXT), ctypes.create_string_buffer(_TEXT), ctypes.c_uint16()
            status = lib.GetNetInfo(number, mac, ip, ctypes.byref(port))
            if status != 0:
                return RegistryEntry(number, True, "NET", error=KivoError(status, f"device {number}"))
            return RegistryEntry(number, True, "NET", ip_address=_text(ip), udp_port=port.value,
                                 device_type=_text(device_type))
        vendor, product, serial = (ctypes.create_string_buffer(_TEXT) for _ in range(3))
        status = lib.GetUsbInfo(number, vendor, product, serial)
        if status != 0:
            return RegistryEntry(number, True, "USB", error=KivoError(status, f"device {number}"))
        return RegistryEntry(number, True, "USB", serial=_text(serial), vendor_id=_text(vendor),
                             product_id=_text(product), device_type=_text(device_type))

    def __getitem__(self, number: int) -> RegistryEntry:
        if number not in self.numbers():
            raise KeyError(number)
        return self.entry(number)

    def __contains__(self, number: object) -> bool:
        return isinstance(number, int) and number in self.numbers()

    def __iter__(self) -> Iterator[RegistryEntry]:
        return iter([self.entry(n) for n in self.numbers()])

    def __len__(self) -> int:
        return len(self.numbers())

    @property
    def path(self) -> str:
        return registry_path()


registry = Registry()


def parse_address(text: str) -> tuple[str, str, int]:
    """("udp", dotted IPv4, port) or ("usb", serial, 0) for udp://HOST[:PORT] and usb://SERIAL."""
    if text.startswith("udp://"):
        rest = text[len("udp://"):]
        host, port = rest, DEFAULT_UDP_PORT
        if ":" in rest:
            host, _, port_text = rest.rpartition(":")
            if not port_text.isdigit() or not 1 <= int(port_text) <= 0xFFFF:
                raise ValueError(f"the port of {text!r} is not 1..65535")
            port = int(port_text)
        if not host:
            raise ValueError(f"{text!r} names no host")
        try:
            ip = socket.gethostbyname(host)
        except OSError as error:
            raise ValueError(f"no IPv4 address for {host!r}: {error}") from None
        return "udp", ip, port
    if text.startswith("usb://"):
        serial = text[len("usb://"):]
        if not serial or len(serial) > 25 or any(c in serial for c in "\r\n\f\x1a=[]"):
            raise ValueError(f"{text!r}: a serial number of 1 to 25 characters")
        return "usb", serial, 0
    raise ValueError(f"{text!r} is not udp://HOST[:PORT] or usb://SERIAL")


class _PrivateRegistry:
    """The private copy of the registry that lists units named by address, one number per address."""

    def __init__(self) -> None:
        self._folder: Optional[str] = None
        self._numbers: dict[tuple[str, str, int], int] = {}
        self._previous: Optional[str] = None

    def number_for(self, address: tuple[str, str, int]) -> int:
        with registry_lock:
            return self._number_for(address)

    def _number_for(self, address: tuple[str, str, int]) -> int:
        if address in self._numbers:
            return self._numbers[address]
        kind, where, port = address
        if kind == "udp":
            keys = {"IsRemote": "1", "ConnectType": "NET", "DeviceType": "KIVO", "IPAddress": where,
                    "UDPPort": str(port), "MACAddress": "00:00:00:00:00:00"}
        else:
            # The FT2232H of every Kivo unit: FTDI's vendor id and the dual-interface product id.
            keys = {"IsRemote": "1", "ConnectType": "USB", "DeviceType": "TVR-1553KIVO/Vk", "VendorID": "0403",
                    "ProductID": "6010", "Serial_Number": where}
        number = self._add(keys)
        self._numbers[address] = number
        return number

    def _add(self, keys: dict[str, str]) -> int:
        lib = library()
        if self._folder is None:
            self._folder = tempfile.mkdtemp(prefix="tvrkivo.")
            self._previous = os.environ.get(REGISTRY_VARIABLE)
            atexit.register(self.remove)
        # Each addition writes a new copy of the registry in force (the last copy, after the first).
        target = os.path.join(self._folder, f"TavrinDevices{len(self._numbers)}.ini")
        copy = lib.ini_open(target.encode(), b"w", b"")
        if not copy:
            raise OSError(f"cannot write {target}")
        try:
            original = lib.ini_open(registry_path().encode(), b"r", b"")
            if original:
                failed = lib.ini_append(copy, original) != 0
                lib.ini_close(original)
                if failed:
                    raise OSError(f"cannot copy the registry {registry_path()}")
            free = next((n for n in range(255, -1, -1) if lib.ini_locateHeading(copy, f"DEV{n}".encode()) != 0),
                        None)
            if free is None:
                raise OSError("the registry lists every device number from 0 to 255")
            lib.ini_locateHeading(copy, f"DEV{free}".encode())
            for key, value in keys.items():
                lib.ini_locateKey(copy, key.encode())
                if lib.ini_writeString(copy, value.encode()) != 0:
                    raise OSError(f"cannot list the unit: {key}={value}")
        finally:
            closed = lib.ini_close(copy)
        if closed != 0:
            raise OSError(f"cannot write {target}")
        os.environ[REGISTRY_VARIABLE] = target
        return free

    def remove(self) -> None:
        """Drops the private copy; TAVRIN_DEVICES_INI is as it was before the first addressed unit."""
        with registry_lock:
            self._remove()

    def _remove(self) -> None:
        if self._folder is None:
            return
        if self._previous is None:
            os.environ.pop(REGISTRY_VARIABLE, None)
        else:
            os.environ[REGISTRY_VARIABLE] = self._previous
        shutil.rmtree(self._folder, ignore_errors=True)
        self._folder = None
        self._numbers.clear()


private_registry = _PrivateRegistry()
