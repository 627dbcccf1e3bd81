#!/usr/bin/env bash
# Signs Windows files in place with Authenticode (osslsigncode), time-stamped when a time-stamp
# server is given, so that the signature outlives the certificate.
#
#   authenticode-sign.sh --cert PEM --key PEM [--timestamp-url URL] --name TEXT FILE...
#
# The key is read by osslsigncode alone: never printed, copied or logged here. A file is
# replaced only once its signed copy is complete.
set -euo pipefail

cert="" key="" timestamp_url="" name=""
fail() { echo "authenticode-sign: $*" >&2; exit 1; }
while [ $# -gt 0 ]; do
  case "$1" in
    --cert) cert=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --timestamp-url) timestamp_url=$2; shift 2 ;;
    --name) name=$2; shift 2 ;;
    --) shift; break ;;
    -*) fail "unknown option $1" ;;
    *) break ;;
  esac
done
[ -f "$cert" ] || fail "no certificate at ${cert:-(none given)}"
[ -f "$key" ] || fail "no key at ${key:-(none given)}"
[ -n "$name" ] || fail "--name is needed"
[ $# -gt 0 ] || fail "no file to sign"
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (scripts/install-deps.sh)"

options=(-certs "$cert" -key "$key" -h sha256 -n "$name")
[ -z "$timestamp_url" ] || options+=(-ts "$timestamp_url")
for file in "$@"; do
  [ -f "$file" ] || fail "no file at $file"
  signed="$file.signed"
  rm -f "$signed"
  if ! osslsigncode sign "${options[@]}" -in "$file" -out "$signed" >/dev/null; then
    rm -f "$signed"
    fail "$file could not be signed"
  fi
  mv -f "$signed" "$file"
done
