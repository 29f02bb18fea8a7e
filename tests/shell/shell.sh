# The shells of the real-shell tests, sourced by the test scripts (bash). Each shell has one file,
# tests/shell/shells/NAME.sh, whose "# test tiers:" line names the tests it takes part in (the
# build reads that line too, and an optional "# slow tiers:" line naming those of its tests that
# take seconds, which get the label slow) and which defines, for NAME:
#   shell_run           the interpreter's argv without start-up files; a snippet runs with
#                       "${shell_run[@]}" -c SNIPPET, a script with "${shell_run[@]}" SCRIPT
#   shell_function      the extension of the function the shell loads, shell/ravo.EXT
#   shell_readme_row    the row of the README's set-up table that gives its start-up line
#   shell_drops_nul     1 when a command substitution drops NUL bytes before the function sees
#                       them, 0 when the function itself must refuse them
#   shell_tools         what else its interactive tiers need (script(1) for a terminal)
# and, for each tier on its line, what that tier's script (TIER_test.sh) runs in it:
#   wrapper      wrapper_checks, which prints the script of checks in its language that the
#                test writes to a file and runs with the function and the targets in the
#                environment
#   concurrent   shell_concurrent_loop
#   attack       shell_attacks (of code, empty, redirect) and shell_attack_travel
#   lifecycle    shell_nothing, shell_load_twice and shell_travel_then_end
#   empty_home   shell_empty_home_travel
#   advice       shell_advice_check, advice_session INPUT..., advice_line OUTPUT,
#                advice_cases DIR LINE and, where more is to check, advice_more LINE
#   completion   completion_cases, which add the cases, run them and check them with the
#                helpers of completion_common.sh (completion_test.sh)
#   readme       readme_checks (install_test.sh: the README's start-up line)
#   init_header  init_header_check (install_test.sh: the installed function's header line)
#   man          the README's start-up line, then man (readme_install.sh)
# The functions run inside the test script and use its helpers (fresh, report, try, ...).
# Shells of one language share their snippets through a file in tests/shell/shells/shared/.

shell_files_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/shells

# load_shell NAME: defines the above for the shell NAME; exits 2 for a shell without a file.
load_shell() {
  if [[ ! $1 =~ ^[a-z0-9_]+$ || ! -f $shell_files_dir/$1.sh ]]; then
    echo "unknown shell: $1 (no tests/shell/shells/$1.sh)" >&2
    exit 2
  fi
  shell_name=$1
  shell_drops_nul=0
  shell_tools=()
  shell_readme_row=$1
  # shellcheck source=/dev/null
  source "$shell_files_dir/$1.sh"
}

# need_shell: makes shell_run[0] the interpreter's path, or ends the test as a missing tool does
# (tests/tools.sh).
need_shell() {
  local path
  path=$(command -v "${shell_run[0]}") || missing_tool "${shell_run[0]}"
  shell_run[0]=$path
}

# shells_in TIER: the shells whose file names TIER on its "# test tiers:" line, one a line, in
# the order of their names.
shells_in() {
  local file tiers
  for file in "$shell_files_dir"/*.sh; do
    tiers=$(sed -n 's/^# test tiers: *//p' "$file" | head -n 1)
    if [[ " $tiers " == *" $1 "* ]]; then
      basename "$file" .sh
    fi
  done
}

# completion_shells RAVO_BINARY: the values that the binary's --shell takes, one a line, as its
# help lists them; says so on stderr when the help lists none.
completion_shells() {
  local names
  names=$("$1" shell-complete --help | sed -n 's/.*\[possible values: \(.*\)\]$/\1/p')
  if [[ -z $names ]]; then
    echo "not ok - $1 shell-complete --help lists no shells" >&2
    return 1
  fi
  printf '%s\n' "${names//, /$'\n'}"
}
