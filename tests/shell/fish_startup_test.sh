#!/usr/bin/env bash
# fish without a start-up line: installs the build into two prefixes and runs a fish whose home
# has no configuration at all, which must load `ravo` at its start from the prefix's
# share/fish/vendor_conf.d, travel with it, find ravo(1) with man (the prefix's bin is not on
# PATH), and leave nothing behind in its runtime directory. One prefix is ~/.local, which fish
# searches through XDG_DATA_HOME's default; the other is a prefix that fish finds only through
# XDG_DATA_DIRS.
#
# Usage: fish_startup_test.sh BUILD_DIR
#   Exits 125 when fish or man is not installed.
set -uo pipefail

if (($# != 1)); then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build_dir=$1
source "$(dirname "$0")/../tools.sh"
need_tools fish man

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-fish-autoload.XXXXXX")
root=$(cd "$root" && pwd -P)
trap 'rm -rf "$root"' EXIT
home=$root/home
target=$root/project\ dir
runtime=$root/run
mkdir -p "$home" "$target"
mkdir -m 700 "$runtime"

# The fish commands: where ravo came from, the page that man finds, then a travel; the last line
# says where fish ended.
# shellcheck disable=SC2016 # expanded by fish
script='functions --details ravo
man -w ravo
ravo set proj $T >/dev/null; and ravo proj >/dev/null
echo "status $status in $PWD"'

# try LABEL PREFIX [VARIABLE=VALUE...]: installs into PREFIX and runs fish with nothing of this
# environment but the home directory, the target and the given variables. The install is of the
# component (Unspecified, every file) that the package build installs, whose list of installed
# files and record are its own: the build directory's install_manifest.txt, which the uninstall
# target reads, stays the developer's.
try() {
  local label=$1 prefix=$2 out
  shift 2
  if ! cmake --install "$build_dir" --prefix "$prefix" --component Unspecified \
    >"$root/install.log" 2>&1; then
    cat "$root/install.log"
    report "$label: cmake --install" 1
    return
  fi
  out=$(cd / && env -i "PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$home" "LANG=C.UTF-8" \
    "TERM=dumb" "XDG_RUNTIME_DIR=$runtime" "T=$target" "$@" fish -c "$script" 2>&1)
  [[ $(sed -n 1p <<<"$out") == "$prefix/share/fish/vendor_conf.d/ravo.fish" ]]
  report "$label: fish loads ravo at its start from the vendor directory" $? "$out"
  [[ $(sed -n 2p <<<"$out") == "$prefix/share/man/man1/ravo.1" ]]
  report "$label: man finds ravo(1)" $? "$out"
  [[ $(tail -n 1 <<<"$out") == "status 0 in $target" ]]
  report "$label: ravo travels" $? "$out"
  left=$(find "$runtime" -mindepth 1 -print)
  [[ -z $left ]]
  report "$label: the command-file directory is gone once fish has exited" $? "$left"
  rm -rf "$prefix" "$home/.ravo.json"
}

try "~/.local" "$home/.local"
try "a prefix on XDG_DATA_DIRS" "$root/opt" "XDG_DATA_DIRS=$root/opt/share:/usr/share"

((failures == 0))
