#!/usr/bin/env bash
# Two shells of one kind that travel at the same moment: each loads the wrapper, waits for a
# common start, then travels RUNS times to its own location, checking its working directory
# after every run. A shell that reads the other's move, or finds its own move gone, lands in the
# wrong place. Prints "wrong N of RUNS" per shell; passes when both say 0, the home holds no
# command file and nothing is left in the runtime directory once the shells have gone.
#
# Usage: concurrent_test.sh SHELL RAVO_BINARY WRAPPER [RUNS]
#   SHELL is bash, zsh, fish, elvish, xonsh, tcsh, nushell, dash, mksh, ksh or busybox (its sh); WRAPPER the shell
#   function to load (shell/ravo.*).
#   Exits 125 when that shell is not installed.
set -uo pipefail

if (($# < 3 || $# > 4)); then
  echo "usage: $0 bash|zsh|fish|elvish|xonsh|tcsh|nushell|dash|mksh|ksh|busybox RAVO_BINARY WRAPPER [RUNS]" >&2
  exit 2
fi
shell=$1
ravo_bin=$(cd "$(dirname "$2")" && pwd -P)/$(basename "$2")
wrapper=$(cd "$(dirname "$3")" && pwd -P)/$(basename "$3")
runs=${4:-150}

# The loop each shell runs; the locations and paths come in the environment.
case $shell in
  bash | zsh)
    # shellcheck disable=SC2016 # expanded by the shell under test
    loop='source "$W"
      while [[ ! -e $START ]]; do sleep 0.01; done
      wrong=0 i=0
      while ((i < RUNS)); do
        builtin cd -- "$AWAY"
        ravo go "$LOC" >/dev/null 2>&1
        [[ $PWD == "$TARGET" ]] || wrong=$((wrong + 1))
        i=$((i + 1))
      done
      echo "wrong $wrong of $RUNS"'
    if [[ $shell == bash ]]; then
      run=(bash --norc --noprofile -c "$loop")
    else
      run=(zsh -f -c "$loop")
    fi
    ;;
  fish)
    # shellcheck disable=SC2016
    run=(fish --no-config -c 'source $W
      while not test -e $START; sleep 0.01; end
      set -l wrong 0
      for i in (seq $RUNS)
        builtin cd -- $AWAY
        ravo go $LOC >/dev/null 2>&1
        test "$PWD" = "$TARGET"; or set wrong (math $wrong + 1)
      end
      echo "wrong $wrong of $RUNS"')
    ;;
  elvish)
    # shellcheck disable=SC2016
    run=(elvish -norc -c 'use path
      var ravo~ = $nil
      eval (slurp < $E:W) &on-end={|ns| set ravo~ = $ns[ravo~] }
      while (not (path:is-regular $E:START)) { sleep 0.01 }
      var wrong = 0
      for i [(range (num $E:RUNS))] {
        cd $E:AWAY
        try { ravo go $E:LOC > /dev/null 2>&1 } catch { }
        if (not-eq $pwd $E:TARGET) { set wrong = (+ $wrong 1) }
      }
      echo "wrong "$wrong" of "$E:RUNS')
    ;;
  xonsh)
    # shellcheck disable=SC2016
    run=(xonsh --no-rc -c 'import os, time
source $W
while not os.path.exists($START):
    time.sleep(0.01)
wrong = 0
for i in range(int($RUNS)):
    cd $AWAY
    ![ravo go $LOC >/dev/null]
    if $PWD != $TARGET or os.getcwd() != $TARGET:
        wrong += 1
print(f"wrong {wrong} of {$RUNS}")')
    ;;
  nushell)
    # shellcheck disable=SC2016
    nu_loop='source ($nu.home-path | path join wrapper.nu)
while not ($env.START | path exists) { sleep 10ms }
mut wrong = 0
for i in 1..($env.RUNS | into int) {
  cd $env.AWAY
  ravo go $env.LOC out+err> /dev/null
  if $env.PWD != $env.TARGET { $wrong += 1 }
}
print $"wrong ($wrong) of ($env.RUNS)"'
    run=(nu -n)
    ;;
  tcsh)
    # A file, not -c: tcsh ends a loop of -c at the first source inside it.
    # shellcheck disable=SC2016
    tcsh_loop='source "$W"
while ( ! -e "$START" )
  sleep 0.01
end
set wrong = 0
foreach i ( `seq $RUNS` )
  chdir "$AWAY"
  ravo go "$LOC" >& /dev/null
  if ( "$cwd" != "$TARGET" ) @ wrong++
end
echo "wrong $wrong of $RUNS"'
    run=(tcsh -f)
    ;;
  dash | mksh | ksh | busybox)
    # shellcheck disable=SC2016
    loop='. "$W"
      while [ ! -e "$START" ]; do sleep 0.01; done
      wrong=0 i=0
      while [ "$i" -lt "$RUNS" ]; do
        command cd -- "$AWAY"
        ravo go "$LOC" >/dev/null 2>&1
        [ "$PWD" = "$TARGET" ] || wrong=$((wrong + 1))
        i=$((i + 1))
      done
      echo "wrong $wrong of $RUNS"'
    if [[ $shell == busybox ]]; then
      run=(busybox sh -c "$loop")
    else
      run=("$shell" -c "$loop")
    fi
    ;;
  *)
    echo "unknown shell: $shell" >&2
    exit 2
    ;;
esac
source "$(dirname "$0")/../tools.sh"
source "$(dirname "$0")/function_file.sh"
need_tools "${run[0]}"

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-concurrent-$shell.XXXXXX")
root=$(cd "$root" && pwd -P)
trap 'rm -rf "$root"' EXIT
wrapper=$(function_file "$wrapper" "$ravo_bin" "$root") || exit 1
if [[ -n ${nu_loop-} ]]; then
  # nushell's `source` takes only a path known before its script runs: the home directory's.
  mkdir -p "$root/home"
  cp "$wrapper" "$root/home/wrapper.nu"
  printf '%s\n' "$nu_loop" >"$root/loop.nu"
  run+=("$root/loop.nu")
fi
if [[ -n ${tcsh_loop-} ]]; then
  printf '%s\n' "$tcsh_loop" >"$root/loop.tcsh"
  run+=("$root/loop.tcsh")
fi
home=$root/home
runtime=$root/runtime
mkdir -p "$home" "$root/a" "$root/b" "$root/away"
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
