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

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state"
export XDG_RUNTIME_DIR="$scratch/runtime" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The benchmark imports the test harness package from the checkout.
export PYTHONPATH="$root${PYTHONPATH:+:$PYTHONPATH}"
dbus-run-session -- bash -c '
  printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec python3 "$0" --program "$1" --floor "$2" --seeder "$3" "${@:4}"
' "$root/bench/window_bench.py" "$(realpath "$build")/app/tindlemarsh-desktop-automation" \
  "$(realpath "$build")/bench/bare_window" "$(realpath "$build")/bench/seed_history" "$@" 2> >(grep -v "^dbus-daemon\|SpiRegistry" >&2)
