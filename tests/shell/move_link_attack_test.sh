#!/usr/bin/env bash
# The function of a shell that takes its move as a link under attack by another local user who
# may write to the victim's home directory, where the link's directory goes: a home of mode 0777,
# where the binary must make no link at all, and a sticky home (mode 1777), where the attacker
# plants a directory of their own, holding a link to the attacker's directory, at the very name
# the victim's shell is about to use. Each run passes when the victim's shell is not in the
# attacker's directory, says why it did not move, and leaves nothing of the victim's behind.
#
# Usage: move_link_attack_test.sh SHELL RAVO_BINARY SOURCE_DIR
#   SHELL names a file of tests/shell/shells/ (tests/shell/shell.sh), which gives the interpreter,
#   the function, its travel and the modes of the home to try. Exits 125 when the shell is
#   missing, or when the test cannot run as other users (it needs root and setpriv).
set -uo pipefail

source "$(dirname "$0")/../tools.sh"
source "$(dirname "$0")/shell.sh"
start_shell_test "$@"
run=("${shell_run[@]}" -c "$shell_move_link_travel")
need_other_users
victim_uid=${RAVO_T_VICTIM_UID:-64937}
attacker_uid=${RAVO_T_ATTACKER_UID:-64938}

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-link-attack-$shell.XXXXXX")
root=$(cd "$root" && pwd -P)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
mkdir -p "$root/bin" "$root/target" "$root/away" "$root/evil"
install -m 755 "$ravo_bin" "$root/bin/ravo"
loaded=$(function_file "$source_dir" "$ravo_bin" "$root" "$root/bin/ravo") || exit 1
# Before the binary runs, the attacker plants a directory of their own, with a link to the
# attacker's directory, where the victim's shell will look for its link: the stand-in learns the
# name from the shell's process id and the host name, as the function forms it, hands it to the
# attacker through $SYNC and waits for the attacker's turn to end.
mkdir -m 777 "$root/sync"
cat >"$root/bin/planting-ravo" <<EOF
#!/bin/sh
printf '%s\\n' "\$HOME/.ravo-move.\$(uname -n).\$PPID" >'$root/sync/name.tmp'
mv '$root/sync/name.tmp' '$root/sync/name'
while [ ! -e '$root/sync/done' ]; do sleep 0.01; done
exec '$root/bin/ravo' "\$@"
EOF
chmod 755 "$root/bin/planting-ravo"

status=0
# run_case HOME_MODE BINARY WANT_STATUS: the victim travels from a home of that mode.
run_case() {
  local mode=$1 binary=$2 want=$3 label="home $1, $2"
  local home=$root/home
  rm -rf "$home"
  mkdir -m "$mode" "$home"
  chown "$victim_uid:$victim_uid" "$home"
  home_copy "$home" "$loaded"
  if ! as "$victim_uid" env -i "HOME=$home" "PATH=/usr/bin:/bin" "$root/bin/ravo" set t \
    "$root/target" >/dev/null; then
    echo "not ok - $label: cannot set up the victim's store"
    status=1
    return
  fi
  local out problems=''
  rm -f "$root/sync"/*
  (cd "$root" && as "$victim_uid" env -i "HOME=$home" "PATH=/usr/bin:/bin" "LANG=C.UTF-8" \
    "RAVO_BIN=$root/bin/$binary" "W=$loaded" "AWAY=$root/away" "ERR=$home/err" \
    timeout 30 "${run[@]}") >"$root/out" 2>&1 &
  local pid=$! waited=0
  if [[ $binary == planting-ravo ]]; then
    while [[ ! -e $root/sync/name ]] && ((waited < 1000)); do
      sleep 0.01
      waited=$((waited + 1))
    done
    as "$attacker_uid" sh -c 'mkdir -m 777 -- "$1" && ln -s -- "$2" "$1/to"' attacker \
      "$(cat "$root/sync/name")" "$root/evil"
    : >"$root/sync/done"
  fi
  wait "$pid"
  out=$(cat "$root/out")
  [[ $out == *"in $root/away" ]] || problems+=" the shell said: $out;"
  [[ $want == 0 || $out != *"status 0 in"* ]] || problems+=" status 0;"
  grep -q 'Failed to make the link' "$home/err" || problems+=" no reason: $(cat "$home/err");"
  local left
  left=$(find "$home" -mindepth 1 -maxdepth 1 -name '.ravo-move*' -user "$victim_uid" -print)
  [[ -z $left ]] || problems+=" left behind: $left;"
  if [[ -z $problems ]]; then
    echo "ok - $label"
  else
    echo "not ok - $label:$problems"
    status=1
  fi
}

for mode in "${shell_move_link_homes[@]}"; do
  case $mode in
    1777) run_case "$mode" planting-ravo nonzero ;;
    *) run_case "$mode" ravo nonzero ;;
  esac
done
exit "$status"
