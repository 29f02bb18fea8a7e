# Wrapper checks for tcsh, run by wrapper_test.sh in a shell without user configuration.
# Usage: check.tcsh table|hostile (the targets come in RAVO_T_* variables). Prints one "ok" or
# "not ok" line per check and "# completed N checks" at the end.
set mode = "$argv[1]"
set checks = 0
set failures = 0
# The two checks, sourced: tcsh has no functions.
set expect_file = "$0:h/tcsh_expect.tcsh"
set report_file = "$0:h/tcsh_report.tcsh"

if ( "$mode" == hostile ) then
    setenv CDPATH "$RAVO_T_CDPATH"
    set cdpath = ( "$RAVO_T_CDPATH" )
    # The user's own cd: the wrapper must not use it.
    alias cd 'echo hijacked cd >& /dev/stderr; false'
    # The user's own symlinks setting, which the wrapper must keep.
    set symlinks = ignore
endif

source "$RAVO_T_WRAPPER"
alias ravo >& /dev/null
set ok = $status
set desc = "the wrapper loads and defines ravo"
source "$report_file"
set left = `ls -A "$RAVO_T_RUNTIME"`
set ok = $#left
set desc = "loading leaves the runtime directory empty"
source "$report_file"
source "$RAVO_T_WRAPPER"
set left = `ls -A "$RAVO_T_RUNTIME"`
set ok = $#left
set desc = "loading again leaves it empty too"
source "$report_file"

set away = "$RAVO_T_AWAY"
set base = "$RAVO_T_BASE"
set last = `expr $RAVO_T_COUNT - 1`
foreach i ( `seq 0 $last` )
    eval 'set dir = $RAVO_T_'$i':q'
    eval 'set name = $RAVO_N_'$i':q'
    set label = "$i"

    chdir "$away"
    ravo set n$i $dir:q > /dev/null
    set got = $status want = 0 want_dir = "$away" desc = "set n$i to name $label"
    source "$expect_file"
    ravo go n$i > /dev/null
    set got = $status want = 0 want_dir = $dir:q desc = "go n${i}: name $label"
    source "$expect_file"
    chdir "$away"
    ravo n$i > /dev/null
    set got = $status want = 0 want_dir = $dir:q desc = "ravo n${i}: name $label"
    source "$expect_file"
    chdir "$away"
    ravo $dir:q > /dev/null
    set got = $status want = 0 want_dir = $dir:q desc = "ravo with the path of name $label"
    source "$expect_file"
    chdir "$away"
    ravo push n$i > /dev/null
    set got = $status want = 0 want_dir = $dir:q desc = "push n${i}: name $label"
    source "$expect_file"
    ravo pop > /dev/null
    set got = $status want = 0 want_dir = "$away" desc = "pop back from name $label"
    source "$expect_file"
    chdir $dir:q
    ravo mark > /dev/null
    set got = $status want = 0 want_dir = $dir:q desc = "mark name $label"
    source "$expect_file"
    chdir "$away"
    ravo recall > /dev/null
    set got = $status want = 0 want_dir = $dir:q desc = "recall name $label"
    source "$expect_file"

    # Relative targets: resolved against the working directory, never cdpath.
    chdir "$base"
    ravo set r$i -- $name:q > /dev/null
    set got = $status want = 0 want_dir = "$base" desc = "set r$i to relative name $label"
    source "$expect_file"
    ravo go r$i > /dev/null
    set got = $status want = 0 want_dir = $dir:q desc = "go r${i}: relative name $label"
    source "$expect_file"
    chdir "$base"
    ravo push -- $name:q > /dev/null
    set got = $status want = 0 want_dir = $dir:q desc = "push relative name $label"
    source "$expect_file"
    ravo pop > /dev/null
    set got = $status want = 0 want_dir = "$base" desc = "pop back from relative name $label"
    source "$expect_file"

    # A move is applied once, and only by the call that made it.
    chdir "$away"
    ravo --version > /dev/null
    set got = $status want = 0 want_dir = "$away" desc = "--version after name $label"
    source "$expect_file"
end

if ( "$mode" == hostile ) then
    test "$symlinks" = ignore
    set ok = $status
    set desc = "the user's symlinks setting is kept"
    source "$report_file"
endif

# cd - returns to where the shell was before a move.
chdir "$away"
ravo go n0 > /dev/null
chdir -
test "$cwd" = "$away"
set ok = $status
set desc = "cd - goes back after a move"
source "$report_file"

# The command file in the home directory belongs to runs that name none, never to this shell.
chdir "$away"
"$RAVO_BIN" go n0 > /dev/null
ravo --version > /dev/null
test "$cwd" = "$away"
set ok = $status
set desc = "a move in ~/.ravocmd is not applied"
source "$report_file"
rm -f -- "$home/.ravocmd"

# A failed travel leaves the shell where it was and returns the binary's status.
chdir "$away"
ravo set gone "$RAVO_T_GONE" > /dev/null
rmdir -- "$RAVO_T_GONE"
ravo go gone >& "$home/stderr"
set got = $status want = 1 want_dir = "$away" desc = "go to a removed directory"
source "$expect_file"
grep -q 'non-existent path' "$home/stderr"
set ok = $status
set desc = "the removed directory is reported"
source "$report_file"
# A directory that goes after the binary made the link: no cd, a message, a failure.
ravo set going "$RAVO_T_GOING" > /dev/null
set saved_bin = "$RAVO_BIN"
setenv RAVO_BIN "$RAVO_T_GOING_BIN"
ravo go going >& "$home/stderr"
set got = $status want = nonzero want_dir = "$away" desc = "a move whose directory went on the way"
source "$expect_file"
setenv RAVO_BIN "$saved_bin"
grep -q 'not moving' "$home/stderr"
set ok = $status
set desc = "the failed move is reported"
source "$report_file"
ravo go nosuch > /dev/null
set got = $status want = 1 want_dir = "$away" desc = "go to a name that is no location"
source "$expect_file"
set said = `ravo go nosuch >& /dev/null || echo failed`
test "$said" = failed
set ok = $status
set desc = "ravo go nosuch || echo failed"
source "$report_file"
ravo --no-such-flag >& /dev/null
set got = $status want = 2 want_dir = "$away" desc = "a usage error keeps status 2"
source "$expect_file"
ravo go >& /dev/null
set got = $status want = 2 want_dir = "$away" desc = "a missing name keeps status 2"
source "$expect_file"

# Links that ravo never makes are not followed: a stand-in binary puts RAVO_T_FAKE's kind of
# thing where the binary makes its link and exits 0.
setenv RAVO_BIN "$RAVO_T_LINK_FAKE_BIN"
foreach kind ( file dangling-link link-to-file )
    setenv RAVO_T_FAKE_KIND $kind
    ravo >& /dev/null
    set got = $status want = nonzero want_dir = "$away" desc = "a $kind at the link is refused"
    if ( $kind == file ) set want = 0
    source "$expect_file"
end
setenv RAVO_BIN "$saved_bin"

echo "# completed $checks checks"
if ( $failures != 0 ) exit 1
exit 0
