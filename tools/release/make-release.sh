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
#                       here) or windows-x86_64 (the installer from the Windows build, given
#                       with --executable); a manifest in --out for the same version keeps
#                       its other platforms
#   --version V         the version that program reports (default: the project's version)
#   --out DIR           output folder (default: build-release/release, outside git)
#
# The secret key is read by minisign alone; this script never prints or copies it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
endpoint="" base_url="" notes_file="" executable="" version="" platform_key=""
out="$root/build-release/release"
secret_key=${TINDLEMARSH_RELEASE_SECRET_KEY:-}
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
  windows-x86_64)
    suffix="-setup.exe"
    [ -n "$executable" ] ||
      fail "--platform windows-x86_64 signs the Windows installer: pass it with --executable" ;;
  *) fail "unknown platform ${platform_key:-(none read from platform/identity.h)}" ;;
esac
pubkey_text=$(base64 -w0 "$public_key")

if [ -z "$executable" ]; then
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
[ -f "$executable" ] || fail "no program at $executable"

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

echo "$out/$name"
echo "$out/$name.minisig"
echo "$out/stable-latest.json"
