#!/bin/sh
# Removes what `cmake --install` last put in place from a build directory (run by the uninstall
# target): every file that the install manifest lists, one path a line, then the directories
# share/ravo/completions and share/ravo that held them, and the directories that ravo's installs
# created (DIRECTORY_RECORD, one a line, each after its parent), when nothing else is left in
# them. Files that `ravo shell-complete` wrote into share/ravo are the user's and stay, and so do
# their directories.
#
# Only regular files under the destination that the install recorded (DESTDIR and prefix, in
# PREFIX_RECORD) are removed: a line that names anything else, from an older manifest or an
# edited one, and anything at a listed name that is no longer a regular file, are left alone and
# reported, and the uninstall then ends with status 1. Directories are removed only when they are
# empty, under that destination (or the destination itself), and no links.
#
# Usage: uninstall.sh MANIFEST PREFIX_RECORD [DIRECTORY_RECORD]
set -u
# Messages go through printf '%s\n': dash's echo would take a backslash in a path for an escape.

if [ $# -ne 2 ] && [ $# -ne 3 ]; then
  printf '%s\n' "usage: $0 MANIFEST PREFIX_RECORD [DIRECTORY_RECORD]" >&2
  exit 2
fi
manifest=$1
record=$2
directory_record=${3-}
if [ ! -f "$manifest" ]; then
  printf '%s\n' "Nothing to uninstall: $manifest is missing, so no install from this build directory is on record" >&2
  exit 1
fi
# The record is one line; an empty one is the root directory.
prefix=
if [ ! -f "$record" ] || ! { IFS= read -r prefix || [ -n "$prefix" ]; } <"$record"; then
  printf '%s\n' "Nothing uninstalled: $record does not say where the install that $manifest lists went; run cmake --install again, then the uninstall" >&2
  exit 1
fi
prefix=${prefix%/}
case $prefix in
  '' | /*) ;;
  *)
    printf '%s\n' "Nothing uninstalled: $record names no absolute directory: $prefix" >&2
    exit 1
    ;;
esac

# Removes the directory $1 when it is an empty directory of its own (not a link to one).
remove_if_empty() {
  if [ -d "$1" ] && [ ! -L "$1" ] && rmdir -- "$1" 2>/dev/null; then
    printf '%s\n' "Removing the empty directory $1"
  fi
}

status=0
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  # Quoted, the prefix matches as it is, whatever characters it holds.
  case $file in
    "$prefix"/*) ;;
    *)
      printf '%s\n' "Left alone, outside $prefix where the install went: $file"
      status=1
      continue
      ;;
  esac
  case /$file/ in
    */../* | */./*)
      printf '%s\n' "Left alone, not a plain path under $prefix: $file"
      status=1
      continue
      ;;
  esac
  if [ -L "$file" ] || { [ -e "$file" ] && [ ! -f "$file" ]; }; then
    printf '%s\n' "Left alone, no longer a regular file: $file"
    status=1
    continue
  elif [ -e "$file" ]; then
    printf '%s\n' "Removing $file"
    rm -f -- "$file" || status=1
  else
    printf '%s\n' "Already gone: $file"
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

# The directories that the installs created, the deepest first.
if [ -n "$directory_record" ] && [ -f "$directory_record" ]; then
  tac -- "$directory_record" | while IFS= read -r directory || [ -n "$directory" ]; do
    case $directory in
      "$prefix" | "$prefix"/*) ;;
      *) continue ;;
    esac
    case /$directory/ in
      */../* | */./*) continue ;;
    esac
    remove_if_empty "$directory"
  done
fi
exit "$status"
