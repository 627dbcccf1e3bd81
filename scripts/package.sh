#!/usr/bin/env bash
# Builds the Debian package of the program and prints the package file's path.
#
#   scripts/package.sh [--build-dir DIR] [--output DIR] [-DNAME=VALUE ...]
#
# Without --build-dir it configures and builds build-package/ in the checkout (an optimised
# build without tests); -D options are build settings for it, as for any build, for example
# -DTINDLEMARSH_SERVICE_URL=https://... -DTINDLEMARSH_SERVICE_KEY=... for the hosted service.
# With --build-dir it packages that build (built first if needed).
#
# A package has no update channel: the package manager updates it. A build with one, a test
# build that allows automation, a build with a development trust anchor or a sanitizer build is
# refused. The package goes to --output (default: the build folder).
set -euo pipefail
umask 022

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  echo "Usage: scripts/package.sh [--build-dir DIR] [--output DIR] [-DNAME=VALUE ...]" >&2
  exit 2
}

build=""
output=""
settings=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --output) [ $# -ge 2 ] || usage; output=$2; shift 2 ;;
    -D?*) settings+=("$1"); shift ;;
    -h|--help) usage ;;
    *) echo "package.sh: unknown argument '$1'" >&2; usage ;;
  esac
done

if [ -z "$build" ]; then
  "$root/scripts/install-deps.sh"
  build="$root/build-package"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTINDLEMARSH_BUILD_TESTS=OFF \
    -DTINDLEMARSH_BUILD_BENCHMARKS=OFF "${settings[@]}" >/dev/null
elif [ ${#settings[@]} -gt 0 ]; then
  echo "package.sh: build settings go with a build of its own, not with --build-dir" >&2
  exit 2
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "package.sh: $build is not a configured build folder" >&2
  exit 1
fi
build=$(cd "$build" && pwd)

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
refuse() {
  echo "package.sh: $build is not a build a package is made of: $1" >&2
  exit 1
}
[ -z "$(cached TINDLEMARSH_UPDATE_ENDPOINT)$(cached TINDLEMARSH_UPDATE_PUBKEY)" ] ||
  refuse "it has an update channel (TINDLEMARSH_UPDATE_ENDPOINT), and a package is updated by the package manager"
case "$(cached TINDLEMARSH_TEST_AUTOMATION)" in
  ON|On|on|TRUE|True|true|Y|y|1|YES|Yes|yes)
    refuse "it is a test build that allows automation (TINDLEMARSH_TEST_AUTOMATION)" ;;
esac
[ -z "$(cached TINDLEMARSH_DEV_CA_FILE)" ] ||
  refuse "it trusts a development certificate authority (TINDLEMARSH_DEV_CA_FILE)"
[ -z "$(cached TINDLEMARSH_SANITIZE)" ] || refuse "it is a sanitizer build (TINDLEMARSH_SANITIZE)"

cmake --build "$build" --target tindlemarsh-desktop desktop_files >&2

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
tree="$stage/tree"
for component in desktop manual; do
  DESTDIR="$tree" cmake --install "$build" --component "$component" --prefix /usr --strip >/dev/null
done

# Names, version and release date as the build wrote them into the metainfo file.
metainfo=$(echo "$tree"/usr/share/metainfo/*.metainfo.xml)
package=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo")
release=$(sed -n 's:.*<release version="\([^"]*\)" date="\([^"]*\)".*:\1 \2:p' "$metainfo")
version=${release% *}
date=${release#* }
product=$(sed -n 's:^  <name>\(.*\)</name>$:\1:p' "$metainfo")
architecture=$(dpkg --print-architecture)
maintainer="Tindlemarsh Developers <dev@tindlemarsh.invalid>"

doc="$tree/usr/share/doc/$package"
mkdir -p "$doc"
{
  cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: $product
Source: the project's source tree

Files: *
Copyright: $(sed -n 's/^Copyright (c) //p' "$root/LICENSE")
License: Expat

License: Expat
EOF
  # The licence's terms, as the format wants them: indented, empty lines as ".".
  sed -n '/^Permission/,$p' "$root/LICENSE" | sed -e 's/^$/./' -e 's/^/ /'
} >"$doc/copyright"
cat <<EOF | gzip -9n >"$doc/changelog.gz"
$package ($version) stable; urgency=medium

  * $product $version.

 -- $maintainer  $(LC_ALL=C date -u -R -d "$date")
EOF

# Libraries as the binary names them, plus the services it needs at run time: a Secret Service
# provider for the queue key (the WebKitGTK runtime comes with its library).
mkdir -p "$stage/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$stage/debian/control"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O "tree/usr/bin/$package" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
if [ -z "$shlibs" ]; then
  echo "package.sh: dpkg-shlibdeps found no library dependencies of the program" >&2
  exit 1
fi

mkdir -p "$tree/DEBIAN"
(cd "$tree" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$tree/DEBIAN/md5sums"
cat >"$tree/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $architecture
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$tree" | cut -f1)
Depends: $shlibs, gnome-keyring | keepassxc
Section: utils
Priority: optional
Description: privacy-first time clock for hourly workers
 $product records only what the worker explicitly tells it: clocking
 in with a work context, switching context, breaks, notes and clocking out.
 Every event is kept in a local queue encrypted under a key held in the
 desktop's keyring (Secret Service) and is delivered to the employer's
 hosted service once the PC is paired.
 .
 The package manager updates this package; the program itself offers no
 updates.
EOF
find "$tree" -type d -exec chmod 755 {} +

output=${output:-$build}
mkdir -p "$output"
deb="$(cd "$output" && pwd)/${package}_${version}_${architecture}.deb"
dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" >/dev/null
if [ -z "$(cached TINDLEMARSH_SERVICE_URL)" ] || [ -z "$(cached TINDLEMARSH_SERVICE_KEY)" ]; then
  echo "package.sh: this package names no hosted service (TINDLEMARSH_SERVICE_URL and" \
    "TINDLEMARSH_SERVICE_KEY): it records, but it cannot pair with the employer's service" >&2
fi
echo "$deb"
