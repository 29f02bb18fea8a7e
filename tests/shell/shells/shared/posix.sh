# The snippets that the POSIX shells (dash, mksh, ksh and busybox sh) share, all loading the one
# POSIX sh function: each file of theirs sets its interpreter and sources this.
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_function=sh
shell_check=check_posix.sh
shell_readme_row='dash, busybox sh'

# concurrent_test.sh: load the function, wait for the common start, travel RUNS times.
shell_concurrent_loop='. "$W"
      while [ ! -e "$START" ]; do sleep 0.01; done
      wrong=0 i=0
      while [ "$i" -lt "$RUNS" ]; do
        command cd -- "$AWAY"
        ravo go "$LOC" >/dev/null 2>&1
        [ "$PWD" = "$TARGET" ] || wrong=$((wrong + 1))
        i=$((i + 1))
      done
      echo "wrong $wrong of $RUNS"'

# attack_test.sh: the POSIX sh function was the one that read its traps back.
shell_attacks=(code empty redirect)
shell_attack_travel='. "$W"; \command cd -- "$AWAY"; ravo go t >/dev/null 2>&1; echo "status $? in $PWD"'

# lifecycle_test.sh: a command that does nothing, the function loaded twice, and a travel that
# ends the shell as END says.
shell_nothing=:
shell_load_twice='. "$W"; . "$W"'
shell_travel_then_end='\command cd -- "$AWAY"; ravo go t >/dev/null 2>&1; echo "$?:$PWD" >"$LANDED"
      case $END in exec) exec true ;; hup) kill -HUP $$ ;; kill) kill -KILL $$ ;; esac'

# install_test.sh: the header line of the installed function, run as it stands.
init_header_check() {
  local line out
  has_tool "${shell_run[0]}" || return 0
  line=$(header_line "$shell_function")
  out=$(cd / && fresh "${shell_run[@]}" -c "$line
    ravo proj >/dev/null; [ \"\$PWD\" = \"\$T\" ]" 2>&1)
  report "$shell_name: the header's line of init.$shell_function loads it" $? "$line: $out"
}
