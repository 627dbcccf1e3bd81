#!/usr/bin/env bash
# Builds the program and runs it, installing what it needs.
# Until the window arrives this is the command console: type `get_runtime_snapshot`, or
# `record_worker_event {"input":{...}}`, one command per line.
#
# On a desktop session the program uses the real keyring and data folder. Without a session bus
# (a server or container) it runs in a private session with a development keyring and data
# folder under .dev-home/ in the checkout, so nothing of a real user is touched.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset default >/dev/null
cmake --build --preset default --target tindlemarsh-invoke >&2

program="$root/build/tools/tindlemarsh-invoke"
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec "$program" "$@"
fi

dev_home="$root/.dev-home"
mkdir -p "$dev_home/home" "$dev_home/data"
mkdir -p -m 700 "$dev_home/runtime"
echo "No session bus: using the development keyring and data folder in $dev_home" >&2
export HOME="$dev_home/home" XDG_DATA_HOME="$dev_home/data" XDG_RUNTIME_DIR="$dev_home/runtime"
exec dbus-run-session -- bash -c '
  # A development keyring only: its password guards nothing of a real user.
  printf "%s" "${TINDLEMARSH_DEV_KEYRING_PASSWORD:-development}" |
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$0" "$@"
' "$program" "$@"
