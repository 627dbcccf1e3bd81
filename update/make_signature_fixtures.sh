#!/usr/bin/env bash
# Makes real minisign keys and signatures for the Windows build's signature test, which cannot
# run the minisign program itself: two key pairs, a release file, its signature in both forms,
# and a signature by the other key. Usage: make_signature_fixtures.sh MINISIGN OUT_DIR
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
rm -f "$out/key.sec" "$out/other.sec"
