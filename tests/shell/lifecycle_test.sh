#!/usr/bin/env bash
# What loading the shell function costs and what a shell leaves when it goes. Loading the
# function, twice as a re-read start-up file does, must start no process (counted with strace
# against the same shell loading nothing). A shell that has loaded it and travelled, then ends by
# exit, by exec (the usual way to reload a shell), by SIGHUP (a closed terminal) or by SIGKILL,
# must leave nothing in its runtime and temporary directories and no process behind.
#
# Usage: lifecycle_test.sh SHELL RAVO_BINARY SOURCE_DIR
#   SHELL names a file of tests/shell/shells/ (tests/shell/shell.sh), which gives the interpreter,
#   the function and the steps in its language. Exits 125 when that shell is not installed.
set -uo pipefail

source "$(dirname "$0")/../tools.sh"
source "$(dirname "$0")/shell.sh"
start_shell_test "$@"
# The command line, a command that does nothing, how to load the function twice, and the script
# that travels and then ends as END says, writing where it landed into $LANDED first.
run=("${shell_run[@]}" -c)
nothing=$shell_nothing
load=$shell_load_twice
travel=$shell_travel_then_end

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-lifecycle-$shell.XXXXXX")
root=$(cd "$root" && pwd -P)
trap 'rm -rf "$root"' EXIT
wrapper=$(function_file "$source_dir" "$ravo_bin" "$root") || exit 1
home=$root/home
runtime=$root/run
tmp=$root/tmp
mkdir -p "$home" "$root/target" "$root/away" "$tmp"
mkdir -m 700 "$runtime"
home_copy "$home" "$wrapper"
HOME=$home "$ravo_bin" set t "$root/target" >/dev/null
env_vars=("PATH=$PATH" "HOME=$home" "LANG=C.UTF-8" "XDG_RUNTIME_DIR=$runtime" "TMPDIR=$tmp"
  "RAVO_BIN=$ravo_bin" "W=$wrapper" "AWAY=$root/away")

status=0
report() {
  if [[ $2 == 0 ]]; then
    echo "ok - $1"
  else
    echo "not ok - $1${3:+: $3}"
    status=1
  fi
}

# The processes that the shell started and that are still there: any whose command line names
# this test's directory (pgrep leaves itself out).
leftover_processes() {
  pgrep -f -- "$root" | tr '\n' ' '
}

if has_tool strace; then
  # Processes, not threads: fork, vfork, and clone without CLONE_THREAD.
  started() {
    env -i "${env_vars[@]}" strace -f -qq -e trace=clone,clone3,fork,vfork -o "$root/trace" \
      "${run[@]}" "$1" >/dev/null 2>&1
    grep -E '(clone3?|v?fork)\(' "$root/trace" | grep -vc CLONE_THREAD
  }
  bare=$(started "$nothing")
  loaded=$(started "$load")
  report "loading twice starts no process" "$([[ $loaded == "$bare" ]]; echo $?)" \
    "$loaded processes, $bare without the function"
else
  echo "ok - loading starts no process # skip: strace is not installed"
fi

for end in exit exec hup kill; do
  landed=$root/landed-$end
  # In a session of its own, so that a shell which passes a SIGHUP on to its process group (as
  # elvish does) reaches nothing of this test; this shell's notice of a job that a signal ended
  # goes to /dev/null with the group's stderr.
  {
    setsid -w env -i "${env_vars[@]}" "END=$end" "LANDED=$landed" "${run[@]}" "$load
$travel" >"$root/out" 2>&1
  } 2>/dev/null
  report "the shell travelled before it ended by $end" \
    "$([[ $(cat "$landed" 2>/dev/null) == "0:$root/target" ]]; echo $?)" \
    "$(cat "$landed" "$root/out" 2>/dev/null)"
  # A process that cleans up after the shell may need a moment; nothing is given longer.
  for _ in {1..20}; do
    left=$(find "$runtime" "$tmp" -mindepth 1 -print)
    processes=$(leftover_processes)
    [[ -z $left && -z $processes ]] && break
    sleep 0.1
  done
  report "ending by $end leaves nothing in the runtime and temporary directories" \
    "$([[ -z $left ]]; echo $?)" "$left"
  report "ending by $end leaves no process" "$([[ -z $processes ]]; echo $?)" \
    "pids $processes"
  if [[ -n $processes ]]; then
    # shellcheck disable=SC2086 # one word per pid
    kill -9 $processes 2>/dev/null
  fi
  rm -rf "${runtime:?}"/* "${tmp:?}"/*
done
exit "$status"
