"""The package as pip installs it into a virtual environment, with the library installed apart from it and
found as a user's program finds it: through LD_LIBRARY_PATH, or the file TVRKIVO_LIBRARY names."""
from __future__ import annotations

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import LISTED_DEVICE, Simulator

CHECKOUT = Path(__file__).resolve().parents[2]
SONAME = "libTvrKivoMs.so.1"
DEBIAN_PYTHON = "/usr/bin/python3"  # its venv module and pip are Debian's python3-venv and python3-pip

READ_A_WORD = """
import json, sys
from importlib.metadata import version
import tvrkivo
try:
    with tvrkivo.Unit(int(sys.argv[1])) as unit:
        word = unit.peek(4, 0)
except OSError as error:
    print(json.dumps({"error": str(error)}))
    sys.exit(0)
with open("/proc/self/maps") as maps:
    loaded = sorted({line.split()[-1] for line in maps if "libTvrKivoMs" in line})
print(json.dumps({"word": word, "version": version("tvrkivo"), "package": tvrkivo.__file__, "loaded": loaded}))
"""


def _run(command: list[str], env: dict[str, str], cwd: Path) -> str:
    result = subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, f"{command}: {result.stdout}{result.stderr}"
    return result.stdout


def _clean_environment(folder: Path) -> dict[str, str]:
    """This process's environment without what points at the build tree or at pip's settings; pip's and
    Python's caches and temporary files go into the folder."""
    dropped = {"PYTHONPATH", "TVRKIVO_LIBRARY", "LD_LIBRARY_PATH", "LD_PRELOAD"}
    env = {name: value for name, value in os.environ.items()
           if name not in dropped and not name.startswith("PIP_")}
    env.update(HOME=str(folder), XDG_CACHE_HOME=str(folder / "cache"), TMPDIR=str(folder),
               PIP_CONFIG_FILE=os.devnull, PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    return env


def test_pip_installed_package_reads_a_word_with_the_library_found_as_installed(listed: Simulator,
                                                                                 workdir: Path) -> None:
    built = os.environ.get("TVRKIVO_LIBRARY")
    if not built:
        pytest.skip("TVRKIVO_LIBRARY does not name the built library")
    env = _clean_environment(workdir)

    # The library installed into a prefix of its own, with its soname link, as the install lays it out.
    libdir = workdir / "prefix" / "lib"
    libdir.mkdir(parents=True)
    real = Path(built).resolve()
    shutil.copy2(real, libdir / real.name)
    (libdir / SONAME).symlink_to(real.name)

    # pip builds in the source folder (build/, tvrkivo.egg-info/): it builds a copy, not the checkout.
    source = workdir / "source"
    shutil.copytree(CHECKOUT / "python", source,
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    venv = workdir / "venv"
    _run([DEBIAN_PYTHON, "-m", "venv", "--system-site-packages", str(venv)], env, workdir)
    python = str(venv / "bin" / "python")
    _run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", str(source)], env, workdir)
    installed = list((venv / "lib").glob("python3*/site-packages/tvrkivo/py.typed"))
    assert installed, "py.typed is not installed"

    script = workdir / "read_a_word.py"
    script.write_text(READ_A_WORD)
    # A sanitizer build's library needs its runtime preloaded into the interpreter.
    run_env = dict(env, TAVRIN_DEVICES_INI=os.environ["TAVRIN_DEVICES_INI"])
    if "LD_PRELOAD" in os.environ:
        run_env["LD_PRELOAD"] = os.environ["LD_PRELOAD"]

    for how, extra in [("LD_LIBRARY_PATH", {"LD_LIBRARY_PATH": str(libdir)}),
                       ("TVRKIVO_LIBRARY", {"TVRKIVO_LIBRARY": str(libdir / SONAME)})]:
        read = json.loads(_run([python, str(script), str(LISTED_DEVICE)], dict(run_env, **extra), workdir))
        assert "error" not in read, f"{how}: {read}"
        assert read["word"] == 0x4E01, how  # the register bank's signature
        assert read["version"] == os.environ["TVR_VERSION"], "the package's version is not the library's"
        assert Path(read["package"]).is_relative_to(venv), f"{how}: not the pip-installed package: {read}"
        assert [os.path.realpath(p) for p in read["loaded"]] == [str((libdir / real.name).resolve())], how

    # Neither: unless the system itself has the library installed, the error names what was tried.
    probe = subprocess.run([python, "-c", f"import ctypes; ctypes.CDLL({SONAME!r})"], env=run_env,
                           capture_output=True, timeout=60)
    if probe.returncode != 0:
        read = json.loads(_run([python, str(script), str(LISTED_DEVICE)], run_env, workdir))
        message = read["error"]
        assert message.startswith("libTvrKivoMs.so not found"), message
        for named in (SONAME, "LD_LIBRARY_PATH", "TVRKIVO_LIBRARY"):
            assert named in message, message
