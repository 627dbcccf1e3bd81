#!/usr/bin/env bash
# Builds the window and the bare floor window, then prints the window benchmark's figures
# (bench/window_bench.py) from a private display, D-Bus session and throwaway keyring, so nothing
# of the user's own home, keyring or session bus is touched. TINDLEMARSH_BUILD_DIR picks another
# configured build folder than the default preset's.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"

targets=(tindlemarsh-desktop-automation bare_window seed_history)
build=${TINDLEMARSH_BUILD_DIR:-}
if [ -z "$build" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target "${targets[@]}" >&2
  build="$root/build"
else
  cmake --build "$build" --target "${targets[@]}" >&2
fi

# The benchmark imports the test harness package from the checkout, and runs in a private
# desktop session of its own (harness/user_session.py).
export PYTHONPATH="$root${PYTHONPATH:+:$PYTHONPATH}"
python3 -m harness.user_session -- python3 "$root/bench/window_bench.py" \
  --program "$(realpath "$build")/app/tindlemarsh-desktop-automation" \
  --floor "$(realpath "$build")/bench/bare_window" \
  --seeder "$(realpath "$build")/bench/seed_history" "$@" 2> >(grep -v "SpiRegistry" >&2)
