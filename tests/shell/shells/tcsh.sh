# tcsh, loading init.tcsh as an install writes it: the alias names that file's own path, and its
# completion is part of it.
# test tiers: wrapper concurrent attack lifecycle completion man init_header move_link_attack
# slow tiers: completion
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_run=(tcsh -f)
shell_function=tcsh
shell_installed=1
shell_completion_in_function=1
# Its line editor, and with it its completion, needs a terminal, which script(1) provides.
shell_tools=(script)

# concurrent_test.sh: load the function, wait for the common start, travel RUNS times.
shell_concurrent_loop='source "$W"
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

# attack_test.sh: the attacks this function is put to, and its one travel. An alias is known
# from the line after the one that defines it.
shell_attacks=(empty redirect)
shell_attack_travel='source "$W"
      chdir "$AWAY"; ravo go t >& /dev/null
      echo "status $status in $cwd"'

# lifecycle_test.sh: a command that does nothing, the function loaded twice, and a travel that
# ends the shell as END says.
shell_nothing=:
shell_load_twice='source "$W"; source "$W"'
shell_travel_then_end='chdir "$AWAY"; ravo go t >& /dev/null; echo "${status}:$cwd" > "$LANDED"
      if ( "$END" == exec ) exec true
      if ( "$END" == hup ) kill -HUP $$
      if ( "$END" == kill ) kill -KILL $$'

# move_link_attack_test.sh: a travel whose standard error goes to $ERR, and the modes of the
# victim's home it is tried in.
shell_move_link_travel='source "$W"
      chdir "$AWAY"; ravo go t >& "$ERR"
      echo "status $status in $cwd"'
shell_move_link_homes=(0777 1777)

# install_test.sh: the header line of the installed function, run as it stands.
init_header_check() {
  local line out
  has_tool "${shell_run[0]}" || return 0
  line=$(header_line tcsh)
  out=$(cd / && fresh "${shell_run[@]}" -c "$line
ravo proj >/dev/null
test \"\$cwd\" = \"\$T\"" 2>&1)
  report "tcsh: the header's line of init.tcsh loads it" $? "$line: $out"
}

# wrapper_test.sh: the wrapper checks, a tcsh script that the test writes to a file and runs in a
# tcsh without user configuration, with table|hostile as its argument (the targets come in
# RAVO_T_* variables). It prints one "ok" or "not ok" line per check and "# completed N checks" at
# the end. tcsh has no functions: the two checks that the script sources go into DIR, beside it.
wrapper_checks() {
  cat >"$1/tcsh_expect.tcsh" <<'TCSH'
# A check of check.tcsh after a ravo call: its status (`got`; `want` may be "nonzero"), the
# shell's working directory (`want_dir`), and no command file in the home directory.
set problems = ""
if ( "$want" == nonzero ) then
    if ( $got == 0 ) set problems = "$problems status $got, want nonzero;"
else if ( $got != $want ) then
    set problems = "$problems status $got, want $want;"
endif
if ( $cwd:q != $want_dir:q ) set problems = "$problems in another directory;"
/usr/bin/test . -ef $want_dir:q
if ( $status != 0 ) set problems = "$problems in another directory by the file system;"
if ( -e "$home/.ravocmd" ) set problems = "$problems a command file in the home directory;"
set ok = 0
if ( "$problems" != "" ) set ok = 1
set desc = "${desc}${problems}"
source "$report_file"
TCSH
  cat >"$1/tcsh_report.tcsh" <<'TCSH'
# One check of check.tcsh, passed when `ok` is 0: prints its line and counts it.
@ checks++
if ( $ok == 0 ) then
    echo "ok $checks - $desc"
else
    echo "not ok $checks - $desc"
    @ failures++
endif
TCSH
  cat <<'TCSH'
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
TCSH
}

# completion_test.sh: completion in a real tcsh. An interactive tcsh (its line editor needs a
# terminal, which script(1) provides) loads the function file as the install writes it,
# completion included, and lists with ^D what it would complete for each command line, which is
# then abandoned with ^C. tcsh splits the list of stored names at blanks, so the names that hold
# a space are not offered, and it offers every command's options wherever a word starts with "-"
# (completion_common.sh makes the home and the script, and gives add_case and check_cases).

# Types each case after a marker line, lists its completions with ^D and abandons it with ^C.
run_cases() {
  local index
  {
    printf 'set edit; source %s\n' "'${script_file//\'/\'\\\'\'}'"
    sleep 0.5
    for index in "${!case_inputs[@]}"; do
      printf 'echo @@case %s\n' "$index"
      sleep 0.2
      printf '%s\004' "${case_inputs[index]}"
      sleep 0.4
      printf '\003'
      sleep 0.1
    done
    printf 'exit\n'
    sleep 0.3
  } | TERM=xterm timeout 60 script -qec "${shell_run[0]} -f -i" /dev/null 2>&1 |
    tr -d '\r' | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' |
    awk '/^@@case [0-9]+$/ { print; next } /^# / || /^[[:space:]]*$/ { next }
      /^@@case/ || /^exit$/ { next } { for (i = 1; i <= NF; i++) print $i }'
}

# The cases, in one round.
completion_cases() {
  # The names without a blank: what tcsh can offer.
  local names_tcsh=$'proj\n-dash'
  local all_options=$'-v\n--version\n-h\n--help\n--json\n-p\n--peek\n-a\n--all\n-s\n--shell\n-d\n--dir'
  add_case "ravo <TAB>" "$commands_offered"$'\n'"$root_options"$'\n'"$names_tcsh"$'\nalpha/\nalps/' \
    "ravo "
  add_case "ravo al<TAB> (directories too)" $'alpha/\nalps/' "ravo al"
  add_case "ravo pop -<TAB>" "$all_options" "ravo pop -"
  add_case "ravo shell-complete --shell <TAB>" "$shells" "ravo shell-complete --shell "
  add_case "ravo shell-complete --shell=<TAB>" "$shells" "ravo shell-complete --shell="
  add_case "ravo shell-complete -s f<TAB>" "fish" "ravo shell-complete -s f"
  add_case "ravo set x al<TAB> (directories only)" $'alpha/\nalps/' "ravo set x al"
  add_case "ravo mark al<TAB>" $'alpha/\nalps/' "ravo mark al"
  add_case "ravo shell-complete -d al<TAB>" $'alpha/\nalps/' "ravo shell-complete -d al"
  add_case "ravo help <TAB>" "$command_names" "ravo help "
  add_case "ravo go <TAB>" "$names_tcsh" "ravo go "
  add_case "ravo goto p<TAB> (hidden alias understood)" "proj" "ravo goto p"
  add_case "ravo -l forget p<TAB> (hidden flag understood)" "proj" "ravo -l forget p"
  add_case "ravo push al<TAB> (directories too)" $'alpha/\nalps/' "ravo push al"
  add_case "ravo go al<TAB> (names only)" "" "ravo go al"
  add_case "ravo go f<TAB> (never a name from the ravo on PATH)" "" "ravo go f"

  check_cases "$(run_cases)"
}
