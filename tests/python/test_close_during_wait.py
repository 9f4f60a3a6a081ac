"""Closing a Unit while another thread waits for one of its interrupts without limit."""
from __future__ import annotations

import threading
import time

from conftest import LISTED_DEVICE, Simulator
from tvrkivo import KivoError, Unit

CANCELLED = -3302  # iIntCancelRcvd: the wait was ended by the release of its handle


def test_close_ends_a_wait_without_limit_with_its_status(listed: Simulator) -> None:
    for _ in range(20):
        unit = Unit(LISTED_DEVICE)
        unit.peek(2, 0)  # binds the module before the wait starts
        outcome: list[object] = []
        ended: list[float] = []

        def wait() -> None:
            try:
                outcome.append(unit.wait_interrupt(2))
            except BaseException as error:  # reported by the main thread
                outcome.append(error)
            ended.append(time.monotonic())

        waiter = threading.Thread(target=wait)
        waiter.start()
        time.sleep(0.1)  # the wait is armed and blocked
        closed = time.monotonic()
        unit.close()
        waiter.join(5)
        assert not waiter.is_alive()
        assert isinstance(outcome[0], KivoError) and outcome[0].code == CANCELLED, outcome
        assert ended[0] - closed < 0.1


def test_close_races_waits_and_block_reads(listed: Simulator) -> None:
    """Each call in flight when another thread closes the unit ends with its data or a KivoError."""
    for round_number in range(200):
        unit = Unit(LISTED_DEVICE)
        unit.peek(2, 0)
        outcome: list[object] = []

        def call() -> None:
            try:
                if round_number % 2 == 0:
                    outcome.append(unit.wait_interrupt(2))
                else:
                    outcome.append(unit.read_block(2, 0, 65536))
            except KivoError as error:
                outcome.append(error)

        caller = threading.Thread(target=call)
        caller.start()
        unit.close()
        caller.join(10)
        assert not caller.is_alive()
        result = outcome[0]
        assert isinstance(result, (KivoError, bytes)), result
        if isinstance(result, bytes):
            assert len(result) == 65536
