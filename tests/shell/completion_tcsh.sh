#!/usr/bin/env bash
# Completion in a real tcsh: an interactive tcsh (its line editor needs a terminal, which
# script(1) provides) loads the function file as the install writes it, completion included, and
# lists with ^D what it would complete for each command line, which is then abandoned with ^C.
# tcsh splits the list of stored names at blanks, so the names that hold a space are not
# offered, and it offers every command's options wherever a word starts with "-".
source "$(dirname "$0")/../tools.sh"
tcsh_path=$(command -v tcsh) || missing_tool tcsh
script_path=$(command -v script) || missing_tool script
shell_name=tcsh
function_file=tcsh
source "$(dirname "$0")/completion_common.sh"

# The names without a blank: what tcsh can offer.
names_tcsh=$'proj\n-dash'
all_options=$'-v\n--version\n-h\n--help\n--json\n-p\n--peek\n-a\n--all\n-s\n--shell\n-d\n--dir'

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
  } | TERM=xterm timeout 60 "$script_path" -qec "$tcsh_path -f -i" /dev/null 2>&1 |
    tr -d '\r' | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' |
    awk '/^@@case [0-9]+$/ { print; next } /^# / || /^[[:space:]]*$/ { next }
      /^@@case/ || /^exit$/ { next } { for (i = 1; i <= NF; i++) print $i }'
}

check_cases "$(run_cases)"
