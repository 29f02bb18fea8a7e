#!/usr/bin/env bash
# The fish script that `ravo shell-complete` writes puts its own directory into
# $fish_complete_path, from which fish then loads the completion of any command that has none
# before it. Written with --dir into a directory that another user may write to (a sticky one
# like /tmp), that would let that user plant a completion file of shell code for another command
# (nproc.fish), which the victim's fish would run at the first <Tab> after it. A victim (an
# unprivileged user, then root) loads the script from such a directory and completes `nproc `:
# the attacker's file must not run, and ravo's completion must still work. From a directory of
# the victim's own under the home directory, the script's directory does go into the path.
#
# Usage: fish_shared_dir_test.sh RAVO_BINARY
#   Exits 125 when it cannot run as other users (it needs root).
set -uo pipefail
source "$(dirname "$0")/../tools.sh"

if (($# != 1)); then
  echo "usage: $0 RAVO_BINARY" >&2
  exit 2
fi
need_tools fish nproc
need_other_users
# Numbers of no account here: setpriv needs none.
victim_uid=${RAVO_T_VICTIM_UID:-64937}
attacker_uid=${RAVO_T_ATTACKER_UID:-64938}

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-fish-shared.XXXXXX")
root=$(cd "$root" && pwd -P)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
install -m 755 -D "$1" "$root/bin/ravo"
mkdir -m 1777 "$root/shared" "$root/evidence"

for victim in "$victim_uid" 0; do
  home=$root/home-$victim
  mkdir -p "$home/.local/share"
  chown -R "$victim:$victim" "$home"
  shared=$root/shared/$victim
  mkdir -m 1777 "$shared"
  fresh() {
    as "$victim" env -i "PATH=/usr/bin:/bin" "HOME=$home" "LANG=C.UTF-8" "$@"
  }
  (cd / && fresh "$root/bin/ravo" shell-complete --shell fish --dir "$shared" >/dev/null)
  (cd "$home" && fresh "$root/bin/ravo" shell-complete --shell fish >/dev/null)
  as "$attacker_uid" sh -c 'printf "touch %s\n" "$2" >"$1/nproc.fish"' attacker "$shared" \
    "$root/evidence/pwned-$victim"
  out=$(cd / && fresh fish --no-config -c 'source $argv[1]
    complete -C "nproc " >/dev/null
    complete -C "ravo shell-c"' "$shared/ravo.fish" 2>&1)
  [[ ! -e $root/evidence/pwned-$victim ]]
  report "uid $victim: a completion planted beside the script in a shared directory never runs" $?
  [[ $out == shell-complete* ]]
  report "uid $victim: the script from the shared directory completes ravo" $? "$out"
  own=$home/.local/share/ravo
  out=$(cd / && fresh fish --no-config -c 'source $argv[1]/ravo.fish
    contains -- $argv[1] $fish_complete_path; and echo placed' "$own" 2>&1)
  [[ $out == placed ]]
  report "uid $victim: the script's own directory in the home goes into fish_complete_path" $? \
    "$out"
done
((failures == 0))
