# Wrapper checks for nushell, run by wrapper_test.sh in a shell without user configuration.
# Usage: check.nu table|hostile (the targets come in RAVO_T_* variables). Prints one "ok" or
# "not ok" line per check and "# completed N checks" at the end.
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
