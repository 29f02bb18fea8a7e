#!/usr/bin/env bash
# Completion in a real xonsh: a xonsh without configuration files loads the function file as the
# install writes it, completion included, and asks its own completion machinery what it offers
# for each command line (the candidates as xonsh shows them).
source "$(dirname "$0")/../tools.sh"
xonsh_path=$(command -v xonsh) || missing_tool xonsh
shell_name=xonsh
function_file=xsh
source "$(dirname "$0")/completion_common.sh"

# xonsh_case LABEL EXPECTED LINE: LINE is the command line up to the cursor, as typed.
xonsh_case() {
  add_case "$1" "$2" "$3"
}

# The program's own argument takes a location or a directory, never a name that begins with "-".
xonsh_case "ravo <TAB>" "$commands_offered"$'\n'"$names_raw"$'\nalpha/\nalps/' "ravo "
xonsh_case "ravo -<TAB>" "$root_options" "ravo -"
xonsh_case "ravo pop -<TAB>" "$pop_options" "ravo pop -"
xonsh_case "ravo list -<TAB>" $'--json\n-h\n--help' "ravo list -"
xonsh_case "ravo shell-complete --shell <TAB>" "$shells" "ravo shell-complete --shell "
xonsh_case "ravo shell-complete --shell=<TAB>" \
  $'--shell=bash\n--shell=elvish\n--shell=fish\n--shell=powershell\n--shell=zsh' \
  "ravo shell-complete --shell="
xonsh_case "ravo set x al<TAB> (directories only)" $'alpha/\nalps/' "ravo set x al"
xonsh_case "ravo mark al<TAB>" $'alpha/\nalps/' "ravo mark al"
xonsh_case "ravo shell-complete -d al<TAB>" $'alpha/\nalps/' "ravo shell-complete -d al"
xonsh_case "ravo set al<TAB> (a new name: nothing)" "" "ravo set al"
xonsh_case "ravo help <TAB>" "$command_names" "ravo help "
xonsh_case "ravo go my<TAB>" $'my place\n'"$odd_name" "ravo go my"
xonsh_case "ravo goto 'my <TAB> (hidden alias understood, in quotes)" "my place" "ravo goto 'my "
xonsh_case "ravo -l forget p<TAB> (hidden flag understood)" "proj" "ravo -l forget p"
xonsh_case "ravo go proj <TAB> (one name only)" "" "ravo go proj "
xonsh_case "ravo push al<TAB> (directories too)" $'alpha/\nalps/' "ravo push al"
xonsh_case "ravo al<TAB> (directories too)" $'alpha/\nalps/' "ravo al"
xonsh_case "ravo go al<TAB> (names only)" "" "ravo go al"
# A name that begins with "-" comes once "--" is on the line, which is offered before it.
xonsh_case "ravo go -<TAB> offers --" $'-h\n--help\n--' "ravo go -"
xonsh_case "ravo forget <TAB> offers --" "$names_raw"$'\n--' "ravo forget "
xonsh_case "ravo go -- -<TAB>" "-dash" "ravo go -- -"
xonsh_case "ravo -<TAB> (nothing of -dash for the program's own argument)" "$root_options" "ravo -"
xonsh_case "ravo go f<TAB> (never a name from the ravo on PATH)" "" "ravo go f"

# Each case prints its marker, then the candidates as shown; what goes into the line for each
# must read back as that candidate in a command's argument.
cat >"$root/driver.xsh" <<'XSH'
import sys
from xonsh.completer import Completer

source @(sys.argv[1])
completer = Completer()
for index, line in enumerate(sys.argv[2:]):
    print(f"@@case {index}")
    completions, _ = completer.complete_line(line)
    for completion in completions:
        shown = getattr(completion, "display", None) or str(completion)
        text = str(completion)
        if text != shown:
            read_back = evalx(f"$(printf '%s' {text})")
            if read_back != shown:
                print(f"inserted {text}, which reads back as {read_back!r}, for {shown}")
        print(shown)
XSH

# Completes every case in one fresh xonsh and prints what it offered.
run_cases() {
  timeout 60 "$xonsh_path" --no-rc "$root/driver.xsh" "$script_file" "${case_inputs[@]}" 2>&1
}

check_cases "$(run_cases)"
next_round $?
xonsh_case "ravo go v<TAB> (RAVO_BIN names the binary)" "via-ravo-bin" "ravo go v"
check_cases "$(run_cases)"
