#!/usr/bin/env bash
# Two shells of one kind that travel at the same moment: each loads the wrapper, waits for a
# common start, then travels RUNS times to its own location, checking its working directory
# after every run. A shell that reads the other's move, or finds its own move gone, lands in the
# wrong place. Prints "wrong N of RUNS" per shell; passes when both say 0, the home holds no
# command file and nothing is left in the runtime directory once the shells have gone.
#
# Usage: concurrent_test.sh SHELL RAVO_BINARY SOURCE_DIR [RUNS]
#   SHELL names a file of tests/shell/shells/ (tests/shell/shell.sh), which gives the interpreter,
#   the function and the loop in its language. Exits 125 when that shell is not installed.
set -uo pipefail

if (($# < 3 || $# > 4)); then
  echo "usage: $0 SHELL RAVO_BINARY SOURCE_DIR [RUNS]" >&2
  exit 2
fi
runs=${4:-150}
source "$(dirname "$0")/../tools.sh"
source "$(dirname "$0")/shell.sh"
start_shell_test "$1" "$2" "$3"

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-concurrent-$shell.XXXXXX")
root=$(cd "$root" && pwd -P)
trap 'rm -rf "$root"' EXIT
wrapper=$(function_file "$source_dir" "$ravo_bin" "$root") || exit 1
# The loop each shell runs, from a file (a shell may end a loop of -c at the first source inside
# it); the locations and paths come in the environment.
printf '%s\n' "$shell_concurrent_loop" >"$root/loop"
run=("${shell_run[@]}" "$root/loop")
home=$root/home
runtime=$root/runtime
mkdir -p "$home" "$root/a" "$root/b" "$root/away"
home_copy "$home" "$wrapper"
mkdir -m 700 "$runtime"
HOME=$home "$ravo_bin" set a "$root/a" >/dev/null
HOME=$home "$ravo_bin" set b "$root/b" >/dev/null

start=${EPOCHREALTIME/./}
pids=()
for loc in a b; do
  env -i "PATH=$PATH" "HOME=$home" "LANG=C.UTF-8" "XDG_RUNTIME_DIR=$runtime" \
    "RAVO_BIN=$ravo_bin" "W=$wrapper" "START=$root/start" "RUNS=$runs" "AWAY=$root/away" \
    "LOC=$loc" "TARGET=$root/$loc" "${run[@]}" >"$root/log-$loc" 2>&1 &
  pids+=($!)
done
: >"$root/start"
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
elapsed_ms=$(((${EPOCHREALTIME/./} - start) / 1000))

for loc in a b; do
  result=$(cat "$root/log-$loc")
  echo "$shell, shell travelling to $loc: $result"
  if [[ $result != "wrong 0 of $runs" ]]; then
    status=1
  fi
done
echo "$shell: 2 x $runs runs in $elapsed_ms ms"
if [[ -e $home/.ravocmd ]]; then
  echo "not ok - a command file is left in the home directory"
  status=1
fi
left=$(find "$runtime" -mindepth 1 -print)
if [[ -n $left ]]; then
  echo "not ok - left behind: $left"
  status=1
fi
exit "$status"
