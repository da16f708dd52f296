#!/usr/bin/env python3
"""Updates many simulated instruments with one fwupdate command.

    bench/fleet.py <fwupdate> <solvane-sim> [instruments=16]

Starts one solvane-sim per instrument, each on its own 127.x address, and
times one update of a single instrument, then one command that updates all
of them side by side (one process each). Prints one JSON line: both wall
times, their ratio, and the peak memory of the largest process of each run.
"""
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

fwupdate, sim = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 16
base = 100 + os.getpid() % 100


def peak_mb():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0


def run(addresses, env):
    args = [fwupdate, "--yes", "--json"]
    for a in addresses:
        args += ["--address", a]
    t0 = time.monotonic()
    done = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          stdin=subprocess.DEVNULL, timeout=600)
    wall = time.monotonic() - t0
    if done.returncode != 0:
        sys.exit(f"fleet: fwupdate ended with status {done.returncode}: {done.stdout.decode()}")
    return wall


with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=home)
    addresses = [f"127.{base}.0.{i + 1}" for i in range(count + 1)]
    sims = [subprocess.Popen([sim, "--address", a, "--boot-delay-ms", "200", "--idle-close-ms", "0"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for a in addresses]
    try:
        time.sleep(0.5)
        single = run(addresses[:1], env)
        single_peak = peak_mb()
        fleet = run(addresses[1:], env)
        fleet_peak = peak_mb()
    finally:
        for p in sims:
            p.terminate()
        for p in sims:
            p.wait()
print(json.dumps({"instruments": count, "single_s": single, "fleet_s": fleet, "ratio": fleet / single,
                  "peak_mb_single": single_peak, "peak_mb_fleet": fleet_peak}))
