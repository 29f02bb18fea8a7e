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
#   shell_installed     1 when the tiers load the function as an install writes it (its alias
#                       names that file's own path, or the file holds its completion), 0 when
#                       they load shell/ravo.EXT as it is (function_file gives the file)
#   shell_completion_in_function
#                       1 when only the installed function holds its completion (shell-complete
#                       does not know the shell): the completion tier loads that function
#   shell_home_copy     a name under which the tiers also put the function into the home
#                       directory, for a shell whose snippets cannot load it from a path that
#                       comes in the environment; empty for none
#   shell_cache_variable
#                       the variable that moves what the shell keeps of each run out of the
#                       home's ~/.local, for the tests that check what is left there; empty for
#                       none
# and, for each tier on its line, what that tier's script (TIER_test.sh) runs in it:
#   wrapper      wrapper_checks DIR, which prints the script of checks in its language that
#                the test writes to a file in DIR and runs with the function and the targets in
#                the environment (what else the script needs beside it goes into DIR)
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
#   move_link_attack
#                shell_move_link_travel and shell_move_link_homes, the modes of the home it is
#                tried in (move_link_attack_test.sh, for the shells that take the move as a link)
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
  shell_installed=0
  shell_completion_in_function=0
  shell_home_copy=
  shell_cache_variable=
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

# start_shell_test SHELL RAVO_BINARY SOURCE_DIR: the start of a tier's test of one shell, given
# the test's own arguments. Sets shell, ravo_bin (the binary's physical path) and source_dir, and
# loads the shell; exits 2 on other arguments, and ends the test as need_shell does when the shell
# is not installed.
start_shell_test() {
  if (($# != 3)); then
    echo "usage: $0 SHELL RAVO_BINARY SOURCE_DIR" >&2
    exit 2
  fi
  shell=$1
  ravo_bin=$(cd "$(dirname "$2")" && pwd -P)/$(basename "$2")
  source_dir=$(cd "$3" && pwd -P)
  load_shell "$shell"
  need_shell
}

# function_file SOURCE_DIR RAVO_BINARY DIR [NAMED_BINARY]: prints the function file that the
# tiers load: shell/ravo.EXT, or, for a shell with shell_installed, the function as an install
# writes it (made by the build's ravo_shell_files beside the binary) in DIR/share/ravo, naming
# NAMED_BINARY (by default RAVO_BINARY) as the installed binary.
function_file() {
  local source_dir=$1 binary=$2 dir=$3 named=${4:-$2}
  if ((!shell_installed)); then
    printf '%s\n' "$source_dir/shell/ravo.$shell_function"
    return
  fi
  mkdir -p "$dir/share/ravo"
  "$(dirname "$binary")/ravo_shell_files" functions "$dir/share/ravo" "$named" \
    "$dir/share" "$dir/share/zsh" "" >/dev/null || return 1
  chmod -R a+rX "$dir/share"
  printf '%s\n' "$dir/share/ravo/init.$shell_function"
}

# home_copy HOME FILE: puts the function FILE into HOME under shell_home_copy, when it has one.
home_copy() {
  [[ -z $shell_home_copy ]] || install -m 644 "$2" "$1/$shell_home_copy"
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
