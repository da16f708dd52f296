#!/usr/bin/env bash
# The chaos campaign at any length: plays seeds FIRST to FIRST+COUNT-1 of the
# command line's campaign (tests/cli/ChaosTest.cpp), JOBS at a time, and
# prints one table: the runs, the faults by kind and by what the update was
# doing when they struck, the outcomes, the worst time from the calm to the
# update's end, and every seed that broke a promise (with how to replay it).
#   scripts/chaos-soak.sh [COUNT] [JOBS] [FIRST]     (default 100, nproc, 1)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
count="${1:-100}"
jobs="${2:-$(nproc)}"
first="${3:-1}"
cmake --preset default >/dev/null
cmake --build --preset default --target chaos_tests fwupdate >/dev/null
log="$(mktemp -t solvane-chaos-XXXXXX.jsonl)"
export SOLVANE_CHAOS_LOG="$log"
seq "$first" $((first + count - 1)) |
  xargs -P "$jobs" -I{} sh -c 'SOLVANE_CHAOS_SEEDS={} build/default/tests/cli/chaos_tests >/dev/null 2>&1 || true'
python3 - "$log" "$count" <<'PY'
import collections, json, sys
runs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
print(f"runs: {len(runs)} of {sys.argv[2]}")
kinds = collections.Counter()
phases = collections.Counter()
for r in runs:
    for f in r["faults"]:
        kinds[f["kind"]] += 1
        phases[(f["kind"], f["phase"])] += 1
print("\nfaults by kind and phase:")
for kind, n in sorted(kinds.items()):
    print(f"  {kind:22} {n:5}")
    for (k, phase), m in sorted(phases.items()):
        if k == kind:
            print(f"      {phase:30} {m:5}")
outcomes = collections.Counter((r["outcome"] or "none", r["update_status"]) for r in runs)
print("\noutcomes of the update (status):")
for (outcome, status), n in sorted(outcomes.items(), key=lambda x: -x[1]):
    print(f"  {outcome:30} {status:4} {n:5}")
restores = collections.Counter(r["restore_status"] for r in runs)
print("\nthe restore afterwards (status): " + ", ".join(f"{s}: {n}" for s, n in sorted(restores.items())))
worst = max(runs, key=lambda r: r["calm_to_end_s"], default=None)
if worst:
    print(f"\nworst time from the calm to the end: {worst['calm_to_end_s']:.1f} s (seed {worst['seed']})")
    print(f"longest update: {max(r['update_s'] for r in runs):.1f} s")
bad = [r for r in runs if not r["ok"]]
print(f"\nruns that broke a promise: {len(bad)}")
for r in bad:
    print(f"  seed {r['seed']}: {'; '.join(r['problems'])}  (replay: SOLVANE_CHAOS_SEEDS={r['seed']} build/default/tests/cli/chaos_tests)")
sys.exit(1 if bad or len(runs) != int(sys.argv[2]) else 0)
PY
