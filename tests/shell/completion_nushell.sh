#!/usr/bin/env bash
# Completion in a real nushell: for each command line, a nushell without configuration files
# completes at its end (`--ide-complete`, nushell's own completion for editors) in a file that
# loads the function file as the install writes it, completion included; the candidates go into
# the line in nushell's quoting, and each must read back as the expected word.
source "$(dirname "$0")/../tools.sh"
nu_path=$(command -v nu) || missing_tool nu
shell_name=nushell
function_file=nu
source "$(dirname "$0")/completion_common.sh"

# The program's own argument takes a location or a directory, never a name that begins with "-".
add_case "ravo <TAB>" "$commands_offered"$'\n'"$names_raw"$'\nalpha/\nalps/' "ravo "
add_case "ravo -<TAB>" "$root_options" "ravo -"
add_case "ravo pop -<TAB>" "$pop_options" "ravo pop -"
add_case "ravo list -<TAB>" $'--json\n-h\n--help' "ravo list -"
add_case "ravo shell-complete --shell <TAB>" "$shells" "ravo shell-complete --shell "
add_case "ravo shell-complete --shell=<TAB>" \
  $'--shell=bash\n--shell=elvish\n--shell=fish\n--shell=powershell\n--shell=zsh' \
  "ravo shell-complete --shell="
add_case "ravo set x al<TAB> (directories only)" $'alpha/\nalps/' "ravo set x al"
add_case "ravo mark al<TAB>" $'alpha/\nalps/' "ravo mark al"
add_case "ravo shell-complete -d al<TAB>" $'alpha/\nalps/' "ravo shell-complete -d al"
add_case "ravo set al<TAB> (a new name: nothing)" "" "ravo set al"
add_case "ravo help <TAB>" "$command_names" "ravo help "
add_case "ravo go my<TAB>" $'my place\n'"$odd_name" "ravo go my"
add_case "ravo goto p<TAB> (hidden alias understood)" "proj" "ravo goto p"
add_case "ravo -l forget p<TAB> (hidden flag understood)" "proj" "ravo -l forget p"
add_case "ravo go proj <TAB> (one name only)" "" "ravo go proj "
add_case "ravo push al<TAB> (directories too)" $'alpha/\nalps/' "ravo push al"
add_case "ravo al<TAB> (directories too)" $'alpha/\nalps/' "ravo al"
add_case "ravo go al<TAB> (names only)" "" "ravo go al"
# A name that begins with "-" comes once "--" is on the line, which is offered before it.
add_case "ravo go -<TAB> offers --" $'-h\n--help\n--' "ravo go -"
add_case "ravo forget <TAB> offers --" "$names_raw"$'\n--' "ravo forget "
add_case "ravo go -- -<TAB>" "-dash" "ravo go -- -"
add_case "ravo go f<TAB> (never a name from the ravo on PATH)" "" "ravo go f"

# `text` as a nushell string in double quotes.
nu_string() {
  local text=${1//\\/\\\\}
  printf '"%s"' "${text//\"/\\\"}"
}

# Completes every case in one fresh nushell, calling the completer that the function file gives
# the wrapper's arguments with the line, as nushell does at <Tab>, and prints each case's marker
# and what each candidate puts into the line, read back by nushell as a word.
run_cases() {
  {
    printf 'source %s\n' "$(nu_string "$script_file")"
    printf '%s\n' 'def main [...lines: string] {' \
      '  for entry in ($lines | enumerate) {' \
      '    print $"@@case ($entry.index)"' \
      '    let values = (__ravo_complete $entry.item | get completions.value)' \
      '    for value in $values {' \
      '      print (if ($value | str starts-with "\"") { $value | from nuon } else { $value })' \
      '    }' \
      '  }' \
      '}'
  } >"$root/driver.nu"
  timeout 60 "$nu_path" -n "$root/driver.nu" "${case_inputs[@]}" 2>&1
}

# The completer is the one nushell itself calls for the wrapper's arguments.
printf 'source %s\nravo go p' "$(nu_string "$script_file")" >"$root/wired.nu"
offered=$(timeout 30 "$nu_path" -n --ide-complete "$(wc -c <"$root/wired.nu")" "$root/wired.nu")
if [[ $offered != '{"completions": ["proj"]}' ]]; then
  echo "FAIL nushell: ravo go p<TAB> in nushell's own completion offered $offered"
  failed_rounds=1
else
  echo "ok   nushell: ravo go p<TAB> in nushell's own completion"
fi

check_cases "$(run_cases)"
next_round $?
add_case "ravo go v<TAB> (RAVO_BIN names the binary)" "via-ravo-bin" "ravo go v"
check_cases "$(run_cases)"
