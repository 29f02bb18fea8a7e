# Shared set-up of the real-shell completion tests, sourced by completion_test.sh with the ravo
# binary as its argument, once the shell under test is loaded (shell.sh). It makes an isolated
# home with three stored locations (one name with a space, one with a quote, a space and a dollar
# sign), a working directory with two directories and a file that share a prefix, and the
# completion script of the shell under test. The script is written by a copy of the binary in a
# directory whose path holds a space, quotes, a dollar sign and a backslash, which is not on PATH:
# the script must run that copy by its path for the stored names. The `ravo` that PATH does find
# is a stand-in that stores other names.
#
# The shell's completion_cases (tests/shell/shells/NAME.sh) add its cases with `add_case`, run
# them all in one fresh shell and check what that shell printed with `check_cases`; then, after
# `next_round`, they add the cases of the round with RAVO_BIN set, which names another stand-in,
# and check those. Exit statuses: 0 passed, 1 failed, 125 skipped (the shell is not installed;
# completion_test.sh checks that before sourcing).

if [[ $# -lt 1 || ! -x $1 ]]; then
  echo "usage: $0 RAVO_BINARY" >&2
  exit 2
fi
ravo_binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-shell-${shell_name}-XXXXXX")
trap 'rm -rf "$root"' EXIT
home=$root/home
work=$root/work
mkdir -p "$home" "$work/alpha" "$work/alps" "$root/bin"
: >"$work/alpine.txt"

# The copy that writes the script, and the stand-ins: one on PATH, one for RAVO_BIN. A stand-in
# prints its one name when asked for the stored names, and nothing else.
ravo_dir="$root/odd bin/it's \$HOME \\ \"here\""
mkdir -p "$ravo_dir" "$root/elsewhere"
cp "$ravo_binary" "$ravo_dir/ravo"
ravo() { "$ravo_dir/ravo" "$@"; }
stand_in() {
  printf '#!/bin/sh\n[ "$RAVO_COMPLETE_LOCATIONS" = 1 ] && echo %s\nexit 0\n' "$2" >"$1"
  chmod +x "$1"
}
stand_in "$root/bin/ravo" from-path
ravo_bin_stand_in=$root/elsewhere/ravo-other
stand_in "$ravo_bin_stand_in" via-ravo-bin

# Nothing of the user's configuration may reach the shell under test.
for variable in $(env | sed -n 's/^\([A-Za-z_][A-Za-z_0-9]*\)=.*/\1/p'); do
  case $variable in
    TMPDIR | TERM) ;;
    *) unset "$variable" ;;
  esac
done
export HOME=$home PATH=$root/bin:/usr/bin:/bin LC_ALL=C.UTF-8
export XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
export XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache
export XDG_RUNTIME_DIR=$root/run
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$work" || exit 1

# The stored names; the third has a quote, a space and what would expand if left unquoted. The
# fourth begins with "-", which the parser takes for an option unless "--" comes first; the
# program's own argument cannot take it at all, so `names_raw` (what it offers) leaves it out.
odd_name="my'quote \$HOME"
names_raw=$'proj\nmy place\n'"$odd_name"
dash_name=-dash

ravo set proj "$work" >/dev/null &&
  ravo set "my place" "$work/alpha" >/dev/null &&
  ravo set "$odd_name" "$work/alps" >/dev/null &&
  ravo set -- "$dash_name" "$work/alps" >/dev/null || {
  echo "cannot store the test locations" >&2
  exit 1
}
# A shell whose completion only its installed function holds (shell_completion_in_function)
# gets that function as the install writes it, for the copy of the binary, from the build's
# ravo_shell_files beside the binary.
if ((shell_completion_in_function)); then
  mkdir -p "$root/functions"
  "$(dirname "$ravo_binary")/ravo_shell_files" functions "$root/functions" "$ravo_dir/ravo" \
    "$root/share" "$root/share/zsh" "$root/share/man" || exit 1
  script_file=$root/functions/init.$shell_function
else
  script_file=$(ravo shell-complete --shell "$shell_name" --dir "$root" |
    sed -n "s/^Generating completion script: '\(.*\)'\$/\1/p")
fi
if [[ ! -s $script_file ]]; then
  echo "no completion script for $shell_name" >&2
  exit 1
fi

# The cases of a test: a label, the expected candidates (one per line) and the input the
# shell-specific driver needs to complete that command line.
case_labels=()
case_expected=()
case_inputs=()
failed_rounds=0

# next_round: forgets the cases checked so far, counting a failed round, and sets RAVO_BIN to
# the stand-in for the cases that follow.
next_round() {
  (($1 == 0)) || failed_rounds=$((failed_rounds + 1))
  case_labels=()
  case_expected=()
  case_inputs=()
  export RAVO_BIN=$ravo_bin_stand_in
}

# add_case LABEL EXPECTED INPUT
add_case() {
  case_labels+=("$1")
  case_expected+=("$2")
  case_inputs+=("$3")
}

# same_set A B: true when the newline-separated lists A and B hold the same non-empty lines, in
# any order (builtins only: the comparison runs once per case).
same_set() {
  local -A in_a=() in_b=()
  local line
  while IFS= read -r line; do
    [[ -n $line ]] && in_a[$line]=1
  done <<<"$1"
  while IFS= read -r line; do
    [[ -n $line ]] && in_b[$line]=1
  done <<<"$2"
  ((${#in_a[@]} == ${#in_b[@]})) || return 1
  for line in "${!in_a[@]}"; do
    [[ -n ${in_b[$line]+set} ]] || return 1
  done
}

# check_cases OUTPUT: OUTPUT holds, for each case N in order, a line "@@case N" followed by the
# candidates the shell offered, one per line. Each case's candidates must equal its expected
# set, in any order. Prints one line per case and a summary; fails when any case failed.
check_cases() {
  local line index=-1 failures=0 reached=0
  local -a offered=()
  while IFS= read -r line; do
    if [[ $line =~ ^@@case\ ([0-9]+)$ ]]; then
      index=${BASH_REMATCH[1]}
      reached=$((index + 1))
      offered[index]=""
    elif ((index >= 0)); then
      offered[index]+=$line$'\n'
    fi
  done <<<"$1"
  for index in "${!case_labels[@]}"; do
    if ((index < reached)) && same_set "${case_expected[index]}" "${offered[index]}"; then
      echo "ok   $shell_name: ${case_labels[index]}"
    else
      failures=$((failures + 1))
      echo "FAIL $shell_name: ${case_labels[index]}"
      echo "     expected: $(printf '%s\n' "${case_expected[index]}" | LC_ALL=C sort | paste -sd,)"
      echo "     offered:  $(printf '%s' "${offered[index]}" | LC_ALL=C sort | paste -sd,)"
    fi
  done
  if ((reached < ${#case_labels[@]})); then
    echo "     the driver stopped early; its output was:"
    printf '%s\n' "$1" | sed 's/^/     | /'
  fi
  echo "$shell_name: $((${#case_labels[@]} - failures)) of ${#case_labels[@]} cases passed"
  ((failures == 0 && failed_rounds == 0))
}

# The candidates every shell must offer, before any shell-specific quoting.
commands_offered=$(printf '%s\n' set add go to forget unset delete remove list path show resolve \
  mark recall push pop shell-complete help)
command_names=$(printf '%s\n' set go forget list path mark recall push pop shell-complete help)
root_options=$'-v\n--version\n-h\n--help'
pop_options=$'-a\n--all\n-p\n--peek\n-h\n--help'
# The shells that --shell takes, as the binary's help lists them.
shells=$(completion_shells "$ravo_binary") || exit 1
