# The snippets that bash and zsh share (tests/shell/shell.sh lists them); each file of the two
# sets its interpreter and sources this.
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_check=check.sh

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
