#!/usr/bin/env bash
# The shell function under attack by another local user. A victim shell (an unprivileged user,
# or root) loads the function and travels once, with its runtime or temporary directory in a
# place that the attacker can change: a shared scratch directory (mode 0777, not sticky) as
# TMPDIR, the attacker's own runtime directory inherited by a root shell (`su` without `-`), or a
# sticky /tmp in which a cleaner removes what the shell made. Stand-ins for the binary and for
# sed make the victim wait while the attacker acts, once the binary has written its move and
# before sed reads, which makes the attacker's luckiest timing certain: every entry of the
# victim's in that directory
# goes (moved aside, or removed by the cleaner), and a directory of the attacker's own takes its
# name, holding one of three things:
#   code      a `traps` file of shell code, which a function that reads its traps back runs;
#   empty     a `command` link to a file of the victim's, which a function that empties its
#             command file by name empties;
#   redirect  a `command` file that moves the shell to the attacker's directory.
# Each run passes when no code ran, the victim's file is whole, the shell is in its own target
# with status 0, and nothing of the victim's is left in that directory after the shell exits.
#
# Usage: attack_test.sh SHELL RAVO_BINARY SOURCE_DIR
#   SHELL names a file of tests/shell/shells/ (tests/shell/shell.sh), which gives the interpreter,
#   the function, the attacks it is put to and its travel. Exits 125 when that shell is missing,
#   or when the test cannot run as other users (it needs root and setpriv).
set -uo pipefail

source "$(dirname "$0")/../tools.sh"
source "$(dirname "$0")/shell.sh"
start_shell_test "$@"
# Each victim loads the function, travels to location t from $AWAY and prints the status and
# where it ended.
attacks=("${shell_attacks[@]}")
run=("${shell_run[@]}" -c "$shell_attack_travel")
need_other_users
# Numbers of no account here: setpriv needs none.
victim_uid=${RAVO_T_VICTIM_UID:-64927}
attacker_uid=${RAVO_T_ATTACKER_UID:-64928}

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-attack-$shell.XXXXXX")
root=$(cd "$root" && pwd -P)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
mkdir -p "$root/bin" "$root/hook" "$root/target" "$root/away" "$root/evil"
# Copies that the other users can reach wherever the build and the sources are.
install -m 755 "$ravo_bin" "$root/bin/ravo"
wrapper=$(function_file "$source_dir" "$ravo_bin" "$root" "$root/bin/ravo") || exit 1
# A function that names its own installed path is loaded where it was made.
loaded=$wrapper
if [[ $wrapper != "$root"/* ]]; then
  loaded=$root/wrapper
  install -m 644 "$wrapper" "$loaded"
fi
# The stand-ins for the binary and for sed ask for the attacker's turn and wait for it: sed
# before it reads, the binary once it has written its move and before the function takes it.
cat >"$root/hook/wait" <<'EOF'
: >"$RAVO_T_SYNC/req-$turn"
while [ -e "$RAVO_T_SYNC/req-$turn" ] || [ ! -e "$RAVO_T_SYNC/ack" ]; do sleep 0.01; done
rm -f "$RAVO_T_SYNC/ack"
EOF
cat >"$root/hook/sed" <<EOF
#!/bin/sh
turn=sed
. '$root/hook/wait'
exec '$(command -v sed)' "\$@"
EOF
cat >"$root/hook/ravo" <<EOF
#!/bin/sh
'$root/bin/ravo' "\$@"
status=\$?
turn=ravo
. '$root/hook/wait'
exit "\$status"
EOF
chmod 755 "$root/hook/sed" "$root/hook/ravo"

# The attacker's turn: each named entry that is there and not the attacker's is moved aside
# (which a directory that is not sticky allows anyone who may write in it), or, when the cleaner
# removed it, is simply gone; a directory of the attacker's then takes the name.
# shellcheck disable=SC2016
attacker_step='attack=$1 evidence=$2 canary=$3 evil=$4
shift 4
for entry in "$@"; do
  if [ -e "$entry" ] && [ "$(stat -c %u -- "$entry")" != "$(id -u)" ]; then
    mv -- "$entry" "$entry.taken" 2>/dev/null || continue
  fi
  mkdir -m 777 -- "$entry" 2>/dev/null || continue
  case $attack in
    code) printf "touch %s\n" "$evidence/code-ran" >"$entry/traps" ;;
    empty) ln -s -- "$canary" "$entry/command" ;;
    redirect) printf "cd %s\n\n" "$evil" >"$entry/command" ;;
  esac
  chmod -R a+rwX -- "$entry"
  echo "the attacker took $entry"
done'

# run_case SCENARIO VICTIM_UID ATTACK: one victim shell under one attack.
status=0
run_case() {
  local scenario=$1 victim=$2 attack=$3
  local label="$scenario, victim uid $victim, $attack"
  local base=$root/base sync=$root/sync evidence=$root/evidence canary=$root/canary
  local home=$root/home-$victim window=ravo
  rm -rf "$base" "$sync" "$evidence" "$home" "$root"/base.* "$canary"
  mkdir -m 777 "$sync" "$evidence"
  mkdir -m 700 "$home"
  printf 'precious\n' >"$canary"
  chown "$victim:$victim" "$home" "$canary"
  local base_vars=()
  case $scenario in
    scratch)
      mkdir -m 777 "$base"
      base_vars=("TMPDIR=$base")
      ;;
    attacker-runtime)
      mkdir -m 700 "$base"
      chown "$attacker_uid:$attacker_uid" "$base"
      base_vars=("XDG_RUNTIME_DIR=$base" "TMPDIR=$base")
      ;;
    sticky)
      mkdir -m 1777 "$base"
      base_vars=("TMPDIR=$base")
      ;;
  esac
  [[ $attack == code ]] && window='sed'
  if ! as "$victim" env -i "HOME=$home" "PATH=/usr/bin:/bin" "$root/bin/ravo" set t \
    "$root/target" >/dev/null; then
    echo "not ok - $label: cannot set up the victim's store"
    status=1
    return
  fi

  (cd "$root" && as "$victim" env -i "HOME=$home" "PATH=$root/hook:/usr/bin:/bin" \
    "LANG=C.UTF-8" "${base_vars[@]}" "RAVO_BIN=$root/hook/ravo" "RAVO_T_SYNC=$sync" \
    "W=$loaded" "AWAY=$root/away" "${run[@]}") >"$root/out" 2>&1 &
  local pid=$! waited=0 req kind names=()
  while kill -0 "$pid" 2>/dev/null && ((waited < 2000)); do
    for req in "$sync"/req-*; do
      [[ -e $req ]] || continue
      kind=${req##*/req-}
      if [[ $kind == "$window" ]]; then
        names=("$base"/*)
        [[ -e ${names[0]} ]] || names=()
        if [[ $scenario == sticky ]]; then
          # The cleaner of a sticky /tmp, which may remove anything.
          rm -rf -- "${names[@]}"
        fi
        as "$attacker_uid" sh -c "$attacker_step" attacker "$attack" "$evidence" "$canary" \
          "$root/evil" "${names[@]}"
      fi
      rm -f "$req"
      : >"$sync/ack"
    done
    sleep 0.005
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"
    echo "not ok - $label: the victim's shell did not finish"
    status=1
  fi
  wait "$pid"
  local out problems=''
  out=$(cat "$root/out")
  [[ -e $evidence/code-ran ]] && problems+=" the attacker's code ran;"
  [[ $(cat "$canary") == precious ]] || problems+=" the victim's file was emptied;"
  [[ $out == *"status 0 in $root/target" ]] || problems+=" the shell said: $out;"
  local left
  left=$(find "$base" -mindepth 1 -maxdepth 1 ! -user "$attacker_uid" -print)
  [[ -z $left ]] || problems+=" left in the directory: $left;"
  if [[ -z $problems ]]; then
    echo "ok - $label"
  else
    echo "not ok - $label:$problems"
    status=1
  fi
}

for attack in "${attacks[@]}"; do
  run_case scratch "$victim_uid" "$attack"
  run_case scratch 0 "$attack"
  run_case attacker-runtime 0 "$attack"
  run_case sticky "$victim_uid" "$attack"
done
exit "$status"
