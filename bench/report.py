#!/usr/bin/env python3
"""Turns the benchmark runs of bench/run into one table. With a third
argument, the folder of the same runs of an earlier build: both side by side
(figures whose files one of them lacks are left out)."""
import json
import statistics
import sys
from pathlib import Path

out = Path(sys.argv[1])
runs = int(sys.argv[2])
before = Path(sys.argv[3]) if len(sys.argv) > 3 else None


def runs_of(file, name, counter=None, field="real_time"):
    if not (out / file).exists():
        return []
    data = json.loads((out / file).read_text())
    values = []
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration" or not b["name"].startswith(name):
            continue
        values.append(b[counter] if counter else b[field])
    return values


def spread(values, fmt):
    if not values:
        return "n/a", "n/a"
    med = statistics.median(values)
    return fmt.format(med), (fmt + "-" + fmt).format(min(values), max(values))


rows = []


def row(what, values, fmt, goal="", ratio=None):
    med, rng = spread(values, fmt)
    verdict = ""
    if ratio is not None and values:
        verdict = "ok" if ratio(statistics.median(values)) else "MISSED"
    rows.append((what, med, rng, goal, verdict))


def figures(folder):
    """Every row of the table for the runs in folder."""
    global out, rows
    out, rows = folder, []
    ads = runs_of("ads.json", "BM_AdsRead77", "p50_us")
    echo = runs_of("ads.json", "BM_TcpEcho", "p50_us")
    row("ADS 77-byte read p50 (us)", ads, "{:.1f}")
    row("TCP echo of the same sizes p50 (us)", echo, "{:.1f}")
    ratios = [a / e for a, e in zip(ads, echo)]
    row("  ratio ADS / echo", ratios, "{:.2f}", "<= 1.5", lambda v: v <= 1.5)

    # Round trips by placement, round by round: each ratio is taken within one
    # round, where both clients and the echo met the same machine.
    by_round = {}
    lines = (out / "roundtrip.txt").read_text().splitlines() if (out / "roundtrip.txt").exists() else []
    for line in lines:
        placement, rnd, kind, result = line.split(" ", 3)
        by_round.setdefault(placement, {}).setdefault(rnd, {})[kind] = json.loads(result)["p50_us"]
    for placement, label in [("same", "same core"), ("other", "other core")]:
        rounds_of = [r for r in by_round.get(placement, {}).values() if {"ours", "npm", "echo"} <= r.keys()]
        row(f"{label}: TCP echo floor p50 (us)", [r["echo"] for r in rounds_of], "{:.1f}")
        row(f"{label}: npm ads-client p50 (us)", [r["npm"] for r in rounds_of], "{:.1f}")
        row(f"{label}: our client p50 (us)", [r["ours"] for r in rounds_of], "{:.1f}")
        row(f"  {label}: ours / npm, round by round", [r["ours"] / r["npm"] for r in rounds_of], "{:.2f}", "<= 1.0",
            lambda v: v <= 1.0)
        row(f"  {label}: ours / echo floor, round by round", [r["ours"] / r["echo"] for r in rounds_of], "{:.2f}",
            "<= 1.2", lambda v: v <= 1.2)

    connect = [v / 1000 for v in runs_of("link.json", "BM_Connect", "p50_us")]
    row("Connect, 17 exchanges (ms)", connect, "{:.1f}", "<= 60", lambda v: v <= 60)
    row("ExchangeCommand p50 (ms)", [v / 1000 for v in runs_of("link.json", "BM_ExchangeCommand", "p50_us")],
        "{:.2f}", "<= 3", lambda v: v <= 3)
    row("ExchangeCommand p99 (ms)", [v / 1000 for v in runs_of("link.json", "BM_ExchangeCommand", "p99_us")], "{:.2f}")
    row("Poll thread CPU, idle link (% of a core)", runs_of("link.json", "BM_PollThreadIdleCpu", "poll_cpu_share_pct"),
        "{:.2f}", "<= 5", lambda v: v <= 5)
    row("Search of a /24: 250 silent addresses, 3 controllers (s)",
        runs_of("search.json", "BM_SearchSlash24", "search_s"), "{:.2f}", "<= 2.0", lambda v: v <= 2.0)
    row("  controllers found", runs_of("search.json", "BM_SearchSlash24", "found"), "{:.0f}", "3", lambda v: v == 3)
    row("Download session / 8.5 s of pauses", runs_of("firmware.json", "RealTimeSession", "pause_ratio"), "{:.4f}",
        "<= 1.02", lambda v: v <= 1.02)
    row("Whole update / 10.1 s of pauses", runs_of("wizard.json", "BM_WholeUpdate", "pause_ratio"), "{:.4f}",
        "<= 1.05", lambda v: v <= 1.05)
    for arg, label in [(0, "a normal update"), (1, "a restore write unanswered"),
                       (2, "pings answered before ADS is up"), (3, "TCP taken, no ADS answered")]:
        row(f"Longest event-loop stall, {label} (ms)",
            runs_of("wizard.json", f"BM_UpdateStall/fault:{arg}/", "longest_stall_ms"), "{:.0f}", "<= 200",
            lambda v: v <= 200)
    for rtt, cycle in [(100, 10), (300, 10), (300, 50), (300, 200)]:
        goal = 1.3 * rtt + cycle
        row(f"Connect at {rtt} ms round trip, {cycle} ms cycle (ms per exchange)",
            runs_of("link.json", f"BM_SlowLinkConnect/round_trip_ms:{rtt}/cycle_ms:{cycle}/", "exchange_ms"),
            "{:.0f}", f"<= {goal:.0f}", lambda v, goal=goal: v <= goal)
    row("  most requests in flight during a slow connect",
        runs_of("link.json", "BM_SlowLinkConnect/", "max_in_flight"), "{:.0f}", "<= 4", lambda v: v <= 4)
    row("Longest event-loop stall, a controller silent after the stop (ms)",
        runs_of("wizard.json", "BM_UpdateStall/fault:5/", "longest_stall_ms"), "{:.0f}", "<= 200",
        lambda v: v <= 200)
    row("Longest event-loop stall, a normal update at 300 ms round trip (ms)",
        runs_of("wizard.json", "BM_UpdateStall/fault:4/", "longest_stall_ms"), "{:.0f}", "<= 200",
        lambda v: v <= 200)
    row("  that update through the window (s)", runs_of("wizard.json", "BM_UpdateStall/fault:4/", "update_s"),
        "{:.1f}")
    row("  its downloads", runs_of("wizard.json", "BM_UpdateStall/fault:4/", "downloads"), "{:.0f}", "1",
        lambda v: v == 1)
    # Slow-link updates: each ratio against the LAN update of the same run.
    slow = [json.loads(line) for line in (out / "slowlink.jsonl").read_text().splitlines() if line] \
        if (out / "slowlink.jsonl").exists() else []
    row("  slow-link updates that failed", [sum(1 for s in slow if s.get("status", 0) != 0)] if slow else [],
        "{:.0f}", "0", lambda v: v == 0)
    slow_runs = [s for s in slow if s.get("status", 0) == 0]
    lan_runs = [s for s in slow_runs if s["round_trip_ms"] == 0]
    row("Whole update by the command line, LAN, slow-link rows (s)", [s["update_s"] for s in lan_runs], "{:.1f}")
    for rtt, goal in [(100, 1.5), (300, 2.5)]:
        at = [s for s in slow_runs if s["round_trip_ms"] == rtt]
        row(f"  at {rtt} ms round trip (s)", [s["update_s"] for s in at], "{:.1f}")
        row(f"  ratio {rtt} ms / LAN, same run", [s["update_s"] / l["update_s"] for s, l in zip(at, lan_runs)],
            "{:.2f}", f"<= {goal}", lambda v, g=goal: v <= g)
    row("  downloads per update, most over the runs and round trips", [max(s["downloads"] for s in slow)] if slow
        else [], "{:.0f}", "1", lambda v: v == 1)
    row("  most requests in flight through the relay",
        [s["max_in_flight"] for s in slow if s["max_in_flight"] is not None], "{:.0f}", "<= 4", lambda v: v <= 4)
    fleet = [json.loads(line) for line in (out / "fleet.jsonl").read_text().splitlines() if line] \
        if (out / "fleet.jsonl").exists() else []
    row("One update by the command line (s)", [f["single_s"] for f in fleet], "{:.1f}")
    row("Sixteen instruments by one command (s)", [f["fleet_s"] for f in fleet], "{:.1f}")
    row("  ratio sixteen / one", [f["ratio"] for f in fleet], "{:.2f}", "<= 1.3", lambda v: v <= 1.3)
    row("  peak memory of a process (MB)", [f["peak_mb_fleet"] for f in fleet], "{:.1f}")
    row("Wizard peak memory during an update (MB)", runs_of("wizard.json", "BM_WholeUpdate", "peak_rss_MB"), "{:.1f}",
        "<= 60", lambda v: v <= 60)
    for name, label in [("GetParameterValueThroughSelectedEntry", "GetParameterValue, stage 3 (us)"),
                        ("GetSepDevKind", "GetSepDevKind (us)"),
                        ("PositionForVolumePercentChannel400", "PositionForVolumePercent, channel 400, 99 % (us)")]:
        row(label, [v / 1000 for v in runs_of("config.json", name, field="cpu_time")], "{:.2f}")

    if not (out / "package.json").exists():
        return rows
    package = json.loads((out / "package.json").read_text())
    row("Debian package (.deb, KiB)", [package["deb_bytes"] / 1024], "{:.0f}")
    row("  installed, all files (KiB)", [package["installed_kib"]], "{:.0f}")
    row("  installed fwupdate (KiB)", [package["fwupdate_bytes"] / 1024], "{:.0f}")
    row("  installed solvane-sim (KiB)", [package["sim_bytes"] / 1024], "{:.0f}")
    starts = [json.loads(line)["ms"] for line in (out / "start.jsonl").read_text().splitlines() if line]
    row("Wizard start to shown window, build tree (ms)", starts[0], "{:.0f}")
    row("Wizard start to shown window, installed (ms)", starts[1], "{:.0f}", "< 100", lambda v: v < 100)
    # What a start costs before the wizard does anything of its own.
    row("Bare Qt dialog start, same server (ms)", starts[2], "{:.0f}")

    return rows


if before is None:
    table = figures(out)
    header = ("Figure", "Median", "Spread", "Goal", "")
else:
    now = {r[0]: r for r in figures(out) if r[1] != "n/a"}
    then = {r[0]: r for r in figures(before) if r[1] != "n/a"}
    header = ("Figure", "Before", "Spread", "After", "Spread", "Goal", "")
    table = [(name, then[name][1], then[name][2], r[1], r[2], r[3], r[4]) for name, r in now.items() if name in then]
widths = [max(len(r[i]) for r in table + [header]) for i in range(len(header))]
print(" | ".join(h.ljust(w) for h, w in zip(header, widths)))
print("-+-".join("-" * w for w in widths))
for r in table:
    print(" | ".join(c.ljust(w) for c, w in zip(r, widths)))
