#!/usr/bin/env bash
# The shell function with HOME empty and with HOME unset, where the binary takes the home
# directory from the account database: the shell must still land where the binary travelled,
# and no command file may appear in the working directory or at the root. The shell runs as the
# unprivileged account, whose home directory does not exist, so the binary writes the command
# file and then fails to save its store (status 101) without touching any real home.
#
# Usage: empty_home_test.sh SHELL RAVO_BINARY SOURCE_DIR
#   SHELL names a file of tests/shell/shells/ (tests/shell/shell.sh) that has this test among its
#   tiers. Exits 125 when that shell is not installed, or when the test cannot run as the
#   unprivileged account (it needs root and setpriv).
set -uo pipefail

source "$(dirname "$0")/../tools.sh"
source "$(dirname "$0")/shell.sh"
start_shell_test "$@"
wrapper=shell/ravo.$shell_function
# Each shell travels to $TARGET from $AWAY and prints where it ended and the status.
run=("${shell_run[@]}" -c "$shell_empty_home_travel")
nobody=65534
need_tools setpriv
if [[ $(id -u) != 0 ]]; then
  echo "needs root to run as uid $nobody: skipped"
  exit 125
fi
account_home=$(awk -F: -v uid="$nobody" '$3 == uid { print $6; exit }' /etc/passwd)
if [[ -z $account_home || -e $account_home ]]; then
  echo "uid $nobody has no account, or its home directory exists: skipped"
  exit 125
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-empty-home-$shell.XXXXXX")
root=$(cd "$root" && pwd -P)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
mkdir -p "$root/away" "$root/target"
chmod 777 "$root/away"
mkdir -m 1777 "$root/tmp"
# Copies that the unprivileged account can reach wherever the build and the sources are.
install -m 755 "$ravo_bin" "$root/ravo"
install -m 644 "$source_dir/$wrapper" "$root/wrapper"

status=0
for home_case in empty unset; do
  home_var=()
  if [[ $home_case == empty ]]; then
    home_var=("HOME=")
  fi
  out=$(cd "$root/away" && setpriv --reuid=$nobody --regid=$nobody --clear-groups \
    env -i "PATH=$PATH" "${home_var[@]}" "LANG=C.UTF-8" "TMPDIR=$root/tmp" \
    "RAVO_BIN=$root/ravo" "W=$root/wrapper" "AWAY=$root/away" "TARGET=$root/target" \
    "${run[@]}" 2>&1)
  # 101: the save into the missing home directory fails after the travel.
  if [[ $out == "status 101 in $root/target" ]]; then
    echo "ok - HOME $home_case: the shell lands where the binary travelled"
  else
    echo "not ok - HOME $home_case: $out"
    status=1
  fi
  for stray in "$root/away/.ravocmd" /.ravocmd; do
    if [[ -e $stray ]]; then
      echo "not ok - HOME $home_case: a command file at $stray"
      rm -f "$stray"
      status=1
    fi
  done
  left=$(find "$root/tmp" -mindepth 1 -print)
  if [[ -n $left ]]; then
    echo "not ok - HOME $home_case: left behind: $left"
    status=1
  fi
done
exit "$status"
