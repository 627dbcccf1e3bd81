#!/usr/bin/env bash
# Cross-builds the core for 64-bit Windows and runs its tests under Wine, in a throwaway Wine
# prefix inside the build folder. Installs what it needs; touches no Wine prefix of the user's.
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

# The reference service's development authority, trusted the way a Windows machine trusts one:
# in the user's root certificate store (of this prefix only). Only a build with the command
# console (TINDLEMARSH_WINDOWS_CONSOLE) talks to the service.
if [ -f "$build/tools/trust-certificate-authority.exe" ]; then
  export TINDLEMARSH_REFERENCE_STATE="$build/reference-service"
  python3 tools/reference-service/reference_service.py --state-dir "$TINDLEMARSH_REFERENCE_STATE" \
    config >/dev/null
  /usr/lib/wine/wine64 "$build/tools/trust-certificate-authority.exe" \
    "Z:$TINDLEMARSH_REFERENCE_STATE/tls/ca.pem"
fi

echo "== Windows tests (under Wine)"
ctest --preset windows --parallel 2
