#!/usr/bin/env bash
# Installs the program for the current user, without administrator rights: the program into
# ~/.local/bin, and the desktop entry, the icons (hicolor theme) and the AppStream metainfo into
# ~/.local/share (or $XDG_DATA_HOME), where the desktop's menu finds them.
#
#   scripts/install-user.sh [--build-dir DIR]   builds (build/ by default) and installs
#   scripts/install-user.sh --uninstall          removes what it installs, and nothing else
#
# This install keeps the build's update channel: an update replaces the program in ~/.local/bin.
# Neither installing nor uninstalling touches the data folder (the queue and the enrollment
# record) or the keyring. Every file is copied beside its place first and moved in only when
# all copies succeeded, so a failed install leaves nothing behind.
set -euo pipefail
umask 022

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=tindlemarsh-desktop
id=com.orvanthide.tindlemarsh.desktop

fail() {
  echo "install-user.sh: $1" >&2
  exit 1
}
usage() {
  echo "Usage: scripts/install-user.sh [--build-dir DIR] | --uninstall" >&2
  exit 2
}

build=""
uninstall=false
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --uninstall) uninstall=true; shift ;;
    -h|--help) usage ;;
    *) echo "install-user.sh: unknown argument '$1'" >&2; usage ;;
  esac
done
if $uninstall && [ -n "$build" ]; then usage; fi

[ -n "${HOME:-}" ] || fail "HOME is not set"
[ -d "$HOME" ] || fail "the home folder $HOME does not exist"
bin_dir="$HOME/.local/bin"
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}"

# What this script installs: staged name -> installed path.
declare -A places=(
  ["bin/$program"]="$bin_dir/$program"
  ["share/applications/$id.desktop"]="$data_dir/applications/$id.desktop"
  ["share/metainfo/$id.metainfo.xml"]="$data_dir/metainfo/$id.metainfo.xml"
  ["share/icons/hicolor/scalable/apps/$id.svg"]="$data_dir/icons/hicolor/scalable/apps/$id.svg"
)
for size in 48x48 128x128 256x256; do
  places["share/icons/hicolor/$size/apps/$id.png"]="$data_dir/icons/hicolor/$size/apps/$id.png"
done

if $uninstall; then
  removed=0
  for target in "${places[@]}"; do
    if [ -e "$target" ] || [ -L "$target" ]; then
      rm -f -- "$target" || fail "could not remove $target"
      removed=$((removed + 1))
    fi
  done
  echo "Removed $removed installed files; the data folder and the keyring are left as they are." >&2
  exit 0
fi

# The desktop entry names the program by its full path: ~/.local/bin is not always on the
# desktop's PATH. A path the entry's quoting cannot carry is refused.
case "$bin_dir" in
  *[\"\`\$\\%]* | *$'\n'*) fail "the home folder's path $HOME has a character a desktop entry cannot carry" ;;
esac

if [ -z "$build" ]; then
  "$root/scripts/install-deps.sh"
  cmake --preset default >/dev/null
  build="$root/build"
fi
[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build folder"
case "$(sed -n 's/^TINDLEMARSH_TEST_AUTOMATION:[A-Z]*=//p' "$build/CMakeCache.txt")" in
  ON|On|on|TRUE|True|true|Y|y|1|YES|Yes|yes)
    fail "$build is a test build that allows automation; install a normal build" ;;
esac
cmake --build "$build" --target "$program" desktop_files >&2
if [ -n "$(sed -n 's/^TINDLEMARSH_UPDATE_ENDPOINT:[A-Z]*=//p' "$build/CMakeCache.txt")" ]; then
  updates="it updates itself from its release channel"
else
  updates="this build has no update channel"
fi

stage=$(mktemp -d)
copies=()
made_dirs=()
cleanup() {
  for copy in "${copies[@]}"; do rm -f -- "$copy"; done
  # Folders this run made, deepest first, when they are still empty.
  for ((i = ${#made_dirs[@]} - 1; i >= 0; i--)); do rmdir -- "${made_dirs[i]}" 2>/dev/null || true; done
  rm -rf "$stage"
}
trap cleanup EXIT
cmake --install "$build" --component desktop --prefix "$stage" >/dev/null

staged=$(cd "$stage" && find . -type f | sed 's:^\./::' | sort)
known=$(printf '%s\n' "${!places[@]}" | sort)
[ "$staged" = "$known" ] || fail "the build installs other files than this script knows:
$(diff <(echo "$known") <(echo "$staged") | sed -n 's/^[<>] /  /p')"
exec_path=$(printf '%s' "$bin_dir/$program" | sed 's/[&|]/\\&/g')
sed -i "s|^Exec=.*|Exec=\"$exec_path\"|" "$stage/share/applications/$id.desktop"

# Makes the folder and any missing parents, remembering which ones it made.
make_dir() {
  local dir=$1 missing=()
  while [ ! -d "$dir" ]; do
    missing+=("$dir")
    dir=$(dirname -- "$dir")
  done
  for ((i = ${#missing[@]} - 1; i >= 0; i--)); do
    mkdir -- "${missing[i]}" 2>/dev/null || return 1
    made_dirs+=("${missing[i]}")
  done
}

# Each copy gets a fresh name that mktemp creates itself, so that nothing planted under a
# predictable name (a link, say) is ever written through.
declare -A copy_of=()
for name in "${!places[@]}"; do
  target=${places[$name]}
  make_dir "$(dirname -- "$target")" || fail "could not create the folder for $target"
  copy=$(mktemp -- "$(dirname -- "$target")/.$(basename -- "$target").installing-XXXXXX" \
    2>/dev/null) || fail "could not write beside $target"
  copies+=("$copy")
  copy_of[$name]=$copy
  cp -- "$stage/$name" "$copy" 2>/dev/null && chmod --reference="$stage/$name" -- "$copy" ||
    fail "could not write $copy"
done
for name in "${!places[@]}"; do
  target=${places[$name]}
  mv -f -- "${copy_of[$name]}" "$target" || fail "could not move $target into place"
done
copies=()
made_dirs=()

echo "Installed $bin_dir/$program; $updates." >&2
case ":$PATH:" in
  *":$bin_dir:"*) ;;
  *) echo "Note: $bin_dir is not on PATH; the desktop's menu starts it all the same." >&2 ;;
esac
