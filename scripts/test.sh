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

# CI builds with warnings as errors.
preset=default
[ -n "${CI:-}" ] && preset=ci
preset=${TINDLEMARSH_PRESET:-$preset}

if [ -z "${TINDLEMARSH_PRIVATE_SESSION:-}" ]; then
  "$root/scripts/install-deps.sh"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  # Every suite runs in a private desktop session: a throwaway home, session bus and unlocked
  # keyring (harness/user_session.py).
  exec env PYTHONPATH="$root" python3 -m harness.user_session -- "$root/scripts/test.sh" "$@"
fi

echo "== Native tests (in the private session, with its keyring)"
ctest --preset "$preset" --parallel 2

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
