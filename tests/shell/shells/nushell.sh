# nushell, loading init.nu as an install writes it: its completion is part of it.
# test tiers: wrapper concurrent lifecycle completion man init_header move_link_attack
# slow tiers: lifecycle
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_run=(nu -n)
shell_function=nu
shell_installed=1
shell_completion_in_function=1
# `source` takes only a path known before the script runs: the snippets load the copy in the
# home directory.
shell_home_copy=wrapper.nu

# concurrent_test.sh: load the function, wait for the common start, travel RUNS times.
shell_concurrent_loop='source ($nu.home-path | path join wrapper.nu)
while not ($env.START | path exists) { sleep 10ms }
mut wrong = 0
for i in 1..($env.RUNS | into int) {
  cd $env.AWAY
  ravo go $env.LOC out+err> /dev/null
  if $env.PWD != $env.TARGET { $wrong += 1 }
}
print $"wrong ($wrong) of ($env.RUNS)"'

# attack_test.sh does not take nushell: its function uses no runtime or temporary directory,
# and move_link_attack_test.sh attacks the directory of its link.

# lifecycle_test.sh: a command that does nothing, the function loaded twice, and a travel that
# ends the shell as END says.
shell_nothing=null
shell_load_twice='source ($nu.home-path | path join wrapper.nu)
      source ($nu.home-path | path join wrapper.nu)'
shell_travel_then_end='cd $env.AWAY; ravo go t out+err> /dev/null
      $"($env.LAST_EXIT_CODE):($env.PWD)\n" | save --force $env.LANDED
      if $env.END == "exec" { exec true }
      if $env.END == "hup" { kill --signal 1 $nu.pid }
      if $env.END == "kill" { kill --signal 9 $nu.pid }'

# move_link_attack_test.sh: a travel whose standard error goes to $ERR, and the modes of the
# victim's home it is tried in. nushell names the link's directory at random for each call, so
# there is no name for an attacker to plant at in a sticky home.
shell_move_link_travel='source ($nu.home-path | path join wrapper.nu)
      cd $env.AWAY; ravo go t out+err> $env.ERR
      print $"status ($env.LAST_EXIT_CODE) in ($env.PWD)"'
shell_move_link_homes=(0777)

# install_test.sh: the header line of the installed function, run as it stands.
init_header_check() {
  local line out
  has_tool "${shell_run[0]}" || return 0
  line=$(header_line nu)
  out=$(cd / && fresh "${shell_run[@]}" -c "$line
ravo proj out> /dev/null
if \$env.PWD != \$env.T { exit 1 }" 2>&1)
  report "nushell: the header's line of init.nu loads it" $? "$line: $out"
}

# wrapper_test.sh: the wrapper checks, a nushell script that the test writes to a file and runs in
# a nushell without user configuration, with table|hostile as its argument (the targets come in
# RAVO_T_* variables). It prints one "ok" or "not ok" line per check and "# completed N checks" at
# the end.
wrapper_checks() {
  cat <<'NUSHELL'
# The function as the install writes it; `source` takes only a path known before the script runs.
source ($nu.home-path | path join "wrapper.nu")

def main [mode: string] {
    mut checks = 0
    mut failures = 0
    mut lines = []
    if $mode == "hostile" {
        $env.CDPATH = $env.RAVO_T_CDPATH
    }
    let home = $env.HOME
    let away = $env.RAVO_T_AWAY
    let base = $env.RAVO_T_BASE
    let runtime_left = (ls -a $env.RAVO_T_RUNTIME | length)
    $lines = ($lines | append (check "loading leaves the runtime directory empty" ($runtime_left == 0)))

    for i in 0..<($env.RAVO_T_COUNT | into int) {
        let dir = ($env | get $"RAVO_T_($i)")
        let name = ($env | get $"RAVO_N_($i)")
        let label = ($name | to nuon)
        let steps = [
            [desc, from, args, want];
            [$"set n($i) to ($label)", $away, [set $"n($i)" $dir], $away]
            [$"go n($i): ($label)", $away, [go $"n($i)"], $dir]
            [$"ravo n($i): ($label)", $away, [$"n($i)"], $dir]
            [$"ravo with the path of ($label)", $away, [$dir], $dir]
            [$"push n($i): ($label)", $away, [push $"n($i)"], $dir]
            [$"pop back from ($label)", null, [pop], $away]
            [$"mark ($label)", $dir, [mark], $dir]
            [$"recall ($label)", $away, [recall], $dir]
            [$"set r($i) to relative ($label)", $base, [set $"r($i)" "--" $name], $base]
            [$"go r($i): relative ($label)", null, [go $"r($i)"], $dir]
            [$"push relative ($label)", $base, [push "--" $name], $dir]
            [$"pop back from relative ($label)", null, [pop], $base]
            [$"--version after travelling to ($label)", $away, ["--version"], $away]
        ]
        for step in $steps {
            if $step.from != null {
                # "/." keeps a trailing line feed, which nushell's cd would trim.
                cd ($step.from + "/.")
            }
            ravo ...$step.args out> /dev/null
            $lines = ($lines | append (expect $step.desc 0 $env.LAST_EXIT_CODE $step.want))
        }
    }

    # The command file in the home directory belongs to runs that name none, never to this shell.
    cd $away
    ^$env.RAVO_BIN go n0 out> /dev/null
    ravo --version out> /dev/null
    $lines = ($lines | append (check "a move in ~/.ravocmd is not applied" ($env.PWD == $away)))
    rm --permanent ($home | path join ".ravocmd")

    # A failed travel leaves the shell where it was and returns the binary's status.
    ravo set gone $env.RAVO_T_GONE out> /dev/null
    rm --permanent $env.RAVO_T_GONE
    ravo go gone out+err> ($home | path join stderr)
    $lines = ($lines | append (expect "go to a removed directory" 1 $env.LAST_EXIT_CODE $away))
    let said = (open --raw ($home | path join stderr))
    $lines = ($lines | append (check "the removed directory is reported" ($said | str contains "non-existent path")))
    # A directory that goes after the binary made the link: no cd, a message, a failure.
    ravo set going $env.RAVO_T_GOING out> /dev/null
    let saved_bin = $env.RAVO_BIN
    $env.RAVO_BIN = $env.RAVO_T_GOING_BIN
    ravo go going out+err> ($home | path join stderr)
    $lines = ($lines | append (expect "a move whose directory went on the way" "nonzero" $env.LAST_EXIT_CODE $away))
    $env.RAVO_BIN = $saved_bin
    # The function's own message goes to the shell's standard error, which a redirection of the
    # call leaves alone: a nushell of its own shows it.
    mkdir $env.RAVO_T_GOING
    let shown = (with-env {RAVO_BIN: $env.RAVO_T_GOING_BIN} {
        do { ^$nu.current-exe -n -c $"source ($home | path join wrapper.nu)\nravo go going" } | complete
    })
    $lines = ($lines | append (check "the failed move is reported" ($shown.stderr | str contains "not moving")))
    $env.RAVO_BIN = $saved_bin
    ravo go nosuch out> /dev/null
    $lines = ($lines | append (expect "go to a name that is no location" 1 $env.LAST_EXIT_CODE $away))
    ravo --no-such-flag out+err> /dev/null
    $lines = ($lines | append (expect "a usage error keeps status 2" 2 $env.LAST_EXIT_CODE $away))
    ravo go out+err> /dev/null
    $lines = ($lines | append (expect "a missing name keeps status 2" 2 $env.LAST_EXIT_CODE $away))

    # Links that ravo never makes are not followed.
    $env.RAVO_BIN = $env.RAVO_T_LINK_FAKE_BIN
    for kind in [file dangling-link link-to-file] {
        $env.RAVO_T_FAKE_KIND = $kind
        ravo out+err> /dev/null
        let want = if $kind == "file" { 0 } else { "nonzero" }
        $lines = ($lines | append (expect $"a ($kind) at the link is refused" $want $env.LAST_EXIT_CODE $away))
    }
    $env.RAVO_BIN = $saved_bin

    let numbered = ($lines | enumerate | each {|row|
        if $row.item.ok { $"ok ($row.index + 1) - ($row.item.desc)" } else { $"not ok ($row.index + 1) - ($row.item.desc)" }
    })
    print ($numbered | str join "\n")
    print $"# completed ($numbered | length) checks"
    if ($lines | any {|line| not $line.ok }) {
        exit 1
    }
}

# One check, passed when `ok` is true.
def check [desc: string, ok: bool] {
    {desc: $desc, ok: $ok}
}

# The status of the last ravo call (`want` may be "nonzero"), the shell's working directory (by
# its name and by the file system), and no command file in the home directory.
def --env expect [desc: string, want: any, got: int, want_dir: string] {
    mut problems = []
    if $want == "nonzero" {
        if $got == 0 { $problems = ($problems | append $"status ($got), want nonzero") }
    } else if $got != $want {
        $problems = ($problems | append $"status ($got), want ($want)")
    }
    if $env.PWD != $want_dir {
        $problems = ($problems | append $"in ($env.PWD | to nuon), want ($want_dir | to nuon)")
    }
    if ($env.HOME | path join ".ravocmd" | path exists) {
        $problems = ($problems | append "a command file in the home directory")
    }
    if ($problems | is-empty) {
        {desc: $desc, ok: true}
    } else {
        {desc: $"($desc): ($problems | str join '; ')", ok: false}
    }
}
NUSHELL
}

# completion_test.sh: completion in a real nushell. For each command line, a nushell without
# configuration files that loads the function file as the install writes it, completion included,
# calls the completer that nushell itself calls for the wrapper's arguments; the candidates go
# into the line in nushell's quoting, and each must read back as the expected word
# (completion_common.sh makes the home and the script, and gives add_case, check_cases and
# next_round).

# nu_string TEXT: TEXT as a nushell string in double quotes.
nu_string() {
  local text=${1//\\/\\\\}
  printf '"%s"' "${text//\"/\\\"}"
}

# Completes every case in one fresh nushell, calling the completer with the line as nushell does
# at <Tab>, and prints each case's marker and what each candidate puts into the line, read back
# by nushell as a word.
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
  timeout 60 "${shell_run[@]}" "$root/driver.nu" "${case_inputs[@]}" 2>&1
}

# The cases, in two rounds: the second with RAVO_BIN set; first, that the completer is the one
# nushell itself calls for the wrapper's arguments (`--ide-complete`, nushell's own completion for
# editors, at the end of a file that loads the function).
completion_cases() {
  local offered
  printf 'source %s\nravo go p' "$(nu_string "$script_file")" >"$root/wired.nu"
  offered=$(timeout 30 "${shell_run[@]}" --ide-complete "$(wc -c <"$root/wired.nu")" "$root/wired.nu")
  if [[ $offered != '{"completions": ["proj"]}' ]]; then
    echo "FAIL nushell: ravo go p<TAB> in nushell's own completion offered $offered"
    failed_rounds=1
  else
    echo "ok   nushell: ravo go p<TAB> in nushell's own completion"
  fi

  # The program's own argument takes a location or a directory, never a name that begins with "-".
  add_case "ravo <TAB>" "$commands_offered"$'\n'"$names_raw"$'\nalpha/\nalps/' "ravo "
  add_case "ravo -<TAB>" "$root_options" "ravo -"
  add_case "ravo pop -<TAB>" "$pop_options" "ravo pop -"
  add_case "ravo list -<TAB>" $'--json\n-h\n--help' "ravo list -"
  add_case "ravo shell-complete --shell <TAB>" "$shells" "ravo shell-complete --shell "
  add_case "ravo shell-complete --shell=<TAB>" \
    "$(sed 's/^/--shell=/' <<<"$shells")" \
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

  check_cases "$(run_cases)"
  next_round $?
  add_case "ravo go v<TAB> (RAVO_BIN names the binary)" "via-ravo-bin" "ravo go v"
  check_cases "$(run_cases)"
}
