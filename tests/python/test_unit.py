"""Unit against the unit simulator: the same checks kivoctl's tests make, through Python."""
from __future__ import annotations

import array
from pathlib import Path
from typing import Callable

import pytest

from conftest import LISTED_DEVICE, Simulator, list_unit
from tvrkivo import KivoError, Unit, status_text
from tvrkivo import unit as unit_module

eDeviceNotListedAsKivo = -3286
eNetKivoDeviceNotFound = -3291
ekerneltimeout = -1038


def test_peek_reads_the_register_bank(listed: Simulator) -> None:
    with Unit(LISTED_DEVICE) as unit:
        assert unit.peek(4, 0) == 0x4E01  # 7100-series signature, unique ID 1
        assert unit.peek(4, 50) == 0xE553  # board type
        assert [unit.peek(4, 8 + 2 * m) & 0x1F for m in range(4)] == [4, 4, 5, 13]


def test_poke_then_peek_and_blocks_by_address(simulator: Simulator) -> None:
    with Unit(f"udp://127.0.0.1:{simulator.port}") as unit:
        unit.poke(1, 0x10, 0xCAFE)
        assert unit.peek(1, 0x10) == 0xCAFE
        assert unit.read_block(1, 0x10, 2) == b"\xfe\xca"

        pattern = bytes((i * 7 + 3) & 0xFF for i in range(3000))
        unit.write_block(2, 0x100, pattern)
        assert unit.read_block(2, 0x100, len(pattern)) == pattern

        words = array.array("H", [0x1234, 0xABCD, 0x0001])
        unit.write_block(3, 0x20, words)
        assert unit.read_block(3, 0x20, 3, words=True) == words
        assert unit.read_block(3, 0x20, 2) == b"\x34\x12"


def test_whole_module_round_trip(listed: Simulator) -> None:
    # Slot 6 is empty, plain memory throughout; a populated module's time tag at 0xFF80 runs.
    data = bytes((i * 131 + (i >> 8)) & 0xFF for i in range(0x10000))
    with Unit(LISTED_DEVICE) as unit:
        unit.write_block(6, 0, data)
        assert unit.read_block(6, 0, 0x10000) == data


def test_irig_time_is_read_and_decoded(listed: Simulator) -> None:
    with Unit(LISTED_DEVICE) as unit:
        time = unit.irig_time()
    assert time is not None
    assert 0 <= time.hours <= 23 and 0 <= time.minutes <= 59 and 0 <= time.seconds <= 59
    assert 1 <= time.seconds_of_day <= 86401


def test_irig_time_absent_is_none(workdir: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    sim = Simulator("--no-irig")
    try:
        list_unit(workdir, sim.port, monkeypatch)
        with Unit(LISTED_DEVICE) as unit:
            assert unit.irig_time() is None
    finally:
        sim.stop()


def test_silent_unit_raises_with_the_librarys_code_and_text(workdir: Path, silent_port: int) -> None:
    with pytest.raises(KivoError) as raised:
        Unit(f"udp://127.0.0.1:{silent_port}")
    assert raised.value.code == eNetKivoDeviceNotFound
    assert raised.value.text == status_text(eNetKivoDeviceNotFound)
    assert raised.value.text.endswith("[eNetKivoDeviceNotFound]")
    assert not unit_module._handles_in_use, "a failed connect gives its handle back"


def test_unit_that_falls_silent_raises_instead_of_reading_zeros(workdir: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    sim = Simulator()
    list_unit(workdir, sim.port, monkeypatch)
    with Unit(LISTED_DEVICE) as unit:
        unit.poke(0, 0, 0x1111)
        sim.stop()
        with pytest.raises(KivoError) as peeked:
            unit.peek(0, 0)
        assert peeked.value.code == eNetKivoDeviceNotFound
        with pytest.raises(KivoError):
            unit.read_block(0, 0, 64)
        with pytest.raises(KivoError):
            unit.write_block(0, 0, b"\x01\x02")


def test_unlisted_device_raises(listed: Simulator) -> None:
    with pytest.raises(KivoError) as raised:
        Unit(99)
    assert raised.value.code == eDeviceNotListedAsKivo
    assert "[eDeviceNotListedAsKivo]" in str(raised.value)


def test_closing_releases_and_later_calls_raise(listed: Simulator) -> None:
    with Unit(LISTED_DEVICE) as unit:
        unit.peek(2, 0)
        assert len(unit_module._handles_in_use) == 2  # the register bank and module 2
    assert not unit_module._handles_in_use
    with pytest.raises(KivoError):
        unit.peek(4, 0)
    unit.close()  # a second close does nothing


@pytest.mark.parametrize("call", [
    lambda u: u.peek(8, 0),
    lambda u: u.peek(0, 0xFFFF),
    lambda u: u.poke(0, 0, 0x10000),
    lambda u: u.read_block(0, 0xFF00, 0x101),
    lambda u: u.write_block(0, 0xFFFF, b"ab"),
])
def test_arguments_outside_the_module_are_refused_before_anything_is_sent(listed: Simulator, call: Callable[[Unit], object]) -> None:
    with Unit(LISTED_DEVICE) as unit:
        with pytest.raises(ValueError):
            call(unit)


def test_bad_addresses_are_value_errors(workdir: Path) -> None:
    for address in ["udp://", "udp://127.0.0.1:0", "udp://127.0.0.1:70000", "usb://", "tcp://127.0.0.1", "-1"]:
        with pytest.raises(ValueError):
            Unit(address)
    with pytest.raises(ValueError):
        Unit(70000)


def test_wait_interrupt_answers_the_count(listed: Simulator) -> None:
    """kivosim raises module 2's interrupt on request until a raise notifies the armed wait."""
    import threading
    import time

    outcome: list[object] = []

    def wait(unit: Unit) -> None:
        try:
            outcome.append(unit.wait_interrupt(2, 60000))
        except BaseException as error:  # reported by the main thread
            outcome.append(error)

    with Unit(LISTED_DEVICE) as unit:
        waiter = threading.Thread(target=wait, args=(unit,))
        waiter.start()
        raised = 0
        while True:
            # A raise before the wait armed the module is counted but notifies no one: raise again.
            raised += 1
            reply = listed.command("interrupt 2")
            if reply == "interrupt 2 raised, 1 notification(s)":
                break
            assert reply == "interrupt 2 raised, 0 notification(s)" and raised < 3000
            time.sleep(0.02)
        waiter.join(60)
        assert outcome == [raised]


def test_wait_interrupt_time_out_raises_the_librarys_status(listed: Simulator) -> None:
    with Unit(LISTED_DEVICE) as unit:
        with pytest.raises(KivoError) as raised:
            unit.wait_interrupt(2, 50)
        assert raised.value.code == ekerneltimeout
        assert raised.value.text == status_text(ekerneltimeout)
        with pytest.raises(ValueError):
            unit.wait_interrupt(2, -1)


def test_threads_share_a_unit(listed: Simulator) -> None:
    """Words and blocks from several threads at once, each on its own part of a module."""
    import threading

    errors: list[BaseException] = []

    def work(index: int, unit: Unit) -> None:
        try:
            base = 0x1000 * index
            for n in range(40):
                unit.poke(6, base, n)
                assert unit.peek(6, base) == n
                block = bytes([index, n]) * 64
                unit.write_block(6, base + 0x100, block)
                assert unit.read_block(6, base + 0x100, len(block)) == block
        except BaseException as error:  # reported by the main thread
            errors.append(error)

    with Unit(LISTED_DEVICE) as unit:
        threads = [threading.Thread(target=work, args=(i, unit)) for i in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert not errors, errors
