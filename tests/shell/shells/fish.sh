# fish, loading shell/ravo.fish.
# test tiers: wrapper concurrent attack lifecycle empty_home advice completion readme man init_header
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_run=(fish --no-config)
shell_function=fish
shell_check=check.fish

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
