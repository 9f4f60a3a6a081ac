"""tvrkivo: Kivo units and 7100-series register banks from Python, over the TvrKivoMs library.

    from tvrkivo import Unit, registry
    with Unit(25) as unit:                 # or Unit("udp://192.0.2.10:5459")
        signature = unit.peek(4, 0)
        unit.write_block(0, 0x100, b"hello")
        print(unit.irig_time())

The library is the file that TVRKIVO_LIBRARY names, else the one installed with this package by
`cmake --install` or the build tree's beside a checkout, else libTvrKivoMs.so.1 wherever the dynamic
loader finds it (LD_LIBRARY_PATH, ld.so.conf), as for a package installed by pip. Failures raise
KivoError with the library's status code and text.
"""
__version__ = "1.0.0"  # the library's version: CMakeLists.txt's project(VERSION)

from .errors import KivoError, VerifyError, status_text
from .irig import IrigTime, decode_irig
from .registry import Registry, RegistryEntry, registry
from .unit import Unit

__all__ = ["__version__", "KivoError", "VerifyError", "status_text", "IrigTime", "decode_irig", "Registry",
           "RegistryEntry", "registry", "Unit"]
