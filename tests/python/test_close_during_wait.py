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
