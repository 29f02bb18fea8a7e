#!/usr/bin/env bash
# Completion in a real elvish: an interactive elvish (its editor needs a terminal, which
# script(1) provides) takes the test as its rc file, loads the generated script with
# `eval (slurp < FILE)` and calls the arg-completer it registered for ravo with the words of each
# command line, the last one being the word at the cursor.
source "$(dirname "$0")/../tools.sh"
elvish_path=$(command -v elvish) || missing_tool elvish
script_path=$(command -v script) || missing_tool script
shell_name=elvish
source "$(dirname "$0")/completion_common.sh"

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

cat >"$root/rc.elv" <<'ELV'
# Runs every case into the result file; whatever happens, the shell exits instead of waiting for
# input at its prompt.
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

export RAVO_TEST_SCRIPT=$script_file RAVO_TEST_CASES=$root/cases RAVO_TEST_RESULT=$root/result

# Completes every case in one fresh elvish and prints what it offered.
run_cases() {
  printf '%s\n' "${case_inputs[@]}" >"$root/cases"
  : >"$RAVO_TEST_RESULT"
  timeout 30 "$script_path" -qec "$elvish_path -rc $root/rc.elv" /dev/null </dev/null \
    >/dev/null 2>&1
  cat "$RAVO_TEST_RESULT"
}

check_cases "$(run_cases)"
next_round $?
elvish_case "ravo go v<TAB> (RAVO_BIN names the binary)" "via-ravo-bin" ravo go v
check_cases "$(run_cases)"
