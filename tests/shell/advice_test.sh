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
# Exit statuses: 0 passed, 1 failed, 125 skipped (the shell is not installed).
set -uo pipefail

if (($# != 2)); then
  echo "usage: $0 bash|zsh|fish|elvish RAVO_BINARY" >&2
  exit 2
fi
shell=$1
ravo=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
source "$(dirname "$0")/../tools.sh"
need_tools "$shell" script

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

# The commands after the script is loaded: travel, then say where the shell is and whether the
# completion is there ("loaded"). The words are split so that the echo of typed input does not
# match.
case $shell in
  bash) check='ravo proj >/dev/null; echo "pwd:${PWD}:end"; complete -p ravo >/dev/null && echo load""ed' ;;
  zsh) check='ravo proj >/dev/null; echo "pwd:${PWD}:end"; (( $+_comps[ravo] )) && echo load""ed' ;;
  fish)
    check='ravo proj >/dev/null; echo "pwd:$PWD:end"
      complete -C "ravo go pr" | string match -q "proj*"; and echo load""ed'
    ;;
  elvish)
    check='ravo proj > /dev/null; echo "pwd:"$pwd":end"
      if (has-key $edit:completion:arg-completer ravo) { echo load""ed }'
    ;;
  *)
    echo "usage: $0 bash|zsh|fish|elvish RAVO_BINARY" >&2
    exit 2
    ;;
esac

fresh() {
  env -i "PATH=/usr/bin:/bin" "HOME=$home" "TERM=dumb" "$@"
}

failures=0
# try LABEL LINE INPUT...: runs the shell with LINE pasted among INPUT (in place of "LINE").
try() {
  local label=$1 line=$2 result
  shift 2
  local input=("${@/#LINE/$line}")
  case $shell in
    bash) result=$(printf '%s\n' "${input[@]}" | fresh bash --norc --noprofile -i 2>&1) ;;
    zsh) result=$(printf '%s\n' "${input[@]}" | fresh zsh -f -i 2>&1) ;;
    fish) result=$(fresh fish --no-config -c "$(printf '%s\n' "${input[@]}")" 2>&1) ;;
    elvish)
      # The editor, and with it elvish's completion, needs a terminal.
      result=$(printf '%s\n' "${input[@]}" 'exit' |
        fresh timeout 60 script -qec 'elvish -norc' /dev/null 2>&1)
      ;;
  esac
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

for dir in "${dirs[@]}"; do
  mkdir -p "$dir"
  out=$(fresh "$ravo" shell-complete --shell "$shell" --dir "$dir" 2>&1)
  if [[ $shell == elvish ]]; then
    file=$(sed -n "s/^Generating completion script: '\(.*\)'\$/\1/p" <<<"$out")
    line="eval (slurp < '${file//\'/\'\'}')"
  else
    line=$(sed -n 's/^   \(source .*\)$/\1/p' <<<"$out")
  fi
  case $shell in
    zsh)
      try "the line for '$dir' after compinit" "$line" \
        'autoload -Uz compinit && compinit -u -D' true LINE "$check"
      ;;
    *) try "the line for '$dir'" "$line" true LINE "$check" ;;
  esac
done

# zsh: the line before compinit registers the completion at the first prompt, after the start-up
# files; without compinit ever, it says once that completion needs it.
if [[ $shell == zsh ]]; then
  out=$(fresh "$ravo" shell-complete --shell zsh --dir "$root" 2>&1)
  line=$(sed -n 's/^   \(source .*\)$/\1/p' <<<"$out")
  printf '%s\n' "$line" 'autoload -Uz compinit && compinit -u -D' >"$home/.zshrc"
  result=$(printf '%s\n' "$check" 'exit' | fresh timeout 60 script -qec 'zsh -i' /dev/null 2>&1)
  if grep -qF "pwd:$target:end" <<<"$result" && grep -q loaded <<<"$result"; then
    echo "ok - zsh: the line before compinit in .zshrc travels and completes"
  else
    echo "not ok - zsh: the line before compinit in .zshrc"
    tr -cd '[:print:]\n' <<<"$result" | tail -5
    failures=$((failures + 1))
  fi
  printf '%s\n' "$line" >"$home/.zshrc"
  result=$(printf '%s\n' "$check" 'echo second' 'exit' |
    fresh timeout 60 script -qec 'zsh -i' /dev/null 2>&1)
  if grep -qF "pwd:$target:end" <<<"$result" &&
    [[ $(grep -c "zsh's completion system is not loaded" <<<"$result") == 1 ]]; then
    echo "ok - zsh: the line without compinit travels and says once that completion needs it"
  else
    echo "not ok - zsh: the line without compinit"
    tr -cd '[:print:]\n' <<<"$result" | tail -5
    failures=$((failures + 1))
  fi
  rm -f "$home/.zshrc" "$home"/.zcompdump*
fi
# elvish prints a traceback for an exception raised inside a function: at the prompt a failure of
# ravo shows the binary's own message alone, and a refused move one line of the function's.
if [[ $shell == elvish ]]; then
  fake=$root/bin/fake-ravo
  printf '#!/bin/sh\nprintf "cd \140x\140\\n\\n" >&3\n' >"$fake"
  chmod +x "$fake"
  result=$(printf '%s\n' "$line" 'ravo go nosuch' "set E:RAVO_BIN = '$fake'" 'ravo go proj' \
    'echo "done":end' 'exit' | fresh timeout 60 script -qec 'elvish -norc' /dev/null 2>&1)
  printable=$(tr -cd '[:print:]\n' <<<"$result")
  if grep -qF "Location 'nosuch' doesn't exist in the store!" <<<"$printable" &&
    grep -qF 'ravo: not moving: the binary handed over no move that ravo writes' <<<"$printable" &&
    grep -qF 'done:end' <<<"$printable" && ! grep -qE 'Exception|Traceback|external' <<<"$printable"; then
    echo "ok - elvish: a failure at the prompt shows its message and no traceback"
  else
    echo "not ok - elvish: a failure at the prompt"
    tail -20 <<<"$printable"
    failures=$((failures + 1))
  fi
fi
((failures == 0))
