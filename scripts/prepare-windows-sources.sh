#!/usr/bin/env bash
# Fetches Debian's source packages of SQLite and libsodium (the versions the Linux build links)
# and the header-only libraries, and prepares them under build-windows/third-party for the
# Windows cross-build, with the system web view's SDK from NuGet (prepare-webview2-sdk.sh). A
# private apt configuration adds the source lines without touching the system's. Idempotent: a
# prepared folder is left as it is.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:-$root/build-windows/third-party}")
webview2_sdk() { "$root/scripts/prepare-webview2-sdk.sh" "$out/webview2"; }
if [ -f "$out/.prepared" ]; then
  webview2_sdk
  exit 0
fi

work="$out/.work"
rm -rf "$out"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

# The same mirrors as the system's binary lines, as source lines.
sources="$work/apt/sources.list"
: >"$sources"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  case "$file" in
    *.list) sed -n 's/^deb \(.*\)$/deb-src \1/p' "$file" >>"$sources" ;;
    *.sources)
      awk 'BEGIN { RS = ""; FS = "\n" }
        { uris = ""; suites = ""; comps = ""; signed = ""; src = 0
          for (i = 1; i <= NF; i++) {
            if ($i ~ /^Types:/ && $i ~ /deb/) src = 1
            if ($i ~ /^URIs:/) uris = substr($i, 7)
            if ($i ~ /^Suites:/) suites = substr($i, 9)
            if ($i ~ /^Components:/) comps = substr($i, 13)
            if ($i ~ /^Signed-By:/) signed = substr($i, 12)
          }
          if (src && uris != "") {
            n = split(suites, s, " ")
            for (j = 1; j <= n; j++)
              printf "deb-src [signed-by=%s] %s %s %s\n", signed, uris, s[j], comps
          } }' "$file" >>"$sources"
      ;;
  esac
done

apt_options=(
  -o "Dir::Etc::SourceList=$sources" -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
  -o "Debug::NoLocking=1"
)
apt-get "${apt_options[@]}" update -qq
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
(cd "$work/src" &&
  apt-get "${apt_options[@]}" source -qq "sqlite3=$(source_version libsqlite3-dev)" \
    "libsodium=$(source_version libsodium-dev)" >/dev/null)

# SQLite: the amalgamation, as the Linux package builds it.
sqlite_dir=$(find "$work/src" -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
(cd "$sqlite_dir" && ./configure --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
mkdir -p "$out/sqlite"
cp "$sqlite_dir/sqlite3.c" "$sqlite_dir/sqlite3.h" "$out/sqlite/"

# libsodium: its source tree; the build compiles only what signature checks need.
sodium_dir=$(find "$work/src" -maxdepth 1 -type d -name 'libsodium-*' | head -n 1)
cp -r "$sodium_dir/src/libsodium" "$out/libsodium"
sodium_version=$(sed -n 's/^AC_INIT(\[libsodium\],\[\([0-9.]*\)\].*/\1/p' "$sodium_dir/configure.ac")
sodium_major=$(sed -n 's/^SODIUM_LIBRARY_VERSION_MAJOR=\([0-9]*\).*/\1/p' "$sodium_dir/configure.ac")
sodium_minor=$(sed -n 's/^SODIUM_LIBRARY_VERSION_MINOR=\([0-9]*\).*/\1/p' "$sodium_dir/configure.ac")
sed -e "s/@VERSION@/$sodium_version/" -e "s/@SODIUM_LIBRARY_VERSION_MAJOR@/$sodium_major/" \
  -e "s/@SODIUM_LIBRARY_VERSION_MINOR@/$sodium_minor/" -e "s/@SODIUM_LIBRARY_MINIMAL_DEF@//" \
  "$out/libsodium/include/sodium/version.h.in" >"$out/libsodium/include/sodium/version.h"

# Header-only libraries from their Debian packages, in a folder of their own: the host's
# /usr/include must never reach the cross-compiler.
mkdir -p "$out/include"
cp -r /usr/include/nlohmann /usr/include/tl "$out/include/"

rm -rf "$work"
touch "$out/.prepared"
webview2_sdk
