# elvish, loading shell/ravo.elv, which it evaluates as rc.elv would (elvish has no `source`).
# test tiers: wrapper concurrent attack lifecycle empty_home advice completion readme man init_header
# slow tiers: advice
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_run=(elvish -norc)
shell_function=elv
# The editor, and with it elvish's completion, needs a terminal, which script(1) provides.
shell_tools=(script)

# concurrent_test.sh: load the function, wait for the common start, travel RUNS times.
shell_concurrent_loop='use path
      var ravo~ = $nil
      eval (slurp < $E:W) &on-end={|ns| set ravo~ = $ns[ravo~] }
      while (not (path:is-regular $E:START)) { sleep 0.01 }
      var wrong = 0
      for i [(range (num $E:RUNS))] {
        cd $E:AWAY
        try { ravo go $E:LOC > /dev/null 2>&1 } catch { }
        if (not-eq $pwd $E:TARGET) { set wrong = (+ $wrong 1) }
      }
      echo "wrong "$wrong" of "$E:RUNS'

# attack_test.sh: the attacks this function is put to, and its one travel.
shell_attacks=(empty redirect)
shell_attack_travel='var ravo~ = $nil
      eval (slurp < $E:W) &on-end={|ns| set ravo~ = $ns[ravo~] }
      cd $E:AWAY
      var st = 0
      try { ravo go t > /dev/null 2>&1 } catch e { set st = fail }
      echo "status "$st" in "$pwd'

# lifecycle_test.sh: a command that does nothing, the function loaded twice, and a travel that
# ends the shell as END says.
shell_nothing=nop
shell_load_twice='var ravo~ = $nil
      eval (slurp < $E:W) &on-end={|ns| set ravo~ = $ns[ravo~] }
      eval (slurp < $E:W) &on-end={|ns| set ravo~ = $ns[ravo~] }'
shell_travel_then_end='cd $E:AWAY
      var st = 0
      try { ravo go t > /dev/null 2>&1 } catch e { set st = fail }
      echo $st":"$pwd > $E:LANDED
      if (eq $E:END exec) { exec true
      } elif (eq $E:END hup) { kill -HUP $pid
      } elif (eq $E:END kill) { kill -KILL $pid }'

# empty_home_test.sh: a travel to $TARGET.
shell_empty_home_travel='var ravo~ = $nil
      eval (slurp < $E:W) &on-end={|ns| set ravo~ = $ns[ravo~] }
      cd $E:AWAY
      var st = 0
      try { ravo $E:TARGET > /dev/null 2>&1 } catch e { set st = $e[reason][exit-status] }
      echo "status "$st" in "$pwd'

# advice_test.sh: travel, say where the shell is and whether the completion is there ("loaded",
# split so that the echo of typed input does not match), typed at the prompt in a terminal. The
# script is loaded as rc.elv would load it.
shell_advice_check='ravo proj > /dev/null; echo "pwd:"$pwd":end"
      if (has-key $edit:completion:arg-completer ravo) { echo load""ed }'
advice_session() {
  printf '%s\n' "$@" 'exit' | fresh timeout 60 script -qec 'elvish -norc' /dev/null 2>&1
}
advice_line() {
  local file
  file=$(sed -n "s/^Generating completion script: '\(.*\)'\$/\1/p" <<<"$1")
  printf '%s\n' "eval (slurp < '${file//\'/\'\'}')"
}
advice_cases() {
  try "the line for '$1'" "$2" true LINE "$shell_advice_check"
}

# advice_test.sh: elvish prints a traceback for an exception raised inside a function: at the
# prompt a failure of ravo shows the binary's own message alone, and a refused move one line of
# the function's. $1 is the line that loads the last script.
advice_more() {
  local fake=$root/bin/fake-ravo result printable
  printf '#!/bin/sh\nprintf "cd \140x\140\\n\\n" >&3\n' >"$fake"
  chmod +x "$fake"
  result=$(printf '%s\n' "$1" 'ravo go nosuch' "set E:RAVO_BIN = '$fake'" 'ravo go proj' \
    'echo "done":end' 'exit' | fresh timeout 60 script -qec 'elvish -norc' /dev/null 2>&1)
  printable=$(tr -cd '[:print:]\n' <<<"$result")
  if grep -qF "Location 'nosuch' doesn't exist in the store!" <<<"$printable" &&
    grep -qF 'ravo: not moving: the binary handed over no move that ravo writes' <<<"$printable" &&
    grep -qF 'done:end' <<<"$printable" && ! grep -qE 'Exception|Traceback|external' <<<"$printable"; then
    echo "ok - elvish: a failure at the prompt shows its message and no traceback"
  else
    echo "not ok - elvish: a failure at the prompt"
    tail -20 <<<"$printable"
    failures=$((failures + 1))
  fi
}

# install_test.sh: elvish defines ravo for its prompt only when rc.elv runs in an interactive
# shell, so this one runs in a terminal that script(1) provides, typing its commands.
readme_checks() {
  local line out
  line=$(readme_line elvish)
  mkdir -p "$home/.config/elvish"
  printf '%s\n' "$line" >"$home/.config/elvish/rc.elv"
  out=$(printf '%s\n' \
    'ravo set proj $E:T > /dev/null; ravo proj > /dev/null' \
    'echo result:(to-string (eq $pwd $E:T)):(to-string (has-key $edit:completion:arg-completer ravo))' \
    'exit' |
    fresh timeout 60 script -qec elvish /dev/null 2>&1 || true)
  grep -q 'result:\$true:\$true' <<<"$out"
  report "elvish: '$line' in rc.elv travels and completes" $? "$(tr -cd '[:print:]\n' <<<"$out" | tail -5)"
  out=$(printf '%s\n' \
    'eval (slurp < $E:C)' \
    'cd /; ravo proj > /dev/null' \
    'echo result:(to-string (eq $pwd $E:T)):(to-string (has-key $edit:completion:arg-completer ravo))' \
    'exit' |
    fresh "C=${completion_script[elvish]}" timeout 60 script -qec elvish /dev/null 2>&1 || true)
  grep -q 'result:\$true:\$true' <<<"$out"
  report "elvish: with shell-complete's script loaded too, ravo travels and completes" $? \
    "$(tr -cd '[:print:]\n' <<<"$out" | tail -5)"
}

# install_test.sh: the header line of the installed function, read: it names the file in
# elvish's quotes.
init_header_check() {
  local quoted=${data//\'/\'\'}
  [[ $(header_line elv) == "eval (try { slurp < '$quoted/init.elv' } catch { put '' })" ]]
  report "elvish: the header's line of init.elv names it" $? "$(header_line elv)"
}

# wrapper_test.sh: the wrapper checks, an elvish script that the test writes to a file and runs in
# an elvish without user configuration, with table|hostile as its argument (the targets come in
# RAVO_T_* variables). It prints one "ok" or "not ok" line per check and "# completed N checks" at
# the end.
wrapper_checks() {
  cat <<'ELVISH'
use path
use re
use str

var mode = $args[0]
var checks = 0
var failures = 0
var stderr-file = (path:join $E:HOME stderr)

# The builtin cd, for the moves of the checks themselves.
var real-cd~ = $cd~

# In the hostile run the user has a cd of their own, which the wrapper must not use.
var cd~ = (if (eq $mode hostile) {
    put {|@a| echo 'hijacked cd' >&2; fail 'hijacked cd' }
  } else {
    put $real-cd~
  })

# The function under test, taken from the wrapper's namespace below.
var ravo~ = $nil

# One check, passed when ok is true.
fn report {|desc ok &detail=''|
  set checks = (+ $checks 1)
  if $ok {
    echo 'ok '$checks' - '$desc
  } else {
    echo 'not ok '$checks' - '$desc':'$detail
    set failures = (+ $failures 1)
  }
}

# A name with its line feeds shown as \n, for one line per check.
fn label {|name| repr $name }

# Runs the wrapper with `args`, standard output discarded and standard error kept in a file,
# and outputs its status: the exit status of the binary when it failed, "fail" for any other
# exception, 0 otherwise.
fn run {|@args|
  try {
    ravo $@args > /dev/null 2> $stderr-file
    put 0
  } catch e {
    if (and (has-key $e[reason] type) (eq $e[reason][type] external-cmd/exited)) {
      put (to-string $e[reason][exit-status])
    } else {
      put fail
    }
  }
}

# The status of the last run, the shell's working directory, and no command file in the home
# directory. want-status "nonzero" takes any failure.
fn expect {|desc want-status got-status want-dir|
  var problems = ''
  if (or (and (eq $want-status nonzero) (eq $got-status 0)) ^
         (and (not-eq $want-status nonzero) (not-eq $got-status $want-status))) {
    set problems = $problems' status '$got-status', want '$want-status';'
  }
  if (not-eq $pwd $want-dir) {
    set problems = $problems' in '(repr $pwd)', want '(repr $want-dir)';'
  }
  if (path:is-regular (path:join $E:HOME .ravocmd)) {
    set problems = $problems' a command file in the home directory;'
  }
  if (eq $problems '') {
    report $desc $true
  } else {
    report $desc $false &detail=$problems' stderr: '(repr (slurp < $stderr-file))
  }
}

eval (slurp < $E:RAVO_T_WRAPPER) &on-end={|ns| set ravo~ = $ns[ravo~] }
report 'the wrapper loads and defines ravo' (not-eq $ravo~ $nil)
# Loading made nothing in the runtime directory (nor, as wrapper_test.sh checks, anywhere else).
report 'loading leaves the runtime directory empty' ^
    (== (count [(put $E:RAVO_T_RUNTIME/*[nomatch-ok])]) 0)
eval (slurp < $E:RAVO_T_WRAPPER) &on-end={|ns| set ravo~ = $ns[ravo~] }
report 'loading again, as a re-read rc.elv does, leaves it empty too' ^
    (== (count [(put $E:RAVO_T_RUNTIME/*[nomatch-ok])]) 0)

var away = $E:RAVO_T_AWAY
var base = $E:RAVO_T_BASE
for i [(range (num $E:RAVO_T_COUNT))] {
  var dir = (get-env RAVO_T_$i)
  var name = (get-env RAVO_N_$i)
  var label = (label $name)

  real-cd $away
  expect 'set n'$i' to '$label 0 (run set n$i $dir) $away
  expect 'go n'$i': '$label 0 (run go n$i) $dir
  real-cd $away
  expect 'ravo n'$i': '$label 0 (run n$i) $dir
  real-cd $away
  expect 'ravo with the path of '$label 0 (run $dir) $dir
  real-cd $away
  expect 'push n'$i': '$label 0 (run push n$i) $dir
  expect 'pop back from '$label 0 (run pop) $away
  real-cd $dir
  expect 'mark '$label 0 (run mark) $dir
  real-cd $away
  expect 'recall '$label 0 (run recall) $dir

  # Relative targets: resolved against the working directory, and a leading - or + is no
  # option.
  real-cd $base
  expect 'set r'$i' to relative '$label 0 (run set r$i -- $name) $base
  expect 'go r'$i': relative '$label 0 (run go r$i) $dir
  real-cd $base
  expect 'push relative '$label 0 (run push -- $name) $dir
  expect 'pop back from relative '$label 0 (run pop) $base

  # A move is applied once, and only by the call that made it: not by a later call that ends
  # before the binary's run begins.
  real-cd $away
  expect '--version after travelling to '$label 0 (run --version) $away
}

# The command file in the home directory belongs to runs that name none, never to this shell.
real-cd $away
(external $E:RAVO_BIN) go n0 > /dev/null
nop (run --version)
report 'a move in ~/.ravocmd is not applied' (eq $pwd $away)
nop (run list)
var home-file = (path:join $E:HOME .ravocmd)
report 'nor removed' (path:is-regular $home-file)
e:rm -f -- $home-file

# A failed travel leaves the shell where it was and returns the binary's status.
real-cd $away
expect 'set gone' 0 (run set gone $E:RAVO_T_GONE) $away
e:rmdir -- $E:RAVO_T_GONE
expect 'go to a removed directory' 1 (run go gone) $away
report 'the removed directory is reported' (str:contains (slurp < $stderr-file) 'non-existent path')
# A directory that goes after the binary announced the move: cd fails, says why, and the call
# fails.
nop (run set going $E:RAVO_T_GOING)
var saved-bin = $E:RAVO_BIN
set E:RAVO_BIN = $E:RAVO_T_GOING_BIN
var reason = ''
try {
  ravo go going > /dev/null 2> $stderr-file
} catch e {
  set reason = (to-string $e[reason])
}
set E:RAVO_BIN = $saved-bin
expect 'a move whose directory went on the way' nonzero (if (eq $reason '') { put 0 } else { put fail }) $away
report 'the failed cd is reported' (str:contains $reason 'no such file') &detail=' reason '(repr $reason)
expect 'go to a name that is no location' 1 (run go nosuch) $away
# elvish's `ravo go nosuch || echo failed`: a failing binary raises an exception.
var said = [(try { ravo go nosuch > /dev/null 2> /dev/null } catch e { echo failed })]
report 'ravo go nosuch || echo failed' (eq $said [failed]) &detail=' said '(repr $said)
set said = [(ravo go n0 > /dev/null; echo travelled)]
report 'ravo go n0, then echo travelled' (eq $said [travelled]) &detail=' said '(repr $said)
real-cd $away
expect 'a usage error keeps status 2' 2 (run --no-such-flag) $away
expect 'a missing name keeps status 2' 2 (run go) $away

# Moves that ravo never hands over are refused without running any part of them.
set saved-bin = $E:RAVO_BIN
set E:RAVO_BIN = $E:RAVO_T_FAKE_BIN
for k [(range (num $E:RAVO_T_BAD_COUNT))] {
  set E:RAVO_T_FAKE = (get-env RAVO_T_BAD_$k)
  expect 'malformed move '$k' is refused' nonzero (run) $away
}
set E:RAVO_T_FAKE = $E:RAVO_T_GOOD
expect 'a well-formed move from the stand-in binary is applied' ^
    0 (run) $E:RAVO_T_GOOD_DIR
set E:RAVO_BIN = $saved-bin

echo '# completed '$checks' checks'
if (> $failures 0) {
  fail $failures' checks failed'
}
ELVISH
}

# completion_test.sh: completion in a real elvish. In the cases an interactive elvish (its editor
# needs a terminal, which script(1) provides) takes the rc file below, loads the generated script
# with `eval (slurp < FILE)` and calls the arg-completer it registered for ravo with the words of
# each command line, the last one being the word at the cursor (completion_common.sh makes the
# home and the script, and gives add_case, check_cases and next_round).

# json_words WORD...: the words as a JSON array.
json_words() {
  local word escaped list=""
  for word in "$@"; do
    escaped=${word//\\/\\\\}
    escaped=${escaped//\"/\\\"}
    list+="${list:+,}\"$escaped\""
  done
  printf '[%s]' "$list"
}

# elvish_case LABEL EXPECTED WORD...
elvish_case() {
  local label=$1 expected=$2
  shift 2
  add_case "$label" "$expected" "$(json_words "$@")"
}

# The rc file of the elvish that run_cases starts: it runs every case into the result file;
# whatever happens, the shell exits instead of waiting for input at its prompt.
elvish_completion_rc() {
  cat <<'ELV'
try {
  eval (slurp < $E:RAVO_TEST_SCRIPT)
  var complete = $edit:completion:arg-completer[ravo]
  var index = (num 0)
  from-lines < $E:RAVO_TEST_CASES | each {|line|
    echo '@@case '(to-string $index)
    var words = (echo $line | from-json)
    for candidate [($complete $@words)] {
      if (eq (kind-of $candidate) map) {
        echo $candidate[stem]
      } else {
        echo $candidate
      }
    }
    set index = (+ $index 1)
  } > $E:RAVO_TEST_RESULT
} catch error {
  echo 'error: '(to-string $error[reason]) >> $E:RAVO_TEST_RESULT
}
exit 0
ELV
}

# Completes every case in one fresh elvish and prints what it offered.
run_cases() {
  printf '%s\n' "${case_inputs[@]}" >"$root/cases"
  : >"$RAVO_TEST_RESULT"
  timeout 30 script -qec "${shell_run[0]} -rc $root/rc.elv" /dev/null </dev/null >/dev/null 2>&1
  cat "$RAVO_TEST_RESULT"
}

# The cases, in two rounds: the second with RAVO_BIN set.
completion_cases() {
  # The program's own argument takes a location or a directory, never a name that begins with "-".
  elvish_case "ravo <TAB>" "$commands_offered"$'\n'"$names_raw"$'\nalpha/\nalps/' ravo ''
  elvish_case "ravo -<TAB>" "$root_options" ravo -
  elvish_case "ravo pop -<TAB>" "$pop_options" ravo pop -
  elvish_case "ravo list -<TAB>" $'--json\n-h\n--help' ravo list -
  elvish_case "ravo shell-complete --shell <TAB>" "$shells" ravo shell-complete --shell ''
  elvish_case "ravo shell-complete -s f<TAB>" "fish" ravo shell-complete -s f
  elvish_case "ravo set x al<TAB> (directories only)" $'alpha/\nalps/' ravo set x al
  elvish_case "ravo mark al<TAB>" $'alpha/\nalps/' ravo mark al
  elvish_case "ravo shell-complete -d al<TAB>" $'alpha/\nalps/' ravo shell-complete -d al
  elvish_case "ravo set al<TAB> (a new name: nothing)" "" ravo set al
  elvish_case "ravo help <TAB>" "$command_names" ravo help ''
  elvish_case "ravo go my<TAB>" $'my place\n'"$odd_name" ravo go my
  elvish_case "ravo goto 'my '<TAB> (hidden alias understood)" "my place" ravo goto 'my '
  elvish_case "ravo -l forget p<TAB> (hidden flag understood)" "proj" ravo -l forget p
  elvish_case "ravo go proj <TAB> (one name only)" "" ravo go proj ''
  elvish_case "ravo push al<TAB> (directories too)" $'alpha/\nalps/' ravo push al
  elvish_case "ravo al<TAB> (directories too)" $'alpha/\nalps/' ravo al
  elvish_case "ravo go al<TAB> (names only)" "" ravo go al
  # A candidate is one word, so a name that begins with "-" comes once "--" is on the line, which
  # is offered before it.
  elvish_case "ravo go -<TAB> offers --" $'-h\n--help\n--' ravo go -
  elvish_case "ravo forget <TAB> offers --" "$names_raw"$'\n--' ravo forget ''
  elvish_case "ravo go -- -<TAB>" "-dash" ravo go -- -
  elvish_case "ravo -<TAB> (nothing of -dash for the program's own argument)" "$root_options" ravo -
  elvish_case "ravo go f<TAB> (never a name from the ravo on PATH)" "" ravo go f

  elvish_completion_rc >"$root/rc.elv"
  export RAVO_TEST_SCRIPT=$script_file RAVO_TEST_CASES=$root/cases RAVO_TEST_RESULT=$root/result

  check_cases "$(run_cases)"
  next_round $?
  elvish_case "ravo go v<TAB> (RAVO_BIN names the binary)" "via-ravo-bin" ravo go v
  check_cases "$(run_cases)"
}
