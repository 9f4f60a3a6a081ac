#!/usr/bin/python3
"""kivoctl scope in a real browser: headless Chromium, driven by Selenium, loads the page that
`kivoctl scope` serves for a kivosim unit on loopback, and checks what a user would look at.

--check page: the IRIG-B time ticks; a value poked through the library shows up in the hex grid within
two refreshes, highlighted; a unit that stops answering (SIGSTOP) is marked with the library's status
text and comes back by itself (SIGCONT); the page breaks none of its content security policy. Saves a
screenshot.

--check time-tags: the 32-bit time tag of module 0 (offset 0xFF80) grows in the plot, then falls to
near 0 after the software time-tag reset (bit 0x0010 of the bank's word 2).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

REFRESH_MS = 500


def fail(message):
    print(f"FAILED: {message}", flush=True)
    sys.exit(1)


class Rig:
    """kivosim, kivoctl scope and Chromium, each ended on the way out."""

    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="scope-browser.")
        # The units are named by udp:// addresses: no registry is read but this empty one.
        self.env = dict(os.environ, TAVRIN_DEVICES_INI=os.path.join(self.work, "TavrinDevices.ini"))
        self.sim = subprocess.Popen([args.kivosim, "--port", "0"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, text=True, cwd=self.work)
        port = self.sim.stdout.readline().strip()
        if not port.isdigit():
            fail(f"kivosim printed no port: {port!r}")
        self.unit = f"udp://127.0.0.1:{port}"
        self.scope = subprocess.Popen([args.kivoctl, "scope", self.unit, "--allow-writes",
                                       "--refresh", str(REFRESH_MS)],
                                      stdout=subprocess.PIPE, text=True, env=self.env, cwd=self.work)
        line = self.scope.stdout.readline()
        found = re.search(r"(http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{32})", line)
        if not found:
            fail(f"kivoctl scope printed no URL: {line!r}")
        self.url = found.group(1)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for switch in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                       f"--user-data-dir={os.path.join(self.work, 'profile')}", "--window-size=1280,1100"):
            options.add_argument(switch)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.browser.get(self.url)

    def close(self):
        try:
            self.browser.quit()
        finally:
            for process in (self.scope, self.sim):
                if process.poll() is None:
                    os.kill(process.pid, signal.SIGCONT)
                    process.terminate()
                    process.wait(timeout=10)
            shutil.rmtree(self.work, ignore_errors=True)

    def kivoctl(self, *words):
        result = subprocess.run([self.args.kivoctl, *words], env=self.env, capture_output=True, text=True,
                                timeout=30, cwd=self.work)
        if result.returncode != 0:
            fail(f"kivoctl {' '.join(words)}: {result.stderr}")
        return result.stdout

    def text(self, element_id):
        # Read in the page in one step: the page replaces its elements at every refresh.
        return self.browser.execute_script(
            "const e = document.getElementById(arguments[0]); return e ? e.textContent : '';", element_id)

    def classes(self, element_id):
        return self.browser.execute_script(
            "const e = document.getElementById(arguments[0]); return e ? e.className : '';", element_id)

    def cell(self, offset):
        """The hex grid's cell at the byte offset: its text and classes, or None."""
        return self.browser.execute_script(
            "const c = document.querySelector(`#grid td[data-offset='${arguments[0]}']`);"
            "return c ? [c.textContent, c.className] : null;", offset)

    def wait(self, what, condition, seconds=15, poll=0.02):
        try:
            return WebDriverWait(self.browser, seconds, poll_frequency=poll).until(lambda _: condition())
        except Exception:
            fail(f"{what} (waited {seconds} s)")


def irig_advances(rig):
    first = rig.wait("the IRIG-B time is shown", lambda: rig.text("irig-0").startswith("day ") and rig.text("irig-0"))
    rig.wait("the IRIG-B time advances", lambda: rig.text("irig-0") not in ("", first))
    print(f"ok: IRIG-B time advances ({first} -> {rig.text('irig-0')})", flush=True)


def poke_shows_highlighted(rig):
    rig.wait("the hex grid shows module 0", lambda: rig.cell(0xFFC0))
    rig.kivoctl("poke", rig.unit, "0", "0xFFC0", "0xBEEF")
    written = time.monotonic()

    def highlighted():
        cell = rig.cell(0xFFC0)
        return cell and cell[0] == "BEEF" and "changed" in cell[1]

    rig.wait("the poked word shows highlighted", highlighted, seconds=5, poll=0.01)
    took = (time.monotonic() - written) * 1000
    # Two refreshes, and a margin for the page's own fetch on a loaded machine.
    if took > 2 * REFRESH_MS + 250:
        fail(f"the poked word took {took:.0f} ms to show, more than two refreshes of {REFRESH_MS} ms")
    print(f"ok: the poked word shows highlighted after {took:.0f} ms", flush=True)


def page_writes(rig):
    form = {"poke-module": "1", "poke-offset": "0x0010", "poke-value": "0x2A2A"}
    for element_id, value in form.items():
        field = rig.browser.find_element(By.ID, element_id)
        if field.tag_name == "select":
            field.find_element(By.CSS_SELECTOR, f"option[value='{value}']").click()
        else:
            field.clear()
            field.send_keys(value)
    rig.browser.find_element(By.CSS_SELECTOR, "#poke-form button").click()
    rig.wait("the page's write is read back", lambda: rig.text("poke-result").startswith("written and read back"))
    peeked = rig.kivoctl("peek", rig.unit, "1", "0x10")
    if "2A2A" not in peeked.upper():
        fail(f"the page's write is not in the unit: {peeked}")
    print("ok: the page's write reaches the unit and is read back", flush=True)


def plot_irig_seconds(rig):
    rig.browser.find_element(By.CSS_SELECTOR, "#plot-module option[value='4']").click()
    field = rig.browser.find_element(By.ID, "plot-offset")
    field.clear()
    field.send_keys("22")
    rig.browser.find_element(By.CSS_SELECTOR, "#plot-bits option[value='16']").click()
    rig.browser.find_element(By.CSS_SELECTOR, "#plot-form button").click()
    rig.wait("the second plotted value is shown", lambda: rig.text("plot-value-1") not in ("", "…"))
    rig.wait("the chart draws", lambda: rig.browser.find_elements(By.CSS_SELECTOR, "#chart canvas"))


def plots_change_while_fetches_are_out(rig):
    """Plots removed and added again at odd moments: an answer to a fetch that asked for the old list must
    not reach the chart (dygraphs logs a column mismatch, which no_policy_violations reports)."""
    remove_second = "#plot-items li:nth-child(2) button"
    for pause in (0.011, 0.023, 0.037, 0.051, 0.079, 0.097, 0.131, 0.173, 0.211, 0.263):
        rig.browser.find_element(By.CSS_SELECTOR, remove_second).click()
        time.sleep(pause)
        rig.browser.find_element(By.CSS_SELECTOR, "#plot-form button").click()
        time.sleep(pause)
    rig.wait("the second plotted value is shown again", lambda: rig.text("plot-value-1") not in ("", "…"))
    print("ok: plots changed while fetches were out", flush=True)


def stopped_unit_recovers(rig):
    os.kill(rig.sim.pid, signal.SIGSTOP)
    rig.wait("the stopped unit is marked", lambda: "unreachable" in rig.classes("unit-0") and rig.text("failure-0"))
    failure = rig.text("failure-0")
    if "[e" not in failure:
        fail(f"the stopped unit's mark carries no library status text: {failure!r}")
    print(f"ok: stopped unit marked: {failure}", flush=True)
    os.kill(rig.sim.pid, signal.SIGCONT)
    rig.wait("the unit comes back", lambda: "unit" in rig.classes("unit-0") and "unreachable" not in rig.classes("unit-0"))
    print("ok: the unit comes back by itself", flush=True)


def no_policy_violations(rig):
    problems = [entry["message"] for entry in rig.browser.get_log("browser")
                if entry["level"] == "SEVERE" and "favicon" not in entry["message"]]
    if problems:
        fail("the page logged errors: " + "; ".join(problems))
    print("ok: no errors and no content security policy violations in the page", flush=True)


def time_tag(rig, screenshot):
    value = lambda: int(rig.text("plot-value-0").split(" ")[0]) if rig.text("plot-value-0")[:1].isdigit() else None
    rig.wait("the time tag is shown", lambda: value() is not None)
    first = value()
    rig.wait("the time tag grows", lambda: value() > first + 1000)
    before = value()
    rig.kivoctl("poke", "--no-verify", rig.unit, "4", "2", "0x0010")  # a write-only command word
    rig.wait("the time tag falls after the reset", lambda: value() < before and value() < 2_000_000, seconds=5)
    print(f"ok: the time tag grew to {before} and fell to {value()} after the reset", flush=True)
    if screenshot:
        time.sleep(3)  # the ramp again after the drop, for the picture
        rig.browser.save_screenshot(screenshot)
        print(f"screenshot: {screenshot}", flush=True)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kivoctl", required=True)
    parser.add_argument("--kivosim", required=True)
    parser.add_argument("--check", choices=("page", "time-tags"), required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    args.kivoctl, args.kivosim = os.path.abspath(args.kivoctl), os.path.abspath(args.kivosim)
    rig = Rig(args)
    try:
        if args.check == "time-tags":
            return time_tag(rig, args.screenshot)
        irig_advances(rig)
        poke_shows_highlighted(rig)
        page_writes(rig)
        plot_irig_seconds(rig)
        plots_change_while_fetches_are_out(rig)
        time.sleep(4)  # a few seconds of plot for the picture
        if args.screenshot:
            rig.browser.save_screenshot(args.screenshot)
            print(f"screenshot: {args.screenshot}", flush=True)
        stopped_unit_recovers(rig)
        no_policy_violations(rig)
        return 0
    finally:
        rig.close()


if __name__ == "__main__":
    sys.exit(main())
