#!/usr/bin/env bash
# Builds the program for a release, signs it with minisign and writes the update manifest.
#
#   tools/release/make-release.sh --endpoint URL --base-url URL [options]
#
#   --endpoint URL      where stable-latest.json will be served (https, ends in
#                       /desktop/stable-latest.json); built into the program
#   --base-url URL      https folder the release file will be served from
#   --secret-key PATH   minisign secret key (default: $TINDLEMARSH_RELEASE_SECRET_KEY)
#   --public-key PATH   its public key (default: $TINDLEMARSH_RELEASE_PUBLIC_KEY, else
#                       tools/release/minisign.pub)
#   --notes-file PATH   release notes, shown to the worker with the update
#   --executable PATH   sign this already built program instead of building one
#   --platform KEY      the platform key to publish under: linux-x86_64 (the default, built
#                       here) or windows-x86_64 (both Windows installers, cross-built here in
#                       build-release-windows/, or an installer given with --executable); a
#                       manifest in --out for the same version keeps its other platforms
#   --authenticode-cert PATH, --authenticode-key PATH
#                       a code-signing certificate (PEM, with its chain) and its key: the
#                       Windows build signs the programs, the uninstaller and both installers
#                       with them (osslsigncode); without them the Windows files are unsigned
#   --timestamp-url URL an RFC 3161 time-stamp server for those signatures
#   --version V         the version that program reports (default: the project's version)
#   --out DIR           output folder (default: build-release/release, outside git)
#
# The secret keys are read by minisign and osslsigncode alone; this script never prints or
# copies them.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
endpoint="" base_url="" notes_file="" executable="" version="" platform_key=""
out="$root/build-release/release"
secret_key=${TINDLEMARSH_RELEASE_SECRET_KEY:-}
authenticode_cert="" authenticode_key="" timestamp_url=""
public_key=${TINDLEMARSH_RELEASE_PUBLIC_KEY:-$root/tools/release/minisign.pub}

fail() { echo "make-release: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --endpoint) endpoint=$2; shift 2 ;;
    --base-url) base_url=${2%/}; shift 2 ;;
    --secret-key) secret_key=$2; shift 2 ;;
    --public-key) public_key=$2; shift 2 ;;
    --notes-file) notes_file=$2; shift 2 ;;
    --executable) executable=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --platform) platform_key=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --authenticode-cert) authenticode_cert=$2; shift 2 ;;
    --authenticode-key) authenticode_key=$2; shift 2 ;;
    --timestamp-url) timestamp_url=$2; shift 2 ;;
    *) fail "unknown option $1" ;;
  esac
done

[[ "$endpoint" =~ ^https://[^/?#\ ]+(/[^?#\ ]*)?/desktop/stable-latest\.json$ ]] ||
  fail "--endpoint must be an https URL ending in /desktop/stable-latest.json"
[[ "$base_url" =~ ^https://[^/?#\ ]+ ]] || fail "--base-url must be an https URL"
[ -n "$secret_key" ] && [ -f "$secret_key" ] ||
  fail "no secret key: pass --secret-key or set TINDLEMARSH_RELEASE_SECRET_KEY"
[ -f "$public_key" ] || fail "no public key at $public_key"
[ -z "$notes_file" ] || [ -f "$notes_file" ] || fail "no notes file at $notes_file"
command -v minisign >/dev/null || fail "minisign is not installed (scripts/install-deps.sh)"

# The version the program reports is the one the manifest must name: the project's version,
# which a program built here reports.
[ -z "$version" ] || [ -n "$executable" ] || fail "--version goes with --executable"
[ -n "$version" ] ||
  version=$(sed -n 's/^project([a-z_]* VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.+-]*)?$ ]] ||
  fail "cannot read a version (${version:-none}): pass --version with --executable"
# The Linux build's key is the default: identity.h names one per system, and this script builds
# for Linux.
[ -n "$platform_key" ] ||
  platform_key=$(sed -n 's/.*kUpdatePlatformKey = "\(linux-[^"]*\)";/\1/p' "$root/platform/identity.h")
case "$platform_key" in
  linux-x86_64) suffix="" ;;
  windows-x86_64) suffix="-setup.exe" ;;
  *) fail "unknown platform ${platform_key:-(none read from platform/identity.h)}" ;;
esac
# Authenticode signs Windows files as they are built: the programs inside an installer cannot
# be signed once it is made.
if [ -n "$authenticode_cert$authenticode_key$timestamp_url" ]; then
  [ "$platform_key" = windows-x86_64 ] || fail "--authenticode-* and --timestamp-url sign Windows files"
  [ -z "$executable" ] ||
    fail "an installer given with --executable is published as built: sign by building it here"
  [ -f "$authenticode_cert" ] && [ -f "$authenticode_key" ] ||
    fail "Authenticode signing needs both --authenticode-cert and --authenticode-key files"
  [ -z "$timestamp_url" ] || [[ "$timestamp_url" =~ ^https?://[^\ ]+$ ]] ||
    fail "--timestamp-url must be an http or https URL"
  command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (scripts/install-deps.sh)"
  authenticode_cert=$(realpath "$authenticode_cert")
  authenticode_key=$(realpath "$authenticode_key")
fi
pubkey_text=$(base64 -w0 "$public_key")

if [ -z "$executable" ] && [ "$platform_key" = linux-x86_64 ]; then
  build="$root/build-release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTINDLEMARSH_BUILD_TESTS=OFF -DTINDLEMARSH_BUILD_BENCHMARKS=OFF \
    -DTINDLEMARSH_SERVICE_URL="${TINDLEMARSH_SERVICE_URL:-}" \
    -DTINDLEMARSH_SERVICE_KEY="${TINDLEMARSH_SERVICE_KEY:-}" \
    -DTINDLEMARSH_UPDATE_ENDPOINT="$endpoint" \
    -DTINDLEMARSH_UPDATE_PUBKEY="$pubkey_text" >/dev/null
  cmake --build "$build" --target tindlemarsh-desktop -j "${JOBS:-2}"
  executable="$build/app/tindlemarsh-desktop"
fi
package=""
if [ "$platform_key" = windows-x86_64 ] && [ -z "$executable" ]; then
  # Both installers from one cross-build with the channel built in; the per-user installer is
  # the one the channel offers, the package for every user is for IT departments to deploy.
  build="$root/build-release-windows"
  "$root/scripts/prepare-windows-sources.sh" "$build/third-party" >/dev/null
  cmake -S "$root" -B "$build" -G Ninja --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTINDLEMARSH_BUILD_TESTS=OFF -DTINDLEMARSH_BUILD_BENCHMARKS=OFF \
    -DTINDLEMARSH_SERVICE_URL="${TINDLEMARSH_SERVICE_URL:-}" \
    -DTINDLEMARSH_SERVICE_KEY="${TINDLEMARSH_SERVICE_KEY:-}" \
    -DTINDLEMARSH_UPDATE_ENDPOINT="$endpoint" \
    -DTINDLEMARSH_UPDATE_PUBKEY="$pubkey_text" \
    -DTINDLEMARSH_AUTHENTICODE_CERT="$authenticode_cert" \
    -DTINDLEMARSH_AUTHENTICODE_KEY="$authenticode_key" \
    -DTINDLEMARSH_AUTHENTICODE_TIMESTAMP_URL="$timestamp_url" >/dev/null
  cmake --build "$build" --target windows-installer windows-msi -j "${JOBS:-2}"
  executable="$build/packaging/windows/tindlemarsh-desktop-$version-windows-x86_64-setup.exe"
  package="$build/packaging/windows/tindlemarsh-desktop-$version-windows-x86_64.msi"
  [ -n "$authenticode_cert" ] ||
    echo "make-release: no Authenticode certificate given: the Windows files are not signed." >&2
fi
[ -f "$executable" ] || fail "no program at $executable"
# An installer given with --executable is published as built; say when it carries no
# Authenticode signature, as a build here does.
if [ "$platform_key" = windows-x86_64 ] && [ -z "$package" ]; then
  command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (scripts/install-deps.sh)"
  scratch=$(mktemp -d)
  osslsigncode extract-signature -in "$executable" -out "$scratch/signature" >/dev/null 2>&1 ||
    echo "make-release: $executable has no Authenticode signature: the Windows files are not signed." >&2
  rm -rf "$scratch"
fi

mkdir -p "$out"
name="tindlemarsh-desktop-$version-$platform_key$suffix"
cp "$executable" "$out/$name"
chmod 0755 "$out/$name"

pub_date=$(date -u +%Y-%m-%dT%H:%M:%S.000Z)
# The program installs a release only for the version and platform this signed comment names
# (README: "What the signature vouches for"); keep its form.
minisign -S -s "$secret_key" -m "$out/$name" -x "$out/$name.minisig" \
  -t "tindlemarsh-desktop $version $platform_key $pub_date" >/dev/null
# What the program will check, checked here first with the public key it carries.
minisign -V -q -p "$public_key" -m "$out/$name" -x "$out/$name.minisig" >/dev/null ||
  fail "the signature does not verify with $public_key"

python3 - "$out/stable-latest.json" "$version" "$pub_date" "$platform_key" \
  "$base_url/$name" "$out/$name.minisig" "$notes_file" <<'PY'
import base64, json, os, sys
path, version, pub_date, platform, url, signature_path, notes_path = sys.argv[1:]
notes = open(notes_path, encoding="utf-8").read().strip() if notes_path else None
with open(signature_path, "rb") as signature:
    encoded = base64.b64encode(signature.read()).decode("ascii")
# One manifest names every platform of a release: one already here for the same version keeps
# its other platforms' entries.
platforms = {}
if os.path.exists(path):
    with open(path, encoding="utf-8") as existing:
        earlier = json.load(existing)
    if earlier.get("version") == version:
        platforms = earlier.get("platforms", {})
        notes = notes if notes_path else earlier.get("notes")
platforms[platform] = {"url": url, "signature": encoded}
manifest = {
    "version": version,
    "notes": notes,
    "pub_date": pub_date,
    "platforms": platforms,
}
# Renamed into place, so that a channel served from this folder never shows half a manifest.
with open(path + ".tmp", "w", encoding="utf-8") as out:
    json.dump(manifest, out, indent=2)
    out.write("\n")
os.replace(path + ".tmp", path)
PY

if [ -n "$package" ]; then
  cp "$package" "$out/${package##*/}"
fi

echo "$out/$name"
echo "$out/$name.minisig"
[ -z "$package" ] || echo "$out/${package##*/}"
echo "$out/stable-latest.json"
