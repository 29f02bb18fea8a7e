#!/usr/bin/env bash
# The PowerShell wrapper, checked without PowerShell: it must never run the move as code
# (PowerShell quoting differs from the POSIX quoting of the move), must move with Set-Location
# -LiteralPath so that wildcard characters in a name stay literal, and must take the move through
# a pipe of its own, handed to the binary alone, never through a file or directory on disk.
#
# With RAVO_BINARY, also the script that `ravo shell-complete --shell powershell` writes, which
# must hold the same function, then its completer, and load no other file.
#
# Usage: powershell_static_test.sh WRAPPER [RAVO_BINARY]
set -uo pipefail

wrapper=$1
failures=0
report() {
  if [[ $2 == 0 ]]; then
    echo "ok - $1"
  else
    echo "not ok - $1"
    failures=$((failures + 1))
  fi
}

# The wrapper without its comment lines.
code=$(grep -v '^[[:space:]]*#' "$wrapper")

! grep -qiE 'invoke-expression|(^|[^[:alnum:]_-])iex([^[:alnum:]_-]|$)' <<<"$code"
report "no Invoke-Expression or iex" $?
! grep -qiE 'invoke-command|\[scriptblock\]|::create\(|start-process|add-type' <<<"$code"
report "no script block, Invoke-Command or Start-Process" $?
# The move is only read as text: never dot-sourced, called with & or piped to a shell.
! grep -qiE '(^|[;{(|&[:space:]])[.&][[:space:]]+[^[:space:]]*ravoMove|ravoMove[^=]*\|' <<<"$code"
report "the move is never run" $?
grep -qF 'Set-Location -LiteralPath $target' <<<"$code"
report "moves with Set-Location -LiteralPath" $?
! grep -qiE '(^|[^-[:alnum:]])(cd|chdir|sl|set-location|push-location|pushd)[[:space:]]+[^-]' <<<"$code"
report "no other way of changing directory" $?
grep -qF "Replace(\"'\\''\", \"'\")" <<<"$code"
report "undoes the '\\'' quoting" $?
grep -qF '$Move.Contains([char]0)' <<<"$code" &&
  grep -qF "\"\\Acd '(?:[^']|'\\\\'')+'\\n\\n\\z\"" <<<"$code"
report "refuses a NUL byte and an empty target" $?

# The hand-over: an inheritable anonymous pipe whose write end the binary finds under the number
# that RAVO_COMMAND_FILE names, read while the binary runs, and closed on this side once it has
# gone, so that the reading ends.
grep -qF '[System.IO.Pipes.AnonymousPipeServerStream]::new(' <<<"$code" &&
  grep -qF '[System.IO.Pipes.PipeDirection]::In, [System.IO.HandleInheritability]::Inheritable)' <<<"$code"
report "makes an inheritable pipe to read from" $?
grep -qE "^ +\\\$env:RAVO_COMMAND_FILE = '/dev/fd/' \+ \\\$ravoPipe\.GetClientHandleAsString\(\)$" <<<"$code" &&
  grep -qE '^ +\$env:RAVO_COMMAND_FILE = \$savedCommandFile$' <<<"$code"
report "names the pipe to the binary as /dev/fd/N, then restores the variable" $?
reading=$(grep -nF '$ravoReader.ReadToEndAsync()' <<<"$code" | cut -d: -f1)
running=$(grep -nF '& $ravoBin @args' <<<"$code" | cut -d: -f1)
closing=$(grep -nF '$ravoPipe.DisposeLocalCopyOfClientHandle()' <<<"$code" | cut -d: -f1)
[[ -n $reading && -n $running && -n $closing ]] && ((reading < running && running < closing))
report "reads while the binary runs and closes its own write end after it" $?
# Nothing on disk: no directory made or removed, no file read or written by a path, no handler
# left to run at exit, and never the ~/.ravocmd that every shell shares.
! grep -qiE 'CreateDirectory|GetTempPath|Remove-Item|ReadAllText|WriteAllText|New-Item|Register-EngineEvent|XDG_RUNTIME_DIR|\.ravocmd|\$HOME' <<<"$code"
report "keeps nothing on disk" $?

# The only script it sources is the completion script next to it.
sourced=$(grep -oE '^[[:space:]]*\. .*' <<<"$code" | sed 's/^[[:space:]]*//')
[[ $sourced == '. $ravoCompletion' ]]
report "sources nothing but its completion script" $?

if (($# == 2)); then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/ravo-ps1.XXXXXX")
  trap 'rm -rf "$dir"' EXIT
  HOME=$dir "$2" shell-complete --shell powershell --dir "$dir" >/dev/null
  script=$(grep -v '^[[:space:]]*#' "$dir/_ravo.ps1")
  # The wrapper's function, up to what an install adds, with the binary that wrote the script.
  function=$(sed '/^# @RAVO_INSTALL_PART@$/,$d' "$wrapper" | grep -v '^[[:space:]]*#' |
    sed "s|'@RAVO_BIN@'|'$(cd "$(dirname "$2")" && pwd)/$(basename "$2")'|")
  [[ $script == "$function"* ]]
  report "the script of shell-complete starts with the wrapper's function" $?
  defined=$(grep -n '^function ravo {' <<<"$script" | cut -d: -f1)
  registered=$(grep -n "^Register-ArgumentCompleter -Native -CommandName 'ravo'" <<<"$script" |
    cut -d: -f1)
  [[ -n $defined && -n $registered ]] && ((defined < registered))
  report "the script of shell-complete defines ravo, then registers its completer" $?
  ! grep -qE '^[[:space:]]*(\. |using )' <<<"$script"
  report "the script of shell-complete loads no file and has no using statement" $?
fi

((failures == 0))
