# Wrapper checks for elvish, run by wrapper_test.sh in a shell without user configuration.
# Usage: check.elv table|hostile (the targets come in RAVO_T_* variables). Prints one "ok" or
# "not ok" line per check and "# completed N checks" at the end.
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
