#!/usr/bin/env bash
# The install and the uninstall against prefixes that do not play along: a prefix whose path
# holds a newline or a semicolon (which would split install_manifest.txt into paths outside the
# prefix) is refused before anything is installed; the uninstall removes only regular files under
# the prefix it installed to, whatever its manifest says; a prefix with a backslash installs,
# travels and uninstalls like any other and leaves nothing beside it; and a pipe or directory
# where the install looks for old shell functions is left alone instead of hanging the install.
#
# Usage: install_prefix_test.sh BUILD_DIR
set -uo pipefail

if (($# != 1)); then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build_dir=$1
source "$(dirname "$0")/../tools.sh"

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-install-prefix.XXXXXX")
root=$(cd "$root" && pwd -P)
# The installs rewrite the build directory's record of the last install, which the uninstall
# target reads: a developer's own record is put back afterwards.
records=(install_manifest.txt install_prefix.txt install_directories.txt)
mkdir "$root/saved"
for record in "${records[@]}"; do
  if [[ -e $build_dir/$record ]]; then
    cp -p "$build_dir/$record" "$root/saved/"
  fi
done
restore() {
  for record in "${records[@]}"; do
    if [[ -e $root/saved/$record ]]; then
      cp -p "$root/saved/$record" "$build_dir/$record"
    else
      rm -f "$build_dir/$record"
    fi
  done
  rm -rf "$root"
}
trap restore EXIT

install_into() {
  timeout 60 cmake --install "$build_dir" --prefix "$1" >"$root/install.log" 2>&1
}
uninstall() {
  timeout 60 cmake --build "$build_dir" --target uninstall >"$root/uninstall.log" 2>&1
}

# Files of someone else's that a split manifest would name: the prefix's parent directory and
# the binary of another install that lies where the piece after the newline points.
outside=$root/outside
mkdir -p "$outside/bin"
echo "not ravo's" >"$outside/bin/ravo"
echo "not ravo's" >"$root/new"

# A newline or a semicolon in the prefix: refused, nothing installed, nothing removed.
install_into "$root/a" || report "install into a plain prefix" 1 "$(tail -3 "$root/install.log")"
cp "$build_dir/install_manifest.txt" "$root/manifest.plain"
for prefix in "$root/new"$'\n'"$outside" "$root/new;$outside"; do
  shown=${prefix//$'\n'/\\n}
  ! install_into "$prefix" && grep -q 'newline or a semicolon' "$root/install.log"
  report "install into '$shown' is refused" $? "$(tail -3 "$root/install.log")"
  [[ ! -e $prefix && $(cat "$outside/bin/ravo") == "not ravo's" ]]
  report "install into '$shown' puts nothing in place" $?
  cmp -s "$build_dir/install_manifest.txt" "$root/manifest.plain"
  report "install into '$shown' keeps the record of the last install" $?
done
uninstall
report "uninstall of the plain prefix after the refused installs" $? "$(tail -3 "$root/uninstall.log")"
[[ ! -e $root/a/bin/ravo && $(cat "$outside/bin/ravo") == "not ravo's" && -e $root/new ]]
report "uninstall removes the plain prefix's files and nothing else" $?

# A manifest that names files outside the prefix (from an older build, or edited), or where an
# installed file has become something else: the uninstall leaves those alone and says so.
install_into "$root/b" || report "install into another plain prefix" 1
printf '\n%s\n%s' "$outside/bin/ravo" "$root/b/../outside/bin/ravo" >>"$build_dir/install_manifest.txt"
rm "$root/b/share/man/man1/ravo.1"
mkfifo "$root/b/share/man/man1/ravo.1"
! uninstall
report "uninstall of a manifest with foreign entries ends with a failure" $?
[[ $(cat "$outside/bin/ravo") == "not ravo's" ]]
report "uninstall leaves a file outside the prefix alone" $? "$(cat "$root/uninstall.log")"
[[ -p $root/b/share/man/man1/ravo.1 && ! -e $root/b/bin/ravo ]]
report "uninstall leaves a pipe at an installed name and removes the rest" $?
grep -qF "outside $root/b" "$root/uninstall.log"
report "uninstall names what it left alone" $? "$(cat "$root/uninstall.log")"

# A backslash in the prefix: the install puts every file there and nothing beside it, the
# installed function travels, and the uninstall removes them again.
prefix="$root/back\\nslash"
install_into "$prefix"
report "install into '$prefix'" $? "$(tail -3 "$root/install.log")"
[[ -x $prefix/bin/ravo && -s $prefix/share/ravo/init.bash && ! -e $root/back ]]
report "install into '$prefix' puts the files under it and nothing under $root/back" $?
mkdir -p "$root/home" "$root/target"
out=$(env -i "PATH=/usr/bin:/bin" "HOME=$root/home" "P=$prefix" "T=$root/target" \
  bash --norc --noprofile -c 'source "$P/share/ravo/init.bash"
    ravo set t "$T" >/dev/null && ravo t >/dev/null && [[ $PWD == "$T" ]]' 2>&1)
report "the function installed into '$prefix' travels" $? "$out"
uninstall
report "uninstall of '$prefix'" $? "$(tail -3 "$root/uninstall.log")"
grep -qxF "Removing $prefix/bin/ravo" "$root/uninstall.log"
report "uninstall names '$prefix/bin/ravo' as it is" $? "$(grep bin/ravo "$root/uninstall.log")"
[[ ! -e $prefix ]]
report "uninstall removes every file and directory under '$prefix', which the install made" $? \
  "$(find "$prefix" 2>/dev/null)"

# A pipe and a directory at the old names of the shell functions, where shell-complete writes
# its scripts: the install finishes and leaves them as they are.
data=$root/c/share/ravo
mkdir -p "$data/ravo.zsh"
mkfifo "$data/ravo.bash"
install_into "$root/c"
report "install next to a pipe at share/ravo/ravo.bash finishes" $? "$(tail -3 "$root/install.log")"
[[ -p $data/ravo.bash && -d $data/ravo.zsh && -s $data/init.bash ]]
report "the install leaves the pipe and the directory alone" $?

((failures == 0))
