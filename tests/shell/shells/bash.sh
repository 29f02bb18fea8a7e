# bash, loading shell/ravo.bash (the snippets it shares with zsh: shared/bash_zsh.sh).
# test tiers: wrapper concurrent attack lifecycle empty_home advice completion readme man init_header
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_run=(bash --norc --noprofile)
shell_function=bash
shell_drops_nul=1
source "$shell_files_dir/shared/bash_zsh.sh"

# advice_test.sh: travel, say where the shell is and whether the completion is there ("loaded",
# split so that the echo of typed input does not match).
shell_advice_check='ravo proj >/dev/null; echo "pwd:${PWD}:end"; complete -p ravo >/dev/null && echo load""ed'
advice_cases() {
  try "the line for '$1'" "$2" true LINE "$shell_advice_check"
}

# install_test.sh: the README's start-up line, alone and with shell-complete's script loaded.
readme_checks() {
  local line out
  line=$(readme_line bash)
  # The names come from the installed binary, which is not on PATH.
  out=$(fresh bash --norc --noprofile -c "$line
    ravo set proj \"\$T\" >/dev/null && ravo proj >/dev/null && [[ \$PWD == \"\$T\" ]] &&
    complete -p ravo && COMP_WORDS=(ravo go pr) COMP_CWORD=2 && _ravo ravo pr go &&
    [[ \${COMPREPLY[*]} == proj ]]" 2>&1)
  report "bash: '$line' travels and completes names" $? "$out"
  out=$(fresh "C=${completion_script[bash]}" bash --norc --noprofile -c "$line
    source \"\$C\" && ravo proj >/dev/null && [[ \$PWD == \"\$T\" ]] && complete -p ravo" 2>&1)
  report "bash: with shell-complete's script loaded too, ravo travels and completes" $? "$out"
}

# completion_test.sh: completion in a real bash. The cases load the generated script into a bash
# without any start-up files, call the function that `complete -p ravo` names with COMP_WORDS and
# COMP_CWORD set as readline sets them, and compare COMPREPLY with the candidates expected; then
# they type two lines into an interactive bash, where readline inserts what the function offers
# (completion_common.sh makes the home and the script, and gives add_case, check_cases and
# next_round).

# bash_case LABEL EXPECTED WORD...: the cursor ends the last word.
bash_case() {
  local label=$1 expected=$2 words
  shift 2
  printf -v words '%q ' "$@"
  add_case "$label" "$expected" "$words"
}

# What run_cases hands to bash: loads the script and defines run_case.
bash_completion_driver() {
  cat <<'BASH'
source "$1" || exit 1
registration=$(complete -p ravo) || exit 1
function=${registration#*-F }
function=${function%% *}
# run_case N WORD...: completes the last word as readline would.
run_case() {
  echo "@@case $1"
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" ravo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  if ((${#COMPREPLY[@]} > 0)); then printf "%s\n" "${COMPREPLY[@]}"; fi
}
BASH
}

# Completes every case in one fresh bash and prints what it offered.
run_cases() {
  local driver index
  driver=$(bash_completion_driver)$'\n'
  for index in "${!case_inputs[@]}"; do
    driver+="run_case $index ${case_inputs[index]}"$'\n'
  done
  "${shell_run[@]}" -c "$driver" bash "$script_file" 2>&1
}

# The same through readline, as a user types it: an interactive bash on a terminal (script(1))
# completes each line at its TAB, runs it, and says where the shell went.
typed_line() {
  local label=$1 typed=$2 want=$3 out
  out=$(printf '%s\n' "source ${script_file@Q}" "$typed" 'echo "pwd:$PWD:end"' 'exit' |
    TERM=dumb timeout 60 script -qec 'bash --norc --noprofile -i' /dev/null 2>&1)
  if grep -qF "pwd:$want:end" <<<"$out"; then
    echo "ok   bash: typed $label"
  else
    echo "FAIL bash: typed $label"
    tr -cd '[:print:]\n' <<<"$out" | tail -5 | sed 's/^/     | /'
    return 1
  fi
}

# The cases, in two rounds: the second with RAVO_BIN set.
completion_cases() {
  # Three more names for bash alone: one with '!', which history expansion would act on inside
  # double quotes, one with terminal escapes, which no completion offers, and one with a quote that
  # a word typed in single quotes completes to. And a directory under the home, for "~/".
  ravo set 'x!!' "$work" >/dev/null && ravo set $'esc\e]0;title\a' "$work" >/dev/null &&
    ravo set "don't" "$work/alps" >/dev/null || {
    echo "cannot store the bash-only locations" >&2
    exit 1
  }
  mkdir -p "$home/src/my project"

  # Location names come back quoted as bash reads them back: one word each.
  names_quoted=$'proj\nmy\\ place\nmy\\\'quote\\ \\$HOME\nx\\!\\!\ndon\\\'t'

  # The program's own argument takes a location or a directory, never a name that begins with "-".
  bash_case "ravo <TAB>" "$commands_offered"$'\n'"$names_quoted"$'\nalpha/\nalps/' ravo ''
  bash_case "ravo -<TAB>" "$root_options" ravo -
  bash_case "ravo pop -<TAB>" "$pop_options" ravo pop -
  bash_case "ravo list -<TAB>" $'--json\n-h\n--help' ravo list -
  bash_case "ravo shell-complete --shell <TAB>" "$shells" ravo shell-complete --shell ''
  bash_case "ravo shell-complete -s z<TAB>" "zsh" ravo shell-complete -s z
  bash_case "ravo shell-complete --shell=<TAB> (bash splits at =)" "$shells" \
    ravo shell-complete --shell = ''
  bash_case "ravo set x al<TAB> (directories only)" $'alpha\nalps' ravo set x al
  bash_case "ravo add x al<TAB>" $'alpha\nalps' ravo add x al
  bash_case "ravo mark al<TAB>" $'alpha\nalps' ravo mark al
  bash_case "ravo shell-complete -d al<TAB>" $'alpha\nalps' ravo shell-complete -d al
  bash_case "ravo set al<TAB> (a new name: nothing)" "" ravo set al
  bash_case "ravo help <TAB>" "$command_names" ravo help ''
  bash_case "ravo go my<TAB>" $'my\\ place\nmy\\\'quote\\ \\$HOME' ravo go my
  bash_case "ravo go \"my<TAB> (inside double quotes)" $'my place\nmy\'quote \\$HOME' ravo go '"my'
  bash_case "ravo goto my\\ <TAB> (hidden alias still understood)" 'my\ place' ravo goto 'my\ '
  # Inside single quotes a quote is written as '\'' (readline adds the closing quote).
  bash_case "ravo go 'my<TAB> (inside single quotes)" $'my place\nmy\'\\\'\'quote $HOME' \
    ravo go "'my"
  bash_case "ravo go x<TAB>" 'x\!\!' ravo go x
  bash_case "ravo go \"x<TAB> (no '!' inside double quotes)" "" ravo go '"x'
  bash_case "ravo go 'x<TAB> (inside single quotes '!' is literal)" 'x!!' ravo go "'x"
  bash_case "ravo go e<TAB> (no name with terminal escapes)" "" ravo go e
  bash_case "ravo forget p<TAB>" "proj" ravo forget p
  bash_case "ravo push p<TAB>" "proj" ravo push p
  bash_case "ravo push al<TAB> (directories too)" $'alpha/\nalps/' ravo push al
  bash_case "ravo al<TAB> (directories too)" $'alpha/\nalps/' ravo al
  bash_case "ravo path al<TAB> (directories too)" $'alpha/\nalps/' ravo path al
  bash_case "ravo go al<TAB> (names only)" "" ravo go al
  # A leading "~/" stays as typed, for the shell to expand; quoted or escaped, it names a directory
  # "~", which there is not.
  bash_case "ravo push ~/src/my<TAB>" '~/src/my\ project/' ravo push '~/src/my'
  bash_case "ravo ~/src/my<TAB>" '~/src/my\ project/' ravo '~/src/my'
  bash_case "ravo path ~/src/my<TAB>" '~/src/my\ project/' ravo path '~/src/my'
  bash_case "ravo push \\~/src/my<TAB>" "" ravo push '\~/src/my'
  bash_case "ravo push '~/src/my<TAB>" "" ravo push "'~/src/my"
  bash_case "ravo set x ~/src/my<TAB> (readline quotes directories alone)" '~/src/my project' \
    ravo set x '~/src/my'
  # A name that begins with "-" goes in after "--", unless the line has one already.
  bash_case "ravo go -d<TAB> inserts -- -dash" "-- -dash" ravo go -d
  bash_case "ravo push -<TAB>" $'-h\n--help\n-- -dash' ravo push -
  bash_case "ravo forget <TAB>" "$names_quoted"$'\n-- -dash' ravo forget ''
  bash_case "ravo go -- -<TAB>" "-dash" ravo go -- -
  bash_case "ravo -<TAB> (no -dash for the program's own argument)" "$root_options" ravo -
  bash_case "ravo show p<TAB>" "proj" ravo show p
  bash_case "ravo go proj <TAB> (one name only)" "" ravo go proj ''
  bash_case "ravo -l <TAB> (hidden flag understood)" \
    "$commands_offered"$'\n'"$names_quoted"$'\nalpha/\nalps/' \
    ravo -l ''
  bash_case "ravo go f<TAB> (never a name from the ravo on PATH)" "" ravo go f

  check_cases "$(run_cases)"
  listed=$?

  typed=0
  typed_line "ravo push ~/src/my<TAB><Enter>" $'ravo push ~/src/my\t' "$home/src/my project" ||
    typed=1
  typed_line "ravo go 'do<TAB><Enter>" $'ravo go \'do\t' "$work/alps" || typed=1

  next_round $((listed || typed))
  bash_case "ravo go v<TAB> (RAVO_BIN names the binary)" "via-ravo-bin" ravo go v
  check_cases "$(run_cases)"
}
