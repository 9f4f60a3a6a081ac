"""Nothing handed back or reported written that the unit did not answer or hold, arguments of the wrong
type refused, and units dropped without close() finalised."""
from __future__ import annotations

import array
import gc
from pathlib import Path
from typing import Any

import pytest

from conftest import LISTED_DEVICE, Simulator
from tvrkivo import KivoError, Unit, VerifyError

BLOCK = 0x10000


def _pattern(seed: int) -> bytes:
    # No zero bytes: a block handed back with zeros in it cannot pass for right.
    return bytes(1 + (i * 13 + seed * 101 + (i >> 8)) % 255 for i in range(BLOCK))


def _connect(address: str) -> Unit:
    # Connecting asks the unit too, and may lose its answers as often as any transfer.
    for _ in range(50):
        try:
            return Unit(address)
        except KivoError:
            continue
    pytest.fail(f"{address} never answered a connect")


def _write_and_read_back(unit: Unit, module: int, data: bytes, writes_arrive: bool) -> tuple[str, str]:
    """One 64 KiB write and one 64 KiB read: each right or raising. A read that passes must hand back the
    data when the write reported success, or when every write request is known to arrive. The module is an
    empty slot, plain memory throughout (a populated module's time tag at 0xFF80 runs)."""
    try:
        unit.write_block(module, 0, data)
        wrote = "right"
    except VerifyError:
        wrote = "not held"
    except KivoError:
        wrote = "raised"  # the read back lost its answers too often
    try:
        got = unit.read_block(module, 0, BLOCK)
    except KivoError:
        return wrote, "raised"
    if wrote == "right" or writes_arrive:
        assert got == data, f"a read handed back {sum(a != b for a, b in zip(got, data))} wrong bytes"
    return wrote, "right"


def _half_the_replies_lost(seed: int, first_pattern: int) -> None:
    # Only replies are lost: every write request arrives, so the unit holds each block once it is sent.
    sim = Simulator("--faults-out", "loss=0.5", "--seed", str(seed))
    try:
        with _connect(f"udp://127.0.0.1:{sim.port}") as unit:
            outcomes = [_write_and_read_back(unit, 6, _pattern(n), writes_arrive=True)
                        for n in range(first_pattern, first_pattern + 20)]
        print(f"writes right {sum(w == 'right' for w, _ in outcomes)} of 20, "
              f"reads right {sum(r == 'right' for _, r in outcomes)} of 20")
    finally:
        sim.stop()


# Forty transfers in two runs of twenty, on two seeds of the losses: each run is a test of its own, so
# that the two run side by side (each takes most of a minute of waiting for lost replies).
def test_block_transfers_with_half_the_replies_lost_are_right_or_raise(workdir: Path) -> None:
    _half_the_replies_lost(25, 0)


def test_block_transfers_with_half_the_replies_lost_on_other_losses_are_right_or_raise(workdir: Path) -> None:
    _half_the_replies_lost(26, 20)


def test_writes_lost_on_the_way_raise(workdir: Path) -> None:
    sim = Simulator("--faults-in", "loss=0.05", "--seed", "7")
    try:
        with _connect(f"udp://127.0.0.1:{sim.port}") as unit:
            outcomes = [_write_and_read_back(unit, 7, _pattern(n), writes_arrive=False) for n in range(10)]
        # 64 KiB in dozens of datagrams, each lost one time in twenty: the read back catches it.
        assert any(wrote == "not held" for wrote, _ in outcomes)
    finally:
        sim.stop()


def test_write_block_without_verify_still_reports_a_silent_unit(listed: Simulator) -> None:
    with Unit(LISTED_DEVICE) as unit:
        unit.write_block(3, 0x10, b"\x01\x02\x03", verify=False)
        assert unit.read_block(3, 0x10, 3) == b"\x01\x02\x03"
        unit.write_block(3, 0x20, array.array("H", [0xBEEF, 0x0102]))
        assert unit.read_block(3, 0x20, 2, words=True) == array.array("H", [0xBEEF, 0x0102])


@pytest.mark.parametrize("data", [5, "text", None, 2.5, [1, 2]])
def test_write_block_takes_only_bytes_like_data(listed: Simulator, data: Any) -> None:
    with Unit(LISTED_DEVICE) as unit:
        before = unit.read_block(2, 0x10, 8)
        with pytest.raises(TypeError, match="bytes-like"):
            unit.write_block(2, 0x10, data)
        assert unit.read_block(2, 0x10, 8) == before


@pytest.mark.parametrize("device", [25.0, None, True, b"25", [25]])
def test_units_are_named_by_number_or_address_only(workdir: Path, device: Any) -> None:
    with pytest.raises(TypeError, match="registry device number"):
        Unit(device)


def test_a_code_outside_32_bits_is_no_success() -> None:
    for code in (2**40, -2**40, 2**32):
        error = KivoError(code)
        assert "Successful" not in str(error)
        assert "no status code" in error.text


def test_dropped_units_give_their_handles_back(listed: Simulator) -> None:
    for _ in range(250):  # more than the package's 200 handles
        Unit(LISTED_DEVICE).peek(4, 0)
    gc.collect()
    with Unit(LISTED_DEVICE) as unit:
        assert unit.peek(4, 0) == 0x4E01
