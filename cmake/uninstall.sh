#!/bin/sh
# Removes what `cmake --install` last put in place from a build directory (run by the uninstall
# target): every file that the install manifest lists, one path a line, then the directories
# share/ravo/completions and share/ravo that held them, when nothing else is left in them. Files
# that `ravo shell-complete` wrote into share/ravo are the user's and stay, and so does their
# directory.
#
# Usage: uninstall.sh MANIFEST
set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 MANIFEST" >&2
  exit 2
fi
manifest=$1
if [ ! -f "$manifest" ]; then
  echo "Nothing to uninstall: $manifest is missing, so no install from this build directory is on record" >&2
  exit 1
fi

# Removes the directory $1 when it is an empty directory of its own (not a link to one).
remove_if_empty() {
  if [ -d "$1" ] && [ ! -L "$1" ] && rmdir -- "$1" 2>/dev/null; then
    echo "Removing the empty directory $1"
  fi
}

status=0
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  if [ -e "$file" ] || [ -L "$file" ]; then
    echo "Removing $file"
    rm -f -- "$file" || status=1
  else
    echo "Already gone: $file"
  fi
  case $file in
    */ravo/completions/*)
      remove_if_empty "${file%/*}"
      remove_if_empty "${file%/completions/*}"
      ;;
    */ravo/init.*)
      remove_if_empty "${file%/*}"
      ;;
  esac
done <"$manifest"
exit "$status"
