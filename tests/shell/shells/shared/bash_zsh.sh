# The snippets and the wrapper checks that bash and zsh share (tests/shell/shell.sh lists them);
# each file of the two sets its interpreter and sources this.
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test

# concurrent_test.sh: load the function, wait for the common start, travel RUNS times.
shell_concurrent_loop='source "$W"
      while [[ ! -e $START ]]; do sleep 0.01; done
      wrong=0 i=0
      while ((i < RUNS)); do
        builtin cd -- "$AWAY"
        ravo go "$LOC" >/dev/null 2>&1
        [[ $PWD == "$TARGET" ]] || wrong=$((wrong + 1))
        i=$((i + 1))
      done
      echo "wrong $wrong of $RUNS"'

# attack_test.sh: the attacks this function is put to, and its one travel.
shell_attacks=(empty redirect)
shell_attack_travel='source "$W"; builtin cd -- "$AWAY"; ravo go t >/dev/null 2>&1
      echo "status $? in $PWD"'

# lifecycle_test.sh: a command that does nothing, the function loaded twice, and a travel that
# ends the shell as END says.
shell_nothing=:
shell_load_twice='source "$W"; source "$W"'
shell_travel_then_end='builtin cd -- "$AWAY"; ravo go t >/dev/null 2>&1; echo "$?:$PWD" >"$LANDED"
      case $END in exec) exec true ;; hup) kill -HUP $$ ;; kill) kill -KILL $$ ;; esac'

# empty_home_test.sh: a travel to $TARGET.
shell_empty_home_travel='source "$W"; builtin cd -- "$AWAY"; ravo "$TARGET" >/dev/null 2>&1
      echo "status $? in $PWD"'

# advice_test.sh: typed into an interactive shell, one line of INPUT a line.
advice_session() {
  printf '%s\n' "$@" | fresh "${shell_run[@]}" -i 2>&1
}
# The line that shell-complete's output says to paste.
advice_line() {
  sed -n 's/^   \(source .*\)$/\1/p' <<<"$1"
}

# install_test.sh: the header line of the installed function, run as it stands.
init_header_check() {
  local line out
  has_tool "${shell_run[0]}" || return 0
  line=$(header_line "$shell_function")
  out=$(cd / && fresh "${shell_run[@]}" -c "$line
    ravo proj >/dev/null; [[ \$PWD == \"\$T\" ]]" 2>&1)
  report "$shell_name: the header's line of init.$shell_function loads it" $? "$line: $out"
}

# wrapper_test.sh: the wrapper checks of bash and zsh, a script that the test writes to a file
# and runs in the shell without user configuration, with table|hostile as its argument (the
# targets come in RAVO_T_* variables). It prints one "ok" or "not ok" line per check and
# "# completed N checks" at the end.
wrapper_checks() {
  cat <<'BASH_ZSH'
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
BASH_ZSH
}
