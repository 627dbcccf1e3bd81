#!/usr/bin/env bash
# Cross-builds the core for 64-bit Windows and runs its tests under Wine, in a throwaway Wine
# prefix inside the build folder. Installs what it needs; touches no Wine prefix of the user's.
# TINDLEMARSH_WINDOWS_TESTS=REGEX runs only the tests whose names it matches.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
build="$root/build-windows"
"$root/scripts/prepare-windows-sources.sh" "$build/third-party"

cmake --preset windows >/dev/null
cmake --build --preset windows

# A fresh prefix every run, with one wineserver kept for the whole run: a server started per
# test keeps ctest waiting for it to exit.
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 &
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
# No display here: Wine's null graphics driver makes windows that nothing shows, so that the
# window program goes as far as its web view, as on a PC.
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1

# Test authorities trusted the way a Windows machine trusts one: in the user's root certificate
# store (of this prefix only). The hosted tests' peers run here on the build machine, started
# for this run; the reference service is for the command console's run.
trust() { /usr/lib/wine/wine64 "$build/tools/trust-certificate-authority.exe" "Z:$1"; }
export TINDLEMARSH_SCRIPTED_PEER_DIR="$build/scripted-peer"
rm -rf "$TINDLEMARSH_SCRIPTED_PEER_DIR"
python3 hosted/scripted_peer.py "$TINDLEMARSH_SCRIPTED_PEER_DIR" </dev/null >/dev/null 2>&1 &
peer=$!
trap 'kill $peer 2>/dev/null || true; wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
for _ in $(seq 100); do
  [ -f "$TINDLEMARSH_SCRIPTED_PEER_DIR/control-port" ] && break
  kill -0 $peer 2>/dev/null || { echo "the hosted tests' peer did not start" >&2; exit 1; }
  sleep 0.1
done
[ -f "$TINDLEMARSH_SCRIPTED_PEER_DIR/control-port" ] ||
  { echo "the hosted tests' peer did not start in time" >&2; exit 1; }
trust "$TINDLEMARSH_SCRIPTED_PEER_DIR/ca.pem"
export TINDLEMARSH_REFERENCE_STATE="$build/reference-service"
python3 tools/reference-service/reference_service.py --state-dir "$TINDLEMARSH_REFERENCE_STATE" \
  config >/dev/null
trust "$TINDLEMARSH_REFERENCE_STATE/tls/ca.pem"

echo "== Windows tests (under Wine)"
# TINDLEMARSH_WINDOWS_TESTS=REGEX runs only the tests it matches (ctest -R).
ctest --preset windows --parallel 2 ${TINDLEMARSH_WINDOWS_TESTS:+-R "$TINDLEMARSH_WINDOWS_TESTS"}
