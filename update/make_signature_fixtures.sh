#!/usr/bin/env bash
# Makes real minisign keys and signatures at build time for the tests that run on every system,
# which cannot run the minisign program themselves under Wine: two key pairs, a release file, its
# signature in both forms by each key, and the release's signatures as the channel offers them,
# with signatures of another file and of other releases that the updater must refuse.
# Usage: make_signature_fixtures.sh MINISIGN OUT_DIR
set -euo pipefail
minisign=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
"$minisign" -G -W -p "$out/key.pub" -s "$out/key.sec" >/dev/null
"$minisign" -G -W -p "$out/other.pub" -s "$out/other.sec" >/dev/null
{ printf 'release\0\001\002\377 bytes'; head -c 5000 /dev/zero | tr '\0' x; } >"$out/release.bin"
comment=$'timestamp:1700000000\tfile:tindlemarsh'
"$minisign" -S -s "$out/key.sec" -m "$out/release.bin" -x "$out/prehashed.minisig" \
  -t "$comment" >/dev/null
"$minisign" -S -l -s "$out/key.sec" -m "$out/release.bin" -x "$out/legacy.minisig" \
  -t "$comment" >/dev/null
"$minisign" -S -s "$out/other.sec" -m "$out/release.bin" -x "$out/other.minisig" \
  -t "$comment" >/dev/null
"$minisign" -S -l -s "$out/other.sec" -m "$out/release.bin" -x "$out/other-legacy.minisig" \
  -t "$comment" >/dev/null
base64 -w0 "$out/key.pub" >"$out/key.pub.base64"
base64 -w0 "$out/other.pub" >"$out/other.pub.base64"
# The release as the channel offers it: signed in both forms with the trusted comment the release
# tooling writes.
release=$'tindlemarsh-desktop 0.2.0 test-x86_64 2025-02-01T09:30:00.000Z'
"$minisign" -S -s "$out/key.sec" -m "$out/release.bin" -x "$out/release-prehashed.minisig" \
  -t "$release" >/dev/null
"$minisign" -S -l -s "$out/key.sec" -m "$out/release.bin" -x "$out/release-legacy.minisig" \
  -t "$release" >/dev/null
# Our key's signatures of another file, offered for the release.
{ cat "$out/release.bin"; printf '!'; } >"$out/another-file.bin"
"$minisign" -S -s "$out/key.sec" -m "$out/another-file.bin" \
  -x "$out/release-of-another-file.minisig" -t "$release" >/dev/null
"$minisign" -S -l -s "$out/key.sec" -m "$out/another-file.bin" \
  -x "$out/release-of-another-file-legacy.minisig" -t "$release" >/dev/null
rm -f "$out/another-file.bin"
# The release signed as what it is not: another version or another platform's build.
sign_as() {
  "$minisign" -S -s "$out/key.sec" -m "$out/release.bin" -x "$out/$1.minisig" -t "$2" >/dev/null
}
sign_as signed-as-0.1.0 'tindlemarsh-desktop 0.1.0 test-x86_64 2024-06-01T08:00:00.000Z'
sign_as signed-as-0.1.2 'tindlemarsh-desktop 0.1.2 test-x86_64 2024-09-01T08:00:00.000Z'
sign_as signed-as-0.3.0 'tindlemarsh-desktop 0.3.0 test-x86_64 2025-03-01T08:00:00.000Z'
sign_as signed-as-0.2.0+rebuild 'tindlemarsh-desktop 0.2.0+rebuild test-x86_64 2025-02-01T09:30:00.000Z'
sign_as signed-for-windows-x86_64 'tindlemarsh-desktop 0.2.0 windows-x86_64 2025-02-01T09:30:00.000Z'
rm -f "$out/key.sec" "$out/other.sec"
