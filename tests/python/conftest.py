"""Fixtures: the unit simulator kivosim on a loopback port, a registry listing it, a silent unit."""
from __future__ import annotations

import os
import socket
import subprocess
from pathlib import Path
from typing import Iterator

import pytest

from tvrkivo.registry import private_registry

LISTED_DEVICE = 25


class Simulator:
    def __init__(self, *options: str) -> None:
        program = os.environ.get("KIVOSIM")
        if not program:
            pytest.skip("KIVOSIM does not name the unit simulator")
        # A preload (in sanitizer builds, the runtime the interpreter needs) is not the simulator's: it is
        # a program of its own, and may carry its own copy of that runtime.
        env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
        self.process = subprocess.Popen([program, "--port", "0", *options], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, env=env)
        assert self.process.stdin is not None and self.process.stdout is not None  # both piped
        self.stdin, self.stdout = self.process.stdin, self.process.stdout
        first = self.stdout.readline().strip()
        if not first.isdigit():
            self.stop()
            raise RuntimeError(f"kivosim did not start: {first!r}")
        self.port = int(first)

    def command(self, line: str) -> str:
        """Types a line on kivosim's standard input; answers the line it prints in reply."""
        self.stdin.write(line + "\n")
        self.stdin.flush()
        while True:
            reply = self.stdout.readline()
            if not reply:
                raise RuntimeError(f"kivosim ended before answering {line!r}")
            if not reply.startswith("kivosim:"):  # its banner comes after the port
                return reply.strip()

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)
        self.stdout.close()
        self.stdin.close()


@pytest.fixture
def workdir(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Iterator[Path]:
    # The library writes its files (options, logs) into the working folder.
    monkeypatch.chdir(tmp_path)
    yield tmp_path
    private_registry.remove()


@pytest.fixture
def simulator(workdir: Path) -> Iterator[Simulator]:
    sim = Simulator()
    yield sim
    sim.stop()


def list_unit(folder: Path, port: int, monkeypatch: pytest.MonkeyPatch) -> Path:
    registry = folder / "TavrinDevices.ini"
    registry.write_text(f"[DEV{LISTED_DEVICE}]\nIsRemote=1\nConnectType=NET\nDeviceType=KIVO\n"
                        f"IPAddress=127.0.0.1\nUDPPort={port}\nMACAddress=02:54:56:00:15:53\n")
    monkeypatch.setenv("TAVRIN_DEVICES_INI", str(registry))
    return registry


@pytest.fixture
def listed(simulator: Simulator, workdir: Path, monkeypatch: pytest.MonkeyPatch) -> Simulator:
    """The simulator, listed as device 25."""
    list_unit(workdir, simulator.port, monkeypatch)
    return simulator


@pytest.fixture
def silent_port() -> Iterator[int]:
    """A loopback port where datagrams arrive and nothing answers."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        yield s.getsockname()[1]
