# fish, loading shell/ravo.fish.
# test tiers: wrapper concurrent attack lifecycle empty_home advice completion readme man init_header
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_run=(fish --no-config)
shell_function=fish

# concurrent_test.sh: load the function, wait for the common start, travel RUNS times.
shell_concurrent_loop='source $W
      while not test -e $START; sleep 0.01; end
      set -l wrong 0
      for i in (seq $RUNS)
        builtin cd -- $AWAY
        ravo go $LOC >/dev/null 2>&1
        test "$PWD" = "$TARGET"; or set wrong (math $wrong + 1)
      end
      echo "wrong $wrong of $RUNS"'

# attack_test.sh: the attacks this function is put to, and its one travel.
shell_attacks=(empty redirect)
shell_attack_travel='source $W; builtin cd -- $AWAY; ravo go t >/dev/null 2>&1
      echo "status $status in $PWD"'

# lifecycle_test.sh: a command that does nothing, the function loaded twice, and a travel that
# ends the shell as END says.
shell_nothing=true
shell_load_twice='source $W; source $W'
shell_travel_then_end='builtin cd -- $AWAY; ravo go t >/dev/null 2>&1; echo "$status:$PWD" >$LANDED
      switch $END
        case exec; exec true
        case hup; kill -HUP $fish_pid
        case kill; kill -KILL $fish_pid
      end'

# empty_home_test.sh: a travel to $TARGET.
shell_empty_home_travel='source $W; builtin cd -- $AWAY; ravo $TARGET >/dev/null 2>&1
      echo "status $status in $PWD"'

# advice_test.sh: travel, say where the shell is and whether the completion is there ("loaded",
# split so that the echo of typed input does not match); the input runs as one command line.
shell_advice_check='ravo proj >/dev/null; echo "pwd:$PWD:end"
      complete -C "ravo go pr" | string match -q "proj*"; and echo load""ed'
advice_session() {
  fresh "${shell_run[@]}" -c "$(printf '%s\n' "$@")" 2>&1
}
advice_line() {
  sed -n 's/^   \(source .*\)$/\1/p' <<<"$1"
}
advice_cases() {
  try "the line for '$1'" "$2" true LINE "$shell_advice_check"
}

# install_test.sh: the README's start-up line, alone and with shell-complete's script loaded.
readme_checks() {
  local line out
  line=$(readme_line fish)
  out=$(fresh fish --no-config -c "$line
    ravo set proj \$T >/dev/null; and ravo proj >/dev/null; and test \"\$PWD\" = \"\$T\"
    and complete -C 'ravo shell-c' | string match -q 'shell-complete*'
    and complete -C 'ravo go pr' | string match -qr '^proj(\t|\$)'" 2>&1)
  report "fish: '$line' travels and completes names" $? "$out"
  out=$(fresh "C=${completion_script[fish]}" fish --no-config -c "$line
    source \$C; and ravo proj >/dev/null; and test \"\$PWD\" = \"\$T\"
    and complete -C 'ravo shell-c' | string match -q 'shell-complete*'" 2>&1)
  report "fish: with shell-complete's script loaded too, ravo travels and completes" $? "$out"
}

# install_test.sh: the header line of the installed function, run as it stands.
init_header_check() {
  local line out
  has_tool "${shell_run[0]}" || return 0
  line=$(header_line fish)
  out=$(cd / && fresh "${shell_run[@]}" -c "$line
    ravo proj >/dev/null; test \"\$PWD\" = \"\$T\"" 2>&1)
  report "fish: the header's line of init.fish loads it" $? "$line: $out"
}

# wrapper_test.sh: the wrapper checks, a fish script that the test writes to a file and runs in a
# fish without user configuration, with table|hostile as its argument (the targets come in
# RAVO_T_* variables). It prints one "ok" or "not ok" line per check and "# completed N checks" at
# the end.
wrapper_checks() {
  cat <<'FISH'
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
FISH
}

# completion_test.sh: completion in a real fish. The cases have a fish without configuration files
# source the generated script and ask its own completion machinery with `complete -C` what it
# offers for each command line (completion_common.sh makes the home and the script, and gives
# add_case, check_cases and next_round).

# fish_case LABEL EXPECTED LINE: LINE is the command line up to the cursor, as typed.
fish_case() {
  add_case "$1" "$2" "$3"
}

# What run_cases hands to fish: each case prints its marker, then the candidates without their
# descriptions.
fish_completion_driver() {
  cat <<'FISH'
source $argv[1]; or exit 1
set -l index 0
for line in $argv[2..-1]
    echo "@@case $index"
    complete -C "$line" | string replace -r "\t.*" ""
    set index (math $index + 1)
end
FISH
}

# Completes every case in one fresh fish and prints what it offered.
run_cases() {
  timeout 30 "${shell_run[@]}" -c "$(fish_completion_driver)" "$script_file" "${case_inputs[@]}" \
    2>&1
}

# The cases, in two rounds: the second with RAVO_BIN set.
completion_cases() {
  # The program's own argument takes a location or a directory, never a name that begins with "-".
  fish_case "ravo <TAB>" "$commands_offered"$'\n'"$names_raw"$'\nalpha/\nalps/' "ravo "
  fish_case "ravo -<TAB>" "$root_options" "ravo -"
  fish_case "ravo pop -<TAB>" "$pop_options" "ravo pop -"
  fish_case "ravo list -<TAB>" $'--json\n-h\n--help' "ravo list -"
  fish_case "ravo shell-complete --shell <TAB>" "$shells" "ravo shell-complete --shell "
  fish_case "ravo shell-complete --shell=<TAB>" \
    "$(sed 's/^/--shell=/' <<<"$shells")" \
    "ravo shell-complete --shell="
  fish_case "ravo set x al<TAB> (directories only)" $'alpha/\nalps/' "ravo set x al"
  fish_case "ravo mark al<TAB>" $'alpha/\nalps/' "ravo mark al"
  fish_case "ravo shell-complete -d al<TAB>" $'alpha/\nalps/' "ravo shell-complete -d al"
  fish_case "ravo set al<TAB> (a new name: nothing)" "" "ravo set al"
  fish_case "ravo help <TAB>" "$command_names" "ravo help "
  fish_case "ravo go my<TAB>" $'my place\n'"$odd_name" "ravo go my"
  fish_case "ravo goto my\\ <TAB> (hidden alias understood)" "my place" "ravo goto my\\ "
  fish_case "ravo -l forget p<TAB> (hidden flag understood)" "proj" "ravo -l forget p"
  fish_case "ravo go proj <TAB> (one name only)" "" "ravo go proj "
  fish_case "ravo push al<TAB> (directories too)" $'alpha/\nalps/' "ravo push al"
  fish_case "ravo al<TAB> (directories too)" $'alpha/\nalps/' "ravo al"
  fish_case "ravo go al<TAB> (names only)" "" "ravo go al"
  # A candidate is one word, so a name that begins with "-" comes once "--" is on the line, which
  # is offered before it.
  fish_case "ravo go -<TAB> offers --" $'-h\n--help\n--' "ravo go -"
  fish_case "ravo forget <TAB> offers --" "$names_raw"$'\n--' "ravo forget "
  fish_case "ravo go -- -<TAB>" "-dash" "ravo go -- -"
  fish_case "ravo -<TAB> (nothing of -dash for the program's own argument)" "$root_options" "ravo -"
  fish_case "ravo go f<TAB> (never a name from the ravo on PATH)" "" "ravo go f"

  check_cases "$(run_cases)"
  next_round $?
  fish_case "ravo go v<TAB> (RAVO_BIN names the binary)" "via-ravo-bin" "ravo go v"
  check_cases "$(run_cases)"
}
