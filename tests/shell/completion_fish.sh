#!/usr/bin/env bash
# Completion in a real fish: a fish without configuration files sources the generated script and
# asks its own completion machinery with `complete -C` what it offers for each command line.
source "$(dirname "$0")/../tools.sh"
fish_path=$(command -v fish) || missing_tool fish
shell_name=fish
source "$(dirname "$0")/completion_common.sh"

# fish_case LABEL EXPECTED LINE: LINE is the command line up to the cursor, as typed.
fish_case() {
  add_case "$1" "$2" "$3"
}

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

# Each case prints its marker, then the candidates without their descriptions.
driver='source $argv[1]; or exit 1
set -l index 0
for line in $argv[2..-1]
    echo "@@case $index"
    complete -C "$line" | string replace -r "\t.*" ""
    set index (math $index + 1)
end'

# Completes every case in one fresh fish and prints what it offered.
run_cases() {
  timeout 30 "$fish_path" --no-config -c "$driver" "$script_file" "${case_inputs[@]}" 2>&1
}

check_cases "$(run_cases)"
next_round $?
fish_case "ravo go v<TAB> (RAVO_BIN names the binary)" "via-ravo-bin" "ravo go v"
check_cases "$(run_cases)"
