#!/usr/bin/env bash
# Completion in a real bash: loads the generated script into a bash without any start-up files,
# calls the function that `complete -p ravo` names with COMP_WORDS and COMP_CWORD set as
# readline sets them, and compares COMPREPLY with the candidates expected.
shell_name=bash
source "$(dirname "$0")/completion_common.sh"

# bash_case LABEL EXPECTED WORD...: the cursor ends the last word.
bash_case() {
  local label=$1 expected=$2 words
  shift 2
  printf -v words '%q ' "$@"
  add_case "$label" "$expected" "$words"
}

# Two more names for bash alone: one with '!', which history expansion would act on inside
# double quotes, and one with terminal escapes, which no completion offers.
ravo set 'x!!' "$work" >/dev/null && ravo set $'esc\e]0;title\a' "$work" >/dev/null || {
  echo "cannot store the bash-only locations" >&2
  exit 1
}

# Location names come back quoted as bash reads them back: one word each.
names_quoted=$'proj\nmy\\ place\nmy\\\'quote\\ \\$HOME\nx\\!\\!'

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
bash_case "ravo go 'my<TAB> (inside single quotes)" 'my place' ravo go "'my"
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

functions='source "$1" || exit 1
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
'
# Completes every case in one fresh bash and prints what it offered.
run_cases() {
  local driver=$functions index
  for index in "${!case_inputs[@]}"; do
    driver+="run_case $index ${case_inputs[index]}"$'\n'
  done
  bash --norc --noprofile -c "$driver" bash "$script_file" 2>&1
}

check_cases "$(run_cases)"
next_round $?
bash_case "ravo go v<TAB> (RAVO_BIN names the binary)" "via-ravo-bin" ravo go v
check_cases "$(run_cases)"
