#!/usr/bin/env bash
# Runs every test suite: the native tests (with a private Secret Service; the window's tests
# each start their own Xvfb and drive the program through WebKitWebDriver), a short run of each
# fuzz target (a clang build of its own in build-fuzz/), the reference service's contract tests,
# the interface's logic and browser tests, and the Windows build's tests under Wine
# (scripts/test-windows.sh); the native tests include building and checking the Debian package
# and the per-user install into a throwaway home. Installs what it needs.
# Nothing touches the user's own home, keyring, session bus or display.
# TINDLEMARSH_PRESET picks another configure preset (e.g. `beside`, to build beside another
# build folder).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"

# CI builds with warnings as errors.
preset=default
[ -n "${CI:-}" ] && preset=ci
preset=${TINDLEMARSH_PRESET:-$preset}

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state"
export XDG_RUNTIME_DIR="$scratch/runtime"
export NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

echo "== Native tests (private D-Bus session with an unlocked keyring)"
dbus-run-session -- bash -c '
  printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  ctest --preset "$1" --parallel 2
' bash "$preset"

echo "== Fuzz targets of the decoders (20 s each)"
"$root/scripts/fuzz.sh" 20

echo "== Reference hosted service tests"
python3 -m unittest discover -s tools/reference-service -p '*_test.py'

if [ -f ui/package.json ]; then
  echo "== Interface tests"
  # The native build has installed the exact packages already, unless the lock file changed.
  [ ui/node_modules/.package-lock.json -nt ui/package-lock.json ] ||
    (cd ui && npm ci --no-audit --no-fund)
  (cd ui && npm test && npm run test:browser)
fi

echo "== Windows build (under Wine)"
"$root/scripts/test-windows.sh"
