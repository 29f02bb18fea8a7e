#!/usr/bin/env bash
# The PowerShell wrapper, checked without PowerShell: it must never run the command file as
# code (PowerShell quoting differs from the POSIX quoting of the file), and must move with
# Set-Location -LiteralPath so that wildcard characters in a name stay literal.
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
# The only script it sources is the completion script next to it.
sourced=$(grep -oE '^[[:space:]]*\. .*' <<<"$code" | sed 's/^[[:space:]]*//')
[[ $sourced == '. $ravoCompletion' ]]
report "sources nothing but its completion script" $?

((failures == 0))
