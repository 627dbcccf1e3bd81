#!/usr/bin/env bash
# Builds and runs the benchmarks, then prints each command's time as a ratio to its floor.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset default >/dev/null
cmake --build --preset default --target queue_bench >&2
results=$(mktemp)
trap 'rm -f "$results"' EXIT
build/bench/queue_bench --benchmark_out="$results" --benchmark_out_format=json "$@"
python3 - "$results" <<'PY'
import json, sys
runs = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
print("\nAgainst the floor (reading the same rows and opening their payloads):")
for size in (1000, 10000, 50000):
    floor = runs.get(f"BM_Floor_ReadAndOpenRows/{size}")
    for name in ("BM_GetRuntimeSnapshot", "BM_RecordWorkerEvent"):
        key = next((k for k in runs if k.startswith(f"{name}/{size}")), None)
        if floor and key:
            print(f"  {size:>6} events  {name[3:]:<22} {runs[key]:8.2f} ms  "
                  f"= {runs[key] / floor:5.2f} x floor ({floor:.2f} ms)")
print("\nA press against the same press at 1000 events:")
first = next((v for k, v in runs.items() if k.startswith("BM_RecordWorkerEvent/1000/")), None)
for size in (10000, 50000):
    key = next((k for k in runs if k.startswith(f"BM_RecordWorkerEvent/{size}/")), None)
    if first and key:
        print(f"  {size:>6} events  {runs[key]:8.2f} ms  = {runs[key] / first:5.2f} x")
PY
