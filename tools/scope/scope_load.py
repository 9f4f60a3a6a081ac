#!/usr/bin/python3
"""What `kivoctl scope` costs: the requests it sends a unit, and its memory over a long run.

  tools/scope/scope_load.py rate   [--pages 2] [--seconds 30]   requests per second at the unit
  tools/scope/scope_load.py memory [--passes 100000]            VmRSS of the scope over the passes

Both run kivosim and kivoctl scope from build/ on loopback. The pages are stand-ins that fetch what the
scope's own page fetches (one snapshot per refresh naming the default hex range and plotted value), so
the unit is asked what it would be asked with that many browser pages open. The unit's request counts
come from kivosim's "stats" command; the memory from /proc/PID/status.
"""
import argparse
import json
import os
import re
import subprocess
import threading
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("TVR_BUILD_DIR", os.path.join(ROOT, "build"))
QUERY = "range=0:0:65408:128:w&plot=0:0:65408:32"


def start(refresh_ms):
    sim = subprocess.Popen([os.path.join(BUILD, "sim/kivosim/kivosim"), "--port", "0"], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, text=True)
    port = sim.stdout.readline().strip()
    env = dict(os.environ, TAVRIN_DEVICES_INI="/nonexistent/TavrinDevices.ini")
    scope = subprocess.Popen([os.path.join(BUILD, "apps/kivoctl/kivoctl"), "scope", f"udp://127.0.0.1:{port}",
                              "--refresh", str(refresh_ms)], stdout=subprocess.PIPE, text=True, env=env)
    url = re.search(r"(http://\S+)", scope.stdout.readline()).group(1)
    return sim, scope, url


def unit_requests(sim):
    sim.stdin.write("stats\n")
    sim.stdin.flush()
    while True:
        line = sim.stdout.readline()
        if line.startswith("requests:"):
            numbers = [int(n) for n in re.findall(r"(\d+)", line)]
            byte_reads, word_reads, _, byte_writes, word_writes = numbers[:5]
            return byte_reads + word_reads + byte_writes + word_writes


def snapshot(url, watch=True):
    """The scope's snapshot; watch=False names no range or value (reads nothing more at the unit)."""
    base = url.replace("/?token=", "/api/snapshot?token=")
    with urllib.request.urlopen(f"{base}&{QUERY}" if watch else base, timeout=10) as answer:
        return json.load(answer)


def page(url, refresh_s, stop):
    while not stop.is_set():
        snapshot(url)
        stop.wait(refresh_s)


def stop_all(*processes):
    for p in processes:
        p.terminate()
        p.wait(timeout=10)


def rate(args):
    sim, scope, url = start(500)
    stop = threading.Event()
    pages = [threading.Thread(target=page, args=(url, 0.5, stop)) for _ in range(args.pages)]
    for p in pages:
        p.start()
    time.sleep(3)  # the pages' items are read from here on
    first, t0, pass0 = unit_requests(sim), time.monotonic(), snapshot(url, False)["units"][0]["pass"]
    time.sleep(args.seconds)
    last, t1, pass1 = unit_requests(sim), time.monotonic(), snapshot(url, False)["units"][0]["pass"]
    stop.set()
    for p in pages:
        p.join()
    stop_all(scope, sim)
    requests, seconds, passes = last - first, t1 - t0, pass1 - pass0
    print(f"pages {args.pages}, refresh 500 ms, {seconds:.1f} s: {requests} requests at the unit, "
          f"{requests / seconds:.1f} per second, {passes} passes, {requests / max(passes, 1):.2f} requests per pass")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1))


def memory(args):
    sim, scope, url = start(1)
    stop = threading.Event()
    holder = threading.Thread(target=page, args=(url, 0.5, stop))
    holder.start()
    print("passes     VmRSS KiB")
    start_time = time.monotonic()
    while True:
        passes = snapshot(url, False)["units"][0]["pass"]
        print(f"{passes:>8} {rss_kib(scope.pid):>10}", flush=True)
        if passes >= args.passes:
            break
        time.sleep(args.every)
    stop.set()
    holder.join()
    print(f"{passes} passes in {time.monotonic() - start_time:.0f} s")
    stop_all(scope, sim)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    r = sub.add_parser("rate")
    r.add_argument("--pages", type=int, default=2)
    r.add_argument("--seconds", type=float, default=30)
    m = sub.add_parser("memory")
    m.add_argument("--passes", type=int, default=100000)
    m.add_argument("--every", type=float, default=10)
    args = parser.parse_args()
    rate(args) if args.what == "rate" else memory(args)


if __name__ == "__main__":
    main()
