#!/usr/bin/env bash
# The line that `ravo shell-complete` tells the user to paste, pasted into the interactive shell
# it was written for: for a directory whose name holds a command substitution, backticks, a double
# quote, a backslash or history expansion, the line must load the script and run nothing that the
# name holds. bash and zsh read the line as typed input (history expansion on); fish runs it.
#
# Usage: advice_test.sh SHELL RAVO_BINARY
# Exit statuses: 0 passed, 1 failed, 125 skipped (the shell is not installed).
set -uo pipefail

if (($# != 2)); then
  echo "usage: $0 SHELL RAVO_BINARY" >&2
  exit 2
fi
shell=$1
ravo=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
if ! command -v "$shell" >/dev/null; then
  echo "$shell is not installed: skipped"
  exit 125
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-advice-$shell.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/work"
cd "$root/work" || exit 1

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

failures=0
for dir in "${dirs[@]}"; do
  mkdir -p "$dir"
  out=$(env -i "PATH=/usr/bin:/bin" "HOME=$root/home" "$ravo" shell-complete --shell "$shell" \
    --dir "$dir" 2>&1)
  line=$(sed -n 's/^   \(source .*\)$/\1/p' <<<"$out")
  case $shell in
    bash)
      check='complete -p ravo >/dev/null && echo load""ed'
      result=$(printf 'true\n%s\n%s\n' "$line" "$check" |
        env -i "PATH=/usr/bin:/bin" "HOME=$root/home" bash --norc --noprofile -i 2>&1)
      ;;
    zsh)
      check='(( $+_comps[ravo] )) && echo load""ed'
      result=$(printf 'autoload -Uz compinit && compinit -u -D\ntrue\n%s\n%s\n' "$line" "$check" |
        env -i "PATH=/usr/bin:/bin" "HOME=$root/home" zsh -f -i 2>&1)
      ;;
    fish)
      check='complete -C "ravo shell-c" | string match -q "shell-complete*"; and echo load""ed'
      result=$(env -i "PATH=/usr/bin:/bin" "HOME=$root/home" fish --no-config -c "$line
        $check" 2>&1)
      ;;
    *)
      echo "usage: $0 bash|zsh|fish RAVO_BINARY" >&2
      exit 2
      ;;
  esac
  if grep -q loaded <<<"$result" && ! compgen -G 'pwned*' >/dev/null; then
    echo "ok - $shell: the line for '$dir' loads the script and runs nothing else"
  else
    echo "not ok - $shell: the line for '$dir': $line"
    tr -cd '[:print:]\n' <<<"$result" | tail -5
    failures=$((failures + 1))
  fi
  rm -f pwned*
done
((failures == 0))
