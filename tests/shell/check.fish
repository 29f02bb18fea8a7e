# Wrapper checks for fish, run by wrapper_test.sh in a shell without user configuration.
# Usage: check.fish table|hostile (the targets come in RAVO_T_* variables). Prints one "ok" or
# "not ok" line per check and "# completed N checks" at the end.
set -g mode $argv[1]
set -g checks 0
set -g failures 0

# One check, passed when STATUS is 0.
function report --argument-names desc check_status detail
    set -g checks (math $checks + 1)
    if test $check_status -eq 0
        echo "ok $checks - $desc"
    else
        echo "not ok $checks - $desc:$detail"
        set -g failures (math $failures + 1)
    end
end

# The status of the last ravo call, the shell's working directory, and no command file in the
# home directory. WANT_STATUS "nonzero" takes any failure.
function expect --argument-names desc want_status got_status want_dir
    set -l problems
    if test $want_status = nonzero -a $got_status -eq 0
        or test $want_status != nonzero -a "$got_status" != "$want_status"
        set -a problems " status $got_status, want $want_status;"
    end
    if test "$PWD" != "$want_dir"
        set -a problems " in "(string escape -- $PWD)", want "(string escape -- $want_dir)";"
    end
    if test -e $HOME/.ravocmd
        set -a problems " a command file in the home directory;"
    end
    if test -z "$problems"
        report $desc 0
    else
        report $desc 1 "$problems"
    end
end

if test $mode = hostile
    set -gx CDPATH $RAVO_T_CDPATH
    # The user's own cd: the wrapper must not use it.
    function cd
        echo "hijacked cd $argv" >&2
        return 1
    end
end

source $RAVO_T_WRAPPER
functions -q ravo
report "the wrapper loads and defines ravo" $status

# Loading made nothing in the runtime directory (nor, as wrapper_test.sh checks, anywhere else).
set -l left $RAVO_T_RUNTIME/*
test (count $left) -eq 0
report "loading leaves the runtime directory empty" $status
source $RAVO_T_WRAPPER
set left $RAVO_T_RUNTIME/*
test (count $left) -eq 0
report "loading again, as a re-read start-up file does, leaves it empty too" $status

set -l away $RAVO_T_AWAY
set -l base $RAVO_T_BASE
for i in (seq 0 (math $RAVO_T_COUNT - 1))
    set -l dir_var RAVO_T_$i
    set -l name_var RAVO_N_$i
    set -l dir $$dir_var
    set -l name $$name_var
    set -l label (string escape -- $name)

    builtin cd -- $away
    ravo set n$i $dir >/dev/null
    expect "set n$i to $label" 0 $status $away
    ravo go n$i >/dev/null
    expect "go n$i: $label" 0 $status $dir
    builtin cd -- $away
    ravo n$i >/dev/null
    expect "ravo n$i: $label" 0 $status $dir
    builtin cd -- $away
    ravo $dir >/dev/null
    expect "ravo with the path of $label" 0 $status $dir
    builtin cd -- $away
    ravo push n$i >/dev/null
    expect "push n$i: $label" 0 $status $dir
    ravo pop >/dev/null
    expect "pop back from $label" 0 $status $away
    builtin cd -- $dir
    ravo mark >/dev/null
    expect "mark $label" 0 $status $dir
    builtin cd -- $away
    ravo recall >/dev/null
    expect "recall $label" 0 $status $dir

    # Relative targets: resolved against the working directory, never CDPATH, and a leading -
    # or + is no option.
    builtin cd -- $base
    ravo set r$i -- $name >/dev/null
    expect "set r$i to relative $label" 0 $status $base
    ravo go r$i >/dev/null
    expect "go r$i: relative $label" 0 $status $dir
    builtin cd -- $base
    ravo push -- $name >/dev/null
    expect "push relative $label" 0 $status $dir
    ravo pop >/dev/null
    expect "pop back from relative $label" 0 $status $base

    # A move is applied once, and only by the call that made it: not by a later call that ends
    # before the binary's run begins.
    builtin cd -- $away
    ravo --version >/dev/null
    expect "--version after travelling to $label" 0 $status $away
end

# prevd (and so cd -) returns to where the shell was before a move, as after fish's own cd.
builtin cd -- $away
ravo go n0 >/dev/null
prevd >/dev/null
test "$PWD" = $away
report "prevd goes back after a move" $status

# The command file in the home directory belongs to runs that name none, never to this shell.
builtin cd -- $away
command $RAVO_BIN go n0 >/dev/null
ravo --version >/dev/null
test "$PWD" = $away
report "a move in ~/.ravocmd is not applied" $status
ravo list >/dev/null
test -f $HOME/.ravocmd
report "nor removed" $status
command rm -f -- $HOME/.ravocmd

# A failed travel leaves the shell where it was and returns the binary's status.
builtin cd -- $away
ravo set gone $RAVO_T_GONE >/dev/null
expect "set gone" 0 $status $away
command rmdir -- $RAVO_T_GONE
ravo go gone >/dev/null 2>$HOME/stderr
expect "go to a removed directory" 1 $status $away
grep -q 'non-existent path' $HOME/stderr
report "the removed directory is reported" $status
# A directory that goes after the binary announced the move: cd fails, says why, and its status
# is the call's.
ravo set going $RAVO_T_GOING >/dev/null
set -l saved_bin $RAVO_BIN
set -gx RAVO_BIN $RAVO_T_GOING_BIN
ravo go going >/dev/null 2>$HOME/stderr
expect "a move whose directory went on the way" nonzero $status $away
set -gx RAVO_BIN $saved_bin
test -s $HOME/stderr
report "the failed cd is reported" $status
ravo go nosuch >/dev/null
expect "go to a name that is no location" 1 $status $away
# Only echo's line: fish may capture a builtin's output before an earlier external command's.
set -l said (ravo go nosuch >/dev/null 2>&1 || echo failed)
test "$said" = failed
report "ravo go nosuch || echo failed" $status " said $said"
set -l said (ravo go n0 >/dev/null && echo travelled)
test "$said" = travelled
report "ravo go n0 && echo travelled" $status " said $said"
builtin cd -- $away
ravo --no-such-flag >/dev/null 2>&1
expect "a usage error keeps status 2" 2 $status $away
ravo go >/dev/null 2>&1
expect "a missing name keeps status 2" 2 $status $away

# Moves that ravo never hands over are refused without running any part of them.
set -l saved_bin $RAVO_BIN
set -gx RAVO_BIN $RAVO_T_FAKE_BIN
for k in (seq 0 (math $RAVO_T_BAD_COUNT - 1))
    set -l bad_var RAVO_T_BAD_$k
    set -gx RAVO_T_FAKE $$bad_var
    ravo >/dev/null 2>&1
    expect "malformed move $k is refused" nonzero $status $away
end
set -gx RAVO_T_FAKE $RAVO_T_GOOD
ravo >/dev/null
expect "a well-formed move from the stand-in binary is applied" 0 $status $RAVO_T_GOOD_DIR
set -gx RAVO_BIN $saved_bin

echo "# completed $checks checks"
test $failures -eq 0
