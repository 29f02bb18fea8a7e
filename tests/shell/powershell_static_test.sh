#!/usr/bin/env bash
# The PowerShell wrapper, checked without PowerShell: it must never run the command file as
# code (PowerShell quoting differs from the POSIX quoting of the file), must move with
# Set-Location -LiteralPath so that wildcard characters in a name stay literal, and must keep a
# command file of its own shell.
#
# Usage: powershell_static_test.sh WRAPPER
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
# The command file is only read as text: never dot-sourced, called with & or piped to a shell.
! grep -qiE '(^|[;{(|&[:space:]])[.&][[:space:]]+[^[:space:]]*ravoCmdFile|ravocmd.*\|' <<<"$code"
report "the command file is never run" $?
grep -qF "ReadAllText(\$ravoCmdFile" <<<"$code"
report "the command file is read as text" $?
grep -qE 'Set-Location -LiteralPath \$target' <<<"$code"
report "moves with Set-Location -LiteralPath" $?
! grep -qiE '(^|[^-[:alnum:]])(cd|chdir|sl|set-location|push-location|pushd)[[:space:]]+[^-]' <<<"$code"
report "no other way of changing directory" $?
grep -qF "Replace(\"'\\''\", \"'\")" <<<"$code"
report "undoes the '\\'' quoting" $?
# A command file of this shell's own, in a directory that only its user can enter, named to the
# binary alone and removed with the shell; never the ~/.ravocmd that every shell shares.
! grep -qiE '\.ravocmd|\$HOME' <<<"$code"
report "never uses the shared command file in the home directory" $?
grep -qF "CreateDirectory(\$dir," <<<"$code" &&
  grep -qF "[System.IO.UnixFileMode]'UserRead, UserWrite, UserExecute')" <<<"$code"
report "makes its directory with mode 0700" $?
grep -qF "GetRandomFileName()" <<<"$code" && grep -qE 'Test-Path -LiteralPath \$dir\)' <<<"$code"
report "names the directory at random and never takes an existing one" $?
grep -qE '^ +\$env:RAVO_COMMAND_FILE = \$ravoCmdFile$' <<<"$code" &&
  grep -qE '^ +\$env:RAVO_COMMAND_FILE = \$savedCommandFile$' <<<"$code"
report "names the command file to the binary, then restores the variable" $?
grep -qF "Register-EngineEvent -SourceIdentifier PowerShell.Exiting" <<<"$code"
report "removes the directory when the shell exits" $?

# The only script it sources is the completion script next to it.
sourced=$(grep -oE '^[[:space:]]*\. .*' <<<"$code" | sed 's/^[[:space:]]*//')
[[ $sourced == '. $ravoCompletion' ]]
report "sources nothing but its completion script" $?

((failures == 0))
