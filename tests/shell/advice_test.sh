#!/usr/bin/env bash
# What `ravo shell-complete` tells the user to do, done in the interactive shell it wrote the
# script for: the printed `source` line pasted (elvish has no `source`, so it loads the file as
# rc.elv would, with `eval (slurp < FILE)`). The script must give the shell what the start-up line
# of an install gives: `ravo` travels, running the binary that wrote the script (on no PATH, with
# no RAVO_BIN), and ravo's completion is loaded. The directories' names would run a command, or
# stop the line from loading anything, if the shell read them inside double quotes: the pasted line
# must run nothing that a name holds. bash and zsh read the line as typed input (history expansion
# on); zsh also loads the script before compinit, when the completion waits for the first prompt.
#
# Usage: advice_test.sh SHELL RAVO_BINARY
#   SHELL names a file of tests/shell/shells/ (tests/shell/shell.sh) that has this test among its
#   tiers: it says how the shell takes typed input, the line to paste and the cases to try.
# Exit statuses: 0 passed, 1 failed, 125 skipped (the shell is not installed).
set -uo pipefail

if (($# != 2)); then
  echo "usage: $0 SHELL RAVO_BINARY" >&2
  exit 2
fi
shell=$1
ravo=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
source "$(dirname "$0")/../tools.sh"
source "$(dirname "$0")/shell.sh"
load_shell "$shell"
need_tools "${shell_run[0]}" script

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-advice-$shell.XXXXXX")
root=$(cd "$root" && pwd -P)
trap 'rm -rf "$root"' EXIT
home=$root/home
target=$root/target
mkdir -p "$home" "$root/work" "$target" "$root/bin"
cd "$root/work" || exit 1
# The binary that writes the scripts, where no PATH leads.
cp "$ravo" "$root/bin/ravo"
ravo=$root/bin/ravo
HOME=$home "$ravo" set proj "$target" >/dev/null || exit 1

# Each name would run `touch` (leaving a file named pwned* in the working directory), or stop
# the line from loading anything, if the shell read it inside double quotes.
dirs=(
  'sub $(touch pwned1) x'
  'tick `touch pwned2` x'
  'quote "; touch pwned3; " x'
  'back\slash'
  'bang !! x'
  "it's"
)

fresh() {
  env -i "PATH=/usr/bin:/bin" "HOME=$home" "TERM=dumb" "$@"
}

failures=0
# try LABEL LINE INPUT...: runs the shell with LINE pasted among INPUT (in place of "LINE").
try() {
  local label=$1 line=$2 result
  shift 2
  local input=("${@/#LINE/$line}")
  result=$(advice_session "${input[@]}")
  if grep -qF "pwd:$target:end" <<<"$result" && grep -q loaded <<<"$result" &&
    ! compgen -G 'pwned*' >/dev/null; then
    echo "ok - $shell: $label travels, completes and runs nothing else"
  else
    echo "not ok - $shell: $label: $line"
    tr -cd '[:print:]\n' <<<"$result" | tail -5
    failures=$((failures + 1))
  fi
  rm -f pwned*
}

# The commands after the script is loaded (shell_advice_check) travel, then say where the shell
# is and whether the completion is there ("loaded"); each shell's advice_cases tries them after
# the line it is told to paste, and its advice_more, where it has one, checks what else it needs.
for dir in "${dirs[@]}"; do
  mkdir -p "$dir"
  out=$(fresh "$ravo" shell-complete --shell "$shell" --dir "$dir" 2>&1)
  line=$(advice_line "$out")
  advice_cases "$dir" "$line"
done
if declare -F advice_more >/dev/null; then
  advice_more "$line"
fi
((failures == 0))
