"""The registry view, the private registry for addressed units, and IRIG-B decoding."""
from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import Simulator
from tvrkivo import IrigTime, Unit, decode_irig, registry
from tvrkivo.registry import private_registry

eInvalidKivoConnectType = -3293


def test_registry_view(workdir: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    path = workdir / "TavrinDevices.ini"
    path.write_text("[DEV25]\nIsRemote=1\nConnectType=NET\nIPAddress=127.0.0.1\nUDPPort=6000\nMACAddress=x\n"
                    "[dev3]\nIsRemote=1\nConnectType=USB\nVendorID=0403\nProductID=6010\nSerial_Number=ATVR1\n"
                    "[DEV7]\n"
                    "[DEV9]\nIsRemote=1\nConnectType=Net\n")
    monkeypatch.setenv("TAVRIN_DEVICES_INI", str(path))
    assert registry.path == str(path)
    assert registry.numbers() == [3, 7, 9, 25]
    assert 25 in registry and 26 not in registry
    net = registry[25]
    assert (net.connection, net.ip_address, net.udp_port) == ("NET", "127.0.0.1", 6000)
    usb = registry[3]
    assert (usb.connection, usb.serial, usb.vendor_id, usb.product_id) == ("USB", "ATVR1", "0403", "6010")
    assert not registry[7].remote
    assert registry[9].error is not None and registry[9].error.code == eInvalidKivoConnectType
    with pytest.raises(KeyError):
        registry[26]
    assert [e.number for e in registry] == [3, 7, 9, 25]


def test_addressed_units_share_a_private_copy_of_the_registry(simulator: Simulator, workdir: Path,
                                                              monkeypatch: pytest.MonkeyPatch) -> None:
    path = workdir / "TavrinDevices.ini"
    path.write_text("[DEV255]\nIsRemote=1\nConnectType=USB\nVendorID=0403\nProductID=6010\nSerial_Number=X\n")
    monkeypatch.setenv("TAVRIN_DEVICES_INI", str(path))
    address = f"udp://127.0.0.1:{simulator.port}"
    with Unit(address) as first, Unit("udp://localhost:" + str(simulator.port)) as second:
        assert first.device == 254  # the highest number the registry leaves free
        assert second.device == first.device  # the same address, the same number
        assert registry[255].serial == "X"  # the registry's own devices stay listed
        assert registry[254].udp_port == simulator.port
    private_registry.remove()
    assert os.environ["TAVRIN_DEVICES_INI"] == str(path)
    assert 254 not in registry


@pytest.mark.parametrize("words, expected", [
    # IRcommand, IRsecondsOfDay, IRdaysHours, IRminsSecs, IRcontrol1, IRcontrol2
    ([0x0400, 0, 0x4D25, 0x5959, 0, 0], IrigTime(134, 26, 0, 0, 1, 0)),  # hour digits taken as they stand
    ([0x0400, 0, 0x5963, 0x5959, 0, 0], IrigTime(166, 0, 0, 0, 1, 0)),
    ([0x0400, 0, (3 << 14) | (6 << 10) | (5 << 6) | (2 << 4) | 3, 0x5959, 0, 0], IrigTime(0, 0, 0, 0, 1, 0)),
    ([0x0401, 0x5180, 0, 0, 0xFFFF, 0x1234], IrigTime(0, 0, 0, 1, 86401, 0x07FF1234)),
])
def test_irig_decoding(words: list[int], expected: IrigTime) -> None:
    assert decode_irig(words) == expected


def test_irig_without_time_available() -> None:
    assert decode_irig([0x0000, 5, 5, 5, 5, 5]) is None


def test_a_library_that_is_not_there_is_an_os_error(tmp_path: Path) -> None:
    program = "import tvrkivo\ntry:\n    tvrkivo.registry.numbers()\nexcept OSError as e:\n    print('OSError', e)\n"
    env = dict(os.environ, TVRKIVO_LIBRARY=str(tmp_path / "missing.so"))
    result = subprocess.run([sys.executable, "-c", program], env=env, capture_output=True, text=True, timeout=60)
    assert result.stdout.startswith("OSError libTvrKivoMs.so not found"), result.stdout + result.stderr
