#!/usr/bin/env bash
# Builds the program and opens its window, installing what it needs. It starts the reference
# hosted service on loopback, builds the program against it and prints a fresh pairing code.
#
# On a desktop session the program uses the real keyring and data folder. Without a session bus
# (a server or container) it runs in a private session with a development keyring and data
# folder under .dev-home/ in the checkout, so nothing of a real user is touched.
#
# The command console (the same commands without the window) is build-dev/tools/tindlemarsh-invoke.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/install-deps.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'EOF'
There is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).
  On a server, run it on a virtual display:   xvfb-run -a ./scripts/run.sh
  Or see the interface alone in a browser:    npm --prefix ui ci && npm --prefix ui run preview
EOF
  exit 1
fi

# The reference hosted service on loopback, so that this PC can be paired at once. Its key,
# port and certificate authority stay the same for its state folder (.reference-service/).
service="$root/tools/reference-service/reference_service.py"
base_url=$("$service" start)
mapfile -t service_settings < <("$service" config --format json | python3 -c '
import json, sys
settings = json.load(sys.stdin)
print("-DTINDLEMARSH_SERVICE_URL=" + settings["baseUrl"])
print("-DTINDLEMARSH_SERVICE_KEY=" + settings["publishableKey"])
print("-DTINDLEMARSH_DEV_CA_FILE=" + settings["caFile"])')

# A development build configured against it; the normal build in build/ stays unconfigured.
cmake -S "$root" -B "$root/build-dev" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTINDLEMARSH_BUILD_TESTS=OFF -DTINDLEMARSH_BUILD_BENCHMARKS=OFF "${service_settings[@]}" >/dev/null
cmake --build "$root/build-dev" --target tindlemarsh-desktop tindlemarsh-invoke >&2

echo "Reference hosted service: $base_url" >&2
echo "Pairing code for this PC (one use): $("$service" mint-code)" >&2

program="$root/build-dev/app/tindlemarsh-desktop"
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec "$program"
fi

dev_home="$root/.dev-home"
echo "No session bus: using the development keyring and data folder in $dev_home" >&2
# A development keyring only: its password guards nothing of a real user.
exec env PYTHONPATH="$root" python3 -m harness.user_session --folder "$dev_home" \
  --password "${TINDLEMARSH_DEV_KEYRING_PASSWORD:-development}" -- "$program"
