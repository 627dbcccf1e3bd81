#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset: clang, libFuzzer, address and undefined-behaviour
# sanitizers) and runs each for SECONDS (default 20) from its seed corpus in fuzz/corpus.
# Inputs the fuzzer finds go to a scratch folder, so the committed seeds stay as they are. Any
# crash, leak, broken invariant or input slower than 10 s fails the run; the input that showed
# it is kept in build-fuzz/findings/.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (TARGET: e.g. minisign, hosted_replies)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

findings="$root/build-fuzz/findings"
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=()
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  log="$scratch/$target.log"
  # The key and signature texts have a dictionary of their own; the others read JSON.
  dictionary=fuzz/json.dict
  [ "$target" = minisign ] && dictionary=fuzz/minisign.dict
  if "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -dict="$dictionary" -artifact_prefix="$findings/$target-" \
      "$scratch/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz_$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
      grep -o '[0-9]*$') inputs in ${seconds} s, no finding"
  else
    echo "fuzz_$target: FAILED" >&2
    tail -n 60 "$log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz findings in: ${failed[*]} (inputs kept in $findings)" >&2
  exit 1
fi
