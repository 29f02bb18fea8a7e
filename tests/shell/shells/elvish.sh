# elvish, loading shell/ravo.elv, which it evaluates as rc.elv would (elvish has no `source`).
# test tiers: wrapper concurrent attack lifecycle empty_home advice completion readme man init_header
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_run=(elvish -norc)
shell_function=elv
shell_check=check.elv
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
