"""Finding and loading libTvrKivoMs.so, and the C signatures of the functions this package calls."""
from __future__ import annotations

import ctypes
import importlib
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


def _installed_path(package: Path) -> Optional[str]:
    """The library that `cmake --install` put beside this package, when it installed the package."""
    try:
        installed = importlib.import_module("._installed", __package__)
    except ImportError:
        return None  # a source tree, or a package installed by pip
    relative = getattr(installed, "LIBRARY_FROM_PACKAGE", None)
    return str(package / relative) if isinstance(relative, str) else None


def _candidates() -> list[tuple[str, str]]:
    """Where the library may be, most specific first, each with how it was found."""
    chosen = os.environ.get(LIBRARY_VARIABLE)
    if chosen:
        return [(chosen, LIBRARY_VARIABLE)]  # an explicit choice is never second-guessed
    package = Path(__file__).resolve().parent
    found = []
    installed = _installed_path(package)
    if installed is not None:
        found.append((installed, "the library installed with this package"))
    else:
        # A checkout: python/tvrkivo/ beside the build folders of ./run build.
        tree = package.parents[1]
        if (tree / "CMakeLists.txt").is_file():
            for build in ("build", "build-release"):
                candidate = tree / build / "libTvrKivoMs.so"
                if candidate.exists():
                    found.append((str(candidate), "the build tree"))
    # An installed library, found by the dynamic loader as any program's would be: LD_LIBRARY_PATH,
    # the folders of /etc/ld.so.conf (after ldconfig) and the system's library folders. By its soname,
    # so that a library of another major version (another ABI) is never taken.
    found.append((_SONAME, "through the dynamic loader: LD_LIBRARY_PATH, ld.so.conf, the system's folders"))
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
    """The loaded library; loaded on first use. OSError names every place tried when none loads."""
    global _library
    if _library is None:
        tried = []
        for candidate, how in _candidates():
            try:
                lib = ctypes.CDLL(candidate)
            except OSError as error:
                tried.append(f"{candidate} ({how}): {error}")
                continue
            _declare(lib)
            _library = lib
            break
        else:
            raise OSError("libTvrKivoMs.so not found; tried " + "; ".join(tried) + ". Set " + LIBRARY_VARIABLE +
                          " to the library's file, or add its folder to LD_LIBRARY_PATH")
    return _library
