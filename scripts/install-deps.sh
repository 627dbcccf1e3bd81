#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  # libraries
  libsqlite3-dev libssl-dev nlohmann-json3-dev libexpected-dev libsecret-1-dev
  libsodium-dev libcurl4-openssl-dev libwebkit2gtk-4.1-dev zlib1g-dev
  # running: the web process sandbox of the window
  bubblewrap xdg-dbus-proxy
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  dbus dbus-bin gnome-keyring xvfb xauth x11-utils webkit2gtk-driver chromium minisign openssl python3
  # the desktop files and the Debian package
  librsvg2-bin desktop-file-utils appstream lintian
  # fuzz targets: clang and its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # the Windows build, run under Wine; dpkg-dev and tcl unpack and prepare Debian's sources
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine dpkg-dev tcl nsis
  # the Windows programs' icon (icotool) and the tests that read their resources (wrestool)
  icoutils
  # the per-machine Windows installer (wixl; msiinfo reads it back) and Authenticode signing
  wixl msitools osslsigncode
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$package")
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}" >&2
# Another install running at the same time (a second build of this project) is waited for.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
"${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}" >/dev/null
