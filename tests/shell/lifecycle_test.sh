#!/usr/bin/env bash
# What loading the shell function costs and what a shell leaves when it goes. Loading the
# function, twice as a re-read start-up file does, must start no process (counted with strace
# against the same shell loading nothing). A shell that has loaded it and travelled, then ends by
# exit, by exec (the usual way to reload a shell), by SIGHUP (a closed terminal) or by SIGKILL,
# must leave nothing in its runtime and temporary directories and no process behind.
#
# Usage: lifecycle_test.sh SHELL RAVO_BINARY WRAPPER
#   SHELL is bash, zsh, fish, elvish, xonsh, tcsh, nushell, dash, mksh, ksh or busybox (its sh); WRAPPER the function
#   to load (shell/ravo.*). Exits 125 when that shell is not installed.
set -uo pipefail

if (($# != 3)); then
  echo "usage: $0 bash|zsh|fish|elvish|xonsh|tcsh|nushell|dash|mksh|ksh|busybox RAVO_BINARY WRAPPER" >&2
  exit 2
fi
shell=$1
ravo_bin=$(cd "$(dirname "$2")" && pwd -P)/$(basename "$2")
wrapper=$(cd "$(dirname "$3")" && pwd -P)/$(basename "$3")

# Per shell: the command line, a command that does nothing, how to load the function twice, and
# the script that travels and then ends as END says, writing where it landed into $LANDED first.
case $shell in
  bash | zsh)
    nothing=:
    # shellcheck disable=SC2016 # expanded by the shell under test
    load='source "$W"; source "$W"'
    # shellcheck disable=SC2016
    travel='builtin cd -- "$AWAY"; ravo go t >/dev/null 2>&1; echo "$?:$PWD" >"$LANDED"
      case $END in exec) exec true ;; hup) kill -HUP $$ ;; kill) kill -KILL $$ ;; esac'
    if [[ $shell == bash ]]; then
      run=(bash --norc --noprofile -c)
    else
      run=(zsh -f -c)
    fi
    ;;
  fish)
    nothing=true
    # shellcheck disable=SC2016
    load='source $W; source $W'
    # shellcheck disable=SC2016
    travel='builtin cd -- $AWAY; ravo go t >/dev/null 2>&1; echo "$status:$PWD" >$LANDED
      switch $END
        case exec; exec true
        case hup; kill -HUP $fish_pid
        case kill; kill -KILL $fish_pid
      end'
    run=(fish --no-config -c)
    ;;
  elvish)
    nothing=nop
    # shellcheck disable=SC2016
    load='var ravo~ = $nil
      eval (slurp < $E:W) &on-end={|ns| set ravo~ = $ns[ravo~] }
      eval (slurp < $E:W) &on-end={|ns| set ravo~ = $ns[ravo~] }'
    # shellcheck disable=SC2016
    travel='cd $E:AWAY
      var st = 0
      try { ravo go t > /dev/null 2>&1 } catch e { set st = fail }
      echo $st":"$pwd > $E:LANDED
      if (eq $E:END exec) { exec true
      } elif (eq $E:END hup) { kill -HUP $pid
      } elif (eq $E:END kill) { kill -KILL $pid }'
    run=(elvish -norc -c)
    ;;
  nushell)
    nothing=null
    # `source` takes only a path known before the script runs: the copy in the home directory.
    # shellcheck disable=SC2016
    load='source ($nu.home-path | path join wrapper.nu)
      source ($nu.home-path | path join wrapper.nu)'
    # shellcheck disable=SC2016
    travel='cd $env.AWAY; ravo go t out+err> /dev/null
      $"($env.LAST_EXIT_CODE):($env.PWD)\n" | save --force $env.LANDED
      if $env.END == "exec" { exec true }
      if $env.END == "hup" { kill --signal 1 $nu.pid }
      if $env.END == "kill" { kill --signal 9 $nu.pid }'
    run=(nu -n -c)
    ;;
  tcsh)
    nothing=:
    # shellcheck disable=SC2016
    load='source "$W"; source "$W"'
    # shellcheck disable=SC2016
    travel='chdir "$AWAY"; ravo go t >& /dev/null; echo "${status}:$cwd" > "$LANDED"
      if ( "$END" == exec ) exec true
      if ( "$END" == hup ) kill -HUP $$
      if ( "$END" == kill ) kill -KILL $$'
    run=(tcsh -f -c)
    ;;
  xonsh)
    nothing=pass
    # shellcheck disable=SC2016
    load=$'source $W\nsource $W'
    # shellcheck disable=SC2016
    travel='import os, signal
cd $AWAY
st = ![ravo go t >/dev/null].returncode
with open($LANDED, "w") as landed:
    print(f"{st}:{$PWD}", file=landed)
if $END == "exec":
    exec true
elif $END == "hup":
    os.kill(os.getpid(), signal.SIGHUP)
elif $END == "kill":
    os.kill(os.getpid(), signal.SIGKILL)'
    run=(xonsh --no-rc -c)
    ;;
  dash | mksh | ksh | busybox)
    nothing=:
    # shellcheck disable=SC2016
    load='. "$W"; . "$W"'
    # shellcheck disable=SC2016
    travel='\command cd -- "$AWAY"; ravo go t >/dev/null 2>&1; echo "$?:$PWD" >"$LANDED"
      case $END in exec) exec true ;; hup) kill -HUP $$ ;; kill) kill -KILL $$ ;; esac'
    if [[ $shell == busybox ]]; then
      run=(busybox sh -c)
    else
      run=("$shell" -c)
    fi
    ;;
  *)
    echo "unknown shell: $shell" >&2
    exit 2
    ;;
esac
source "$(dirname "$0")/../tools.sh"
source "$(dirname "$0")/function_file.sh"
shell_path=$(command -v "${run[0]}") || missing_tool "${run[0]}"
run[0]=$shell_path

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-lifecycle-$shell.XXXXXX")
root=$(cd "$root" && pwd -P)
trap 'rm -rf "$root"' EXIT
wrapper=$(function_file "$wrapper" "$ravo_bin" "$root") || exit 1
home=$root/home
mkdir -p "$home"
[[ $shell != nushell ]] || cp "$wrapper" "$home/wrapper.nu"
runtime=$root/run
tmp=$root/tmp
mkdir -p "$home" "$root/target" "$root/away" "$tmp"
mkdir -m 700 "$runtime"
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
