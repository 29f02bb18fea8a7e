# The snippets and the wrapper checks that the POSIX shells (dash, mksh, ksh and busybox sh)
# share, all loading the one POSIX sh function: each file of theirs sets its interpreter and
# sources this.
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_function=sh
shell_readme_row='dash, busybox sh'

# concurrent_test.sh: load the function, wait for the common start, travel RUNS times.
shell_concurrent_loop='. "$W"
      while [ ! -e "$START" ]; do sleep 0.01; done
      wrong=0 i=0
      while [ "$i" -lt "$RUNS" ]; do
        command cd -- "$AWAY"
        ravo go "$LOC" >/dev/null 2>&1
        [ "$PWD" = "$TARGET" ] || wrong=$((wrong + 1))
        i=$((i + 1))
      done
      echo "wrong $wrong of $RUNS"'

# attack_test.sh: the POSIX sh function was the one that read its traps back.
shell_attacks=(code empty redirect)
shell_attack_travel='. "$W"; \command cd -- "$AWAY"; ravo go t >/dev/null 2>&1; echo "status $? in $PWD"'

# lifecycle_test.sh: a command that does nothing, the function loaded twice, and a travel that
# ends the shell as END says.
shell_nothing=:
shell_load_twice='. "$W"; . "$W"'
shell_travel_then_end='\command cd -- "$AWAY"; ravo go t >/dev/null 2>&1; echo "$?:$PWD" >"$LANDED"
      case $END in exec) exec true ;; hup) kill -HUP $$ ;; kill) kill -KILL $$ ;; esac'

# install_test.sh: the header line of the installed function, run as it stands.
init_header_check() {
  local line out
  has_tool "${shell_run[0]}" || return 0
  line=$(header_line "$shell_function")
  out=$(cd / && fresh "${shell_run[@]}" -c "$line
    ravo proj >/dev/null; [ \"\$PWD\" = \"\$T\" ]" 2>&1)
  report "$shell_name: the header's line of init.$shell_function loads it" $? "$line: $out"
}

# wrapper_test.sh: the wrapper checks of the POSIX shells, a script that the test writes to a file
# and runs in the shell without user configuration, with table|hostile as its argument (the
# targets come in RAVO_T_* variables): the same steps as those of bash and zsh
# (shared/bash_zsh.sh), written without arrays, [[ ]], local variables or printf %q. It prints one
# "ok" or "not ok" line per check and "# completed N checks" at the end.
wrapper_checks() {
  cat <<'POSIX_SH'
mode=$1
checks=0
failures=0

# report DESC STATUS [DETAIL]: one check, passed when STATUS is 0.
report() {
  checks=$((checks + 1))
  if [ "$2" = 0 ]; then
    printf 'ok %s - %s\n' "$checks" "$1"
  else
    printf 'not ok %s - %s:%s\n' "$checks" "$1" "${3-}"
    failures=$((failures + 1))
  fi
}

# expect DESC WANT_STATUS GOT_STATUS WANT_DIR: the status of the last ravo call, the shell's
# working directory, and no command file in the home directory. WANT_STATUS "nonzero" takes any
# failure.
expect() {
  problems=''
  if { [ "$2" = nonzero ] && [ "$3" = 0 ]; } || { [ "$2" != nonzero ] && [ "$3" != "$2" ]; }; then
    problems="$problems status $3, want $2;"
  fi
  if [ "$PWD" != "$4" ]; then
    problems="$problems in $(shown "$PWD"), want $(shown "$4");"
  fi
  if [ -e "$HOME/.ravocmd" ]; then
    problems="$problems a command file in the home directory;"
  fi
  if [ -z "$problems" ]; then
    report "$1" 0
  else
    report "$1" 1 "$problems"
  fi
}

# shown TEXT: TEXT on one line, line feeds and tabs written as \n and \t.
shown() {
  printf '%s' "$1" | \command sed -e 's/\t/\\t/g' -e ':a' -e 'N' -e '$!ba' -e 's/\n/\\n/g'
}

# var NAME: sets REPLY to the value of the variable NAME (a fixed RAVO_T_ name, never a path).
var() {
  eval "REPLY=\"\${$1}\""
}

if [ "$mode" = hostile ]; then
  set -u
  export CDPATH="$RAVO_T_CDPATH"
  # The user's own cd, as a function and as an alias: the wrapper must use neither.
  cd() {
    echo "hijacked cd $*" >&2
    return 1
  }
  alias cd='echo hijacked by the cd alias >&2; false'
  # An exit trap of the user's, which must still run after the wrapper's own.
  trap 'echo "# the earlier exit trap ran"' EXIT
  echo "# an earlier exit trap is set"
fi

. "$RAVO_T_WRAPPER"
report "the wrapper loads and defines ravo" "$(type ravo >/dev/null 2>&1; echo $?)"

# Loading made nothing in the runtime directory (nor, as wrapper_test.sh checks, anywhere else).
set -- "$RAVO_T_RUNTIME"/*
report "loading leaves the runtime directory empty" "$([ ! -e "$1" ]; echo $?)"
. "$RAVO_T_WRAPPER"
set -- "$RAVO_T_RUNTIME"/*
report "loading again, as a re-read start-up file does, leaves it empty too" \
  "$([ ! -e "$1" ]; echo $?)"

away="$RAVO_T_AWAY"
base="$RAVO_T_BASE"
i=0
while [ "$i" -lt "$RAVO_T_COUNT" ]; do
  var "RAVO_T_$i"
  dir="$REPLY"
  var "RAVO_N_$i"
  name="$REPLY"
  label="$(shown "$name")"

  \command cd -- "$away"
  ravo set "n$i" "$dir" >/dev/null
  expect "set n$i to $label" 0 $? "$away"
  ravo go "n$i" >/dev/null
  expect "go n$i: $label" 0 $? "$dir"
  \command cd -- "$away"
  ravo "n$i" >/dev/null
  expect "ravo n$i: $label" 0 $? "$dir"
  \command cd -- "$away"
  ravo "$dir" >/dev/null
  expect "ravo with the path of $label" 0 $? "$dir"
  \command cd -- "$away"
  ravo push "n$i" >/dev/null
  expect "push n$i: $label" 0 $? "$dir"
  ravo pop >/dev/null
  expect "pop back from $label" 0 $? "$away"
  \command cd -- "$dir"
  ravo mark >/dev/null
  expect "mark $label" 0 $? "$dir"
  \command cd -- "$away"
  ravo recall >/dev/null
  expect "recall $label" 0 $? "$dir"

  # Relative targets: resolved against the working directory, never CDPATH, and a leading - or
  # + is no option.
  \command cd -- "$base"
  ravo set "r$i" -- "$name" >/dev/null
  expect "set r$i to relative $label" 0 $? "$base"
  ravo go "r$i" >/dev/null
  expect "go r$i: relative $label" 0 $? "$dir"
  \command cd -- "$base"
  ravo push -- "$name" >/dev/null
  expect "push relative $label" 0 $? "$dir"
  ravo pop >/dev/null
  expect "pop back from relative $label" 0 $? "$base"

  # A move is applied once, and only by the call that made it: not by a later call that ends
  # before the binary's run begins.
  \command cd -- "$away"
  ravo --version >/dev/null
  expect "--version after travelling to $label" 0 $? "$away"
  i=$((i + 1))
done

# The command file in the home directory belongs to runs that name none, never to this shell.
\command cd -- "$away"
\command "$RAVO_BIN" go n0 >/dev/null
ravo --version >/dev/null
report "a move in ~/.ravocmd is not applied" "$([ "$PWD" = "$away" ]; echo $?)"
ravo list >/dev/null
report "nor removed" "$([ -f "$HOME/.ravocmd" ]; echo $?)"
\command rm -f -- "$HOME/.ravocmd"

# A failed travel leaves the shell where it was and returns the binary's status.
\command cd -- "$away"
ravo set gone "$RAVO_T_GONE" >/dev/null
expect "set gone" 0 $? "$away"
\command rmdir -- "$RAVO_T_GONE"
ravo go gone >/dev/null 2>"$HOME/stderr"
expect "go to a removed directory" 1 $? "$away"
report "the removed directory is reported" "$(grep -q 'non-existent path' "$HOME/stderr"; echo $?)"
# A directory that goes after the binary announced the move: cd fails, says why, and its status
# is the call's.
ravo set going "$RAVO_T_GOING" >/dev/null
saved_bin="$RAVO_BIN"
RAVO_BIN="$RAVO_T_GOING_BIN"
ravo go going >/dev/null 2>"$HOME/stderr"
expect "a move whose directory went on the way" nonzero $? "$away"
RAVO_BIN="$saved_bin"
report "the failed cd is reported" "$([ -s "$HOME/stderr" ]; echo $?)"
ravo go nosuch >/dev/null
expect "go to a name that is no location" 1 $? "$away"
said="$(ravo go nosuch >/dev/null 2>&1 || echo failed)"
report "ravo go nosuch || echo failed" "$([ "$said" = failed ]; echo $?)" " said $said"
said="$(ravo go n0 >/dev/null && echo travelled)"
report "ravo go n0 && echo travelled" "$([ "$said" = travelled ]; echo $?)" " said $said"
\command cd -- "$away"
ravo --no-such-flag >/dev/null 2>&1
expect "a usage error keeps status 2" 2 $? "$away"
ravo go >/dev/null 2>&1
expect "a missing name keeps status 2" 2 $? "$away"

# Moves that ravo never hands over are refused without running any part of them.
saved_bin="$RAVO_BIN"
RAVO_BIN="$RAVO_T_FAKE_BIN"
k=0
while [ "$k" -lt "$RAVO_T_BAD_COUNT" ]; do
  var "RAVO_T_BAD_$k"
  export RAVO_T_FAKE="$REPLY"
  ravo >/dev/null 2>&1
  expect "malformed move $k is refused" nonzero $? "$away"
  k=$((k + 1))
done
export RAVO_T_FAKE="$RAVO_T_GOOD"
ravo >/dev/null
expect "a well-formed move from the stand-in binary is applied" 0 $? "$RAVO_T_GOOD_DIR"
RAVO_BIN="$saved_bin"

echo "# completed $checks checks"
[ "$failures" = 0 ]
POSIX_SH
}
