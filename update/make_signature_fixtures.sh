#!/usr/bin/env bash
# Makes real minisign keys and signatures at build time for the tests that cannot run the
# minisign program themselves (a Windows build's, under Wine): two key pairs, a release file, its
# signature in both forms, a signature by the other key, and the release's signatures as the
# channel offers them. Usage: make_signature_fixtures.sh MINISIGN OUT_DIR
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
base64 -w0 "$out/key.pub" >"$out/key.pub.base64"
base64 -w0 "$out/other.pub" >"$out/other.pub.base64"
# The release as the channel offers it: signed in both forms with the trusted comment the release
# tooling writes, for the updater's tests on every system.
release=$'tindlemarsh-desktop 0.2.0 test-x86_64 2025-02-01T09:30:00.000Z'
"$minisign" -S -s "$out/key.sec" -m "$out/release.bin" -x "$out/release-prehashed.minisig" \
  -t "$release" >/dev/null
"$minisign" -S -l -s "$out/key.sec" -m "$out/release.bin" -x "$out/release-legacy.minisig" \
  -t "$release" >/dev/null
rm -f "$out/key.sec" "$out/other.sec"
