#!/usr/bin/env python3
"""The whole update by the command line over a slow link, against the LAN in
the same run.

    bench/slowlink.py <fwupdate> <solvane-sim> <delay_relay> [--extra-close-delay-ms N]
                      [round trips in ms, default 0 100 300]

For each round trip: a fresh solvane-sim on a 127.x address of its own (a
10 ms program cycle, an image taken only once its download connection has
closed, any target NetId served), with a delay_relay in front of it for the
slow ones (half the round trip each way), and one `fwupdate --yes` against
it. Prints one JSON line per round trip: the update's wall time, the
downloads it took and the most requests the relay saw in flight. With
--extra-close-delay-ms a close crosses the relay that much later than the
bytes (the case where a request on a new connection overtakes a close).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

fwupdate, sim, relay_program = sys.argv[1:4]
rest = sys.argv[4:]
extra_close = []
if rest[:1] == ["--extra-close-delay-ms"]:
    extra_close, rest = ["--extra-close-delay-ms", rest[1]], rest[2:]
round_trips = [int(a) for a in rest] or [0, 100, 300]
base = 100 + os.getpid() % 100


def wait_listening(address, timeout=10.0):
    import socket
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            socket.create_connection((address, 48898), timeout=1).close()
            return
        except OSError:
            time.sleep(0.02)
    sys.exit(f"slowlink: nothing listens on {address}")


failed = False
with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=home)
    for k, rtt in enumerate(round_trips):
        address = f"127.{base}.3.{k + 1}"
        controller = subprocess.Popen(
            [sim, "--address", address, "--boot-delay-ms", "200", "--idle-close-ms", "0", "--cycle-ms", "10",
             "--image-after-download-closed", "--any-target-netid"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        relay = None
        try:
            wait_listening(address)
            target = address
            if rtt > 0:
                relay = subprocess.Popen([relay_program, "--target", address, "--one-way-ms", str(rtt // 2)] + extra_close,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                target = relay.stdout.readline().strip()
                if not target:
                    sys.exit("slowlink: the relay did not start")
            t0 = time.monotonic()
            done = subprocess.run([fwupdate, "--yes", "--json", "--address", target], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                  timeout=900)
            wall = time.monotonic() - t0
            if done.returncode != 0:
                failed = True
                print(f"slowlink: fwupdate ended with status {done.returncode} at {rtt} ms", file=sys.stderr)
            stats = {}
            if relay:
                relay.terminate()
                stats = json.loads(relay.communicate(timeout=30)[0].strip().splitlines()[-1])
        finally:
            if relay and relay.poll() is None:
                relay.kill()
            controller.terminate()
            said = controller.communicate(timeout=30)[0]
        downloads = sum(1 for line in said.splitlines() if line.startswith("solvane-sim: download "))
        print(json.dumps({"round_trip_ms": rtt, "update_s": wall, "status": done.returncode, "downloads": downloads,
                          "max_in_flight": stats.get("max_in_flight")}), flush=True)
sys.exit(1 if failed else 0)
