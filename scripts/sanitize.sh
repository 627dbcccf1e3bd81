#!/usr/bin/env bash
# The sanitizer gate: the whole native suite built with the address and undefined-behaviour
# sanitizers (build-sanitize/), then every GoogleTest program (ctest label "unit") with the thread
# sanitizer (build-tsan/), each in a private desktop session. Any finding fails the run.
# Installs what it needs. Long (two Debug builds): run it before closing a change to the C++.
#
#   scripts/sanitize.sh [address|thread]   (both by default)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
which=${1:-both}
case "$which" in address|thread|both) ;; *) echo "usage: $0 [address|thread]" >&2; exit 2 ;; esac

"$root/scripts/install-deps.sh"
session() { env PYTHONPATH="$root" python3 -m harness.user_session -- "$@"; }

if [ "$which" != thread ]; then
  echo "== Address and undefined-behaviour sanitizers: every native test"
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize
  session ctest --preset sanitize --parallel 2
fi

if [ "$which" != address ]; then
  echo "== Thread sanitizer: the test programs"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan
  session ctest --preset tsan --parallel 2 -L unit
fi
