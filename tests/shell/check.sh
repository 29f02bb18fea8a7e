# Wrapper checks for bash and zsh, run by wrapper_test.sh in a shell without user configuration.
# Usage: check.sh table|hostile (the targets come in RAVO_T_* variables). Prints one "ok" or
# "not ok" line per check and "# completed N checks" at the end.
mode=$1
checks=0
failures=0

# report DESC STATUS [DETAIL]: one check, passed when STATUS is 0.
report() {
  checks=$((checks + 1))
  # printf, not echo: zsh's echo would turn a "\n" in a label back into a line feed.
  if [[ $2 == 0 ]]; then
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
  local problems=''
  if [[ $2 == nonzero && $3 == 0 ]] || [[ $2 != nonzero && $3 != "$2" ]]; then
    problems="$problems status $3, want $2;"
  fi
  if [[ $PWD != "$4" ]]; then
    problems="$problems in $(printf %q "$PWD"), want $(printf %q "$4");"
  fi
  if [[ -e $HOME/.ravocmd ]]; then
    problems="$problems a command file in the home directory;"
  fi
  if [[ -z $problems ]]; then
    report "$1" 0
  else
    report "$1" 1 "$problems"
  fi
}

# var NAME: sets REPLY to the value of the variable NAME (a fixed RAVO_T_ name, never a path).
# Assignments quote their values: with zsh's glob_subst even an assignment would expand "=ls".
var() {
  eval "REPLY=\"\${$1}\""
}

if [[ $mode == hostile ]]; then
  set -u
  export CDPATH=$RAVO_T_CDPATH
  # The user's own cd, as a function and as an alias: the wrapper must use neither.
  cd() {
    echo "hijacked cd $*" >&2
    return 1
  }
  if [[ -n ${BASH_VERSION-} ]]; then
    shopt -s expand_aliases
  fi
  alias cd='echo hijacked by the cd alias >&2; false'
  if [[ -n ${ZSH_VERSION-} ]]; then
    # Options that change how code is read and how cd searches; rc_quotes and sh_word_split
    # also apply while the wrapper itself is read.
    cdpath=("$RAVO_T_CDPATH")
    setopt nounset ksh_arrays sh_word_split glob_subst rc_quotes cdable_vars auto_pushd posix_cd
  fi
fi

source "$RAVO_T_WRAPPER"
report "the wrapper loads and defines ravo" "$(type ravo >/dev/null 2>&1; echo $?)"

# Loading made nothing in the runtime directory (nor, as wrapper_test.sh checks, anywhere else).
report "loading leaves the runtime directory empty" \
  "$([[ -z $(command ls -A -- "$RAVO_T_RUNTIME") ]]; echo $?)"
source "$RAVO_T_WRAPPER"
report "loading again, as a re-read start-up file does, leaves it empty too" \
  "$([[ -z $(command ls -A -- "$RAVO_T_RUNTIME") ]]; echo $?)"

away="$RAVO_T_AWAY"
base="$RAVO_T_BASE"
i=0
while ((i < RAVO_T_COUNT)); do
  var "RAVO_T_$i"
  dir="$REPLY"
  var "RAVO_N_$i"
  name="$REPLY"
  label="$(printf %q "$name")"

  builtin cd -- "$away"
  ravo set "n$i" "$dir" >/dev/null
  expect "set n$i to $label" 0 $? "$away"
  ravo go "n$i" >/dev/null
  expect "go n$i: $label" 0 $? "$dir"
  builtin cd -- "$away"
  ravo "n$i" >/dev/null
  expect "ravo n$i: $label" 0 $? "$dir"
  builtin cd -- "$away"
  ravo "$dir" >/dev/null
  expect "ravo with the path of $label" 0 $? "$dir"
  builtin cd -- "$away"
  ravo push "n$i" >/dev/null
  expect "push n$i: $label" 0 $? "$dir"
  ravo pop >/dev/null
  expect "pop back from $label" 0 $? "$away"
  builtin cd -- "$dir"
  ravo mark >/dev/null
  expect "mark $label" 0 $? "$dir"
  builtin cd -- "$away"
  ravo recall >/dev/null
  expect "recall $label" 0 $? "$dir"

  # Relative targets: resolved against the working directory, never CDPATH, and a leading - or
  # + is no option or stack index.
  builtin cd -- "$base"
  ravo set "r$i" -- "$name" >/dev/null
  expect "set r$i to relative $label" 0 $? "$base"
  ravo go "r$i" >/dev/null
  expect "go r$i: relative $label" 0 $? "$dir"
  builtin cd -- "$base"
  ravo push -- "$name" >/dev/null
  expect "push relative $label" 0 $? "$dir"
  ravo pop >/dev/null
  expect "pop back from relative $label" 0 $? "$base"

  # A move is applied once, and only by the call that made it: not by a later call that ends
  # before the binary's run begins.
  builtin cd -- "$away"
  ravo --version >/dev/null
  expect "--version after travelling to $label" 0 $? "$away"
  i=$((i + 1))
done

# The command file in the home directory belongs to runs that name none, never to this shell.
builtin cd -- "$away"
command "$RAVO_BIN" go n0 >/dev/null
ravo --version >/dev/null
report "a move in ~/.ravocmd is not applied" "$([[ $PWD == "$away" ]]; echo $?)"
ravo list >/dev/null
report "nor removed" "$([[ -f $HOME/.ravocmd ]]; echo $?)"
command rm -f -- "$HOME/.ravocmd"

# A failed travel leaves the shell where it was and returns the binary's status.
builtin cd -- "$away"
ravo set gone "$RAVO_T_GONE" >/dev/null
expect "set gone" 0 $? "$away"
command rmdir -- "$RAVO_T_GONE"
ravo go gone >/dev/null 2>"$HOME/stderr"
expect "go to a removed directory" 1 $? "$away"
report "the removed directory is reported" "$(grep -q 'non-existent path' "$HOME/stderr"; echo $?)"
# A directory that goes after the binary announced the move: cd fails, says why, and its status
# is the call's.
ravo set going "$RAVO_T_GOING" >/dev/null
RAVO_BIN="$RAVO_T_GOING_BIN" ravo go going >/dev/null 2>"$HOME/stderr"
expect "a move whose directory went on the way" nonzero $? "$away"
report "the failed cd is reported" "$([[ -s $HOME/stderr ]]; echo $?)"
ravo go nosuch >/dev/null
expect "go to a name that is no location" 1 $? "$away"
said="$(ravo go nosuch >/dev/null 2>&1 || echo failed)"
report "ravo go nosuch || echo failed" "$([[ $said == failed ]]; echo $?)" " said $said"
said="$(ravo go n0 >/dev/null && echo travelled)"
report "ravo go n0 && echo travelled" "$([[ $said == travelled ]]; echo $?)" " said $said"
builtin cd -- "$away"
ravo --no-such-flag >/dev/null 2>&1
expect "a usage error keeps status 2" 2 $? "$away"
ravo go >/dev/null 2>&1
expect "a missing name keeps status 2" 2 $? "$away"

# Moves that ravo never hands over are refused without running any part of them.
saved_bin="$RAVO_BIN"
RAVO_BIN="$RAVO_T_FAKE_BIN"
k=0
while ((k < RAVO_T_BAD_COUNT)); do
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
((failures == 0))
