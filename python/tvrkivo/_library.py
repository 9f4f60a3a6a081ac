"""Finding and loading libTvrKivoMs.so, and the C signatures of the functions this package calls."""
from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from typing import Optional

LIBRARY_VARIABLE = "TVRKIVO_LIBRARY"
_SONAME = "libTvrKivoMs.so.1"

_library: Optional[ctypes.CDLL] = None

# The registry is read through one process-wide handle without a lock: every call that reads it (a
# connect, a one-call word access, a registry query) holds this lock. Transfers on bound connections
# need it not; each connection serialises its own.
registry_lock = threading.RLock()

WORD = ctypes.c_uint16
DWORD_PTR = ctypes.c_size_t


def _candidates() -> list[str]:
    """Where the library may be, most specific first."""
    found = []
    chosen = os.environ.get(LIBRARY_VARIABLE)
    if chosen:
        return [chosen]  # an explicit choice is never second-guessed
    package = Path(__file__).resolve().parent
    # An installed package: the install wrote the way from here to the installed library.
    try:
        from ._installed import LIBRARY_FROM_PACKAGE  # type: ignore[import-not-found]
    except ImportError:
        pass
    else:
        return [str(package / LIBRARY_FROM_PACKAGE), _SONAME]
    # A source tree: python/tvrkivo/ next to the build folder of ./run build.
    tree = package.parents[1]
    for build in ("build", "build-release"):
        candidate = tree / build / "libTvrKivoMs.so"
        if candidate.exists():
            found.append(str(candidate))
    # An installed library, found by the dynamic loader.
    found.append(_SONAME)
    return found


def _declare(lib: ctypes.CDLL) -> None:
    c_int, c_uint, c_char_p = ctypes.c_int, ctypes.c_uint, ctypes.c_char_p
    signatures = {
        "Get_Error_String_KIVO": (None, [c_int, c_int, c_char_p]),
        "Print_Error_KIVO": (c_char_p, [c_int]),
        "b2drmIsRemoteDevice": (ctypes.c_uint32, [c_int]),
        "b2drmIsRemoteDeviceReachable": (c_int, [c_int]),
        "b2drmInitRemoteAccessToDevice": (c_int, [WORD, WORD, c_int]),
        "b2drmReleaseRemoteAccessToDevice": (None, [WORD, WORD, c_int]),
        "b2drmSetBaseAddress": (None, [DWORD_PTR, c_int]),
        "b2drmReadByteBufferFromDpr": (None, [DWORD_PTR, ctypes.c_void_p, c_uint, c_char_p, c_int]),
        "b2drmWriteByteBufferToDpr": (None, [DWORD_PTR, ctypes.c_void_p, c_uint, c_char_p, c_int]),
        "b2drmReadWordBufferFromDpr": (None, [DWORD_PTR, ctypes.c_void_p, c_uint, c_char_p, c_int]),
        "b2drmWriteWordBufferToDpr": (None, [DWORD_PTR, ctypes.c_void_p, c_uint, c_char_p, c_int]),
        "b2drmGetDataChannelStatus": (c_int, [c_int]),
        "b2drmOpenReadWORDClose": (c_int, [c_int, c_int, DWORD_PTR, c_char_p, ctypes.POINTER(WORD), c_int]),
        "b2drmOpenWriteWORDClose": (c_int, [c_int, c_int, DWORD_PTR, c_char_p, WORD, c_int]),
        "b2drmWaitForModuleInterrupt": (c_int, [c_int, c_uint]),
        "b2drmGetModuleInterruptCount": (c_int, [c_int, ctypes.POINTER(ctypes.c_uint32)]),
        "GetRegVal_SZ": (c_int, [WORD, c_char_p, c_int, c_char_p]),
        "GetRegVal_DWORD": (c_int, [WORD, c_char_p, ctypes.POINTER(ctypes.c_uint32)]),
        "IsRemoteDevice": (ctypes.c_uint32, [WORD]),
        "GetConnectionType": (c_int, [WORD, ctypes.POINTER(c_int)]),
        "GetDeviceTypeReg": (c_int, [WORD, c_char_p]),
        "GetNetInfo": (c_int, [WORD, c_char_p, c_char_p, ctypes.POINTER(WORD)]),
        "GetUsbInfo": (c_int, [WORD, c_char_p, c_char_p, c_char_p]),
        "ini_open": (ctypes.c_void_p, [c_char_p, c_char_p, c_char_p]),
        "ini_close": (c_int, [ctypes.c_void_p]),
        "ini_append": (c_int, [ctypes.c_void_p, ctypes.c_void_p]),
        "ini_locateHeading": (c_int, [ctypes.c_void_p, c_char_p]),
        "ini_locateKey": (c_int, [ctypes.c_void_p, c_char_p]),
        "ini_writeString": (c_int, [ctypes.c_void_p, c_char_p]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments


def library() -> ctypes.CDLL:
    """The loaded library; loaded on first use."""
    global _library
    if _library is None:
        errors = []
        for candidate in _candidates():
            try:
                lib = ctypes.CDLL(candidate)
            except OSError as error:
                errors.append(f"{candidate}: {error}")
                continue
            _declare(lib)
            _library = lib
            break
        else:
            raise OSError("libTvrKivoMs.so not found (set " + LIBRARY_VARIABLE + "): " + "; ".join(errors))
    return _library
