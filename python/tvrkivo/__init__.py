"""tvrkivo: Kivo units and 7100-series register banks from Python, over the TvrKivoMs library.

    from tvrkivo import Unit, registry
    with Unit(25) as unit:                 # or Unit("udp://192.0.2.10:5459")
        signature = unit.peek(4, 0)
        unit.write_block(0, 0x100, b"hello")
        print(unit.irig_time())

The library is libTvrKivoMs.so of a build tree next to this package, an installed one, or the file
that TVRKIVO_LIBRARY names. Failures raise KivoError with the library's status code and text.
"""
from .errors import KivoError, VerifyError, status_text
from .irig import IrigTime, decode_irig
from .registry import Registry, RegistryEntry, registry
from .unit import Unit

__all__ = ["KivoError", "VerifyError", "status_text", "IrigTime", "decode_irig", "Registry", "RegistryEntry", "registry", "Unit"]
