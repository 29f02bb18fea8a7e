#!/usr/bin/env bash
# The installed layout and the README's set-up steps. The throwaway home's path
# holds spaces, a quote and non-ASCII letters, as a home directory may: installs the build into
# its ~/.local, which an older install had used, checks where each file lands and that the old
# wrappers are gone, runs `ravo shell-complete` for every shell with its default directory, then
# runs each shell's start-up line from README.md as it stands, with the installed binary found
# through the wrapper alone (no RAVO_BIN, not on PATH): the shell must travel and have ravo's
# completions loaded, also once the script that shell-complete wrote is loaded as it says. zsh
# also runs without compinit, where it must say once that completion needs it. Then: an install
# into /usr as the Debian package makes it (zsh's completion where Debian's zsh looks), fish in
# another prefix with a completion that fish generated from the manual page in the way, the
# Debian package built beside the install, which leaves the record of the install alone. (The
# README's uninstall has a test of its own, tests/shell/readme_install.sh, after the rest of the
# suite.)
#
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

if (($# != 2)); then
  echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
build_dir=$1
source_dir=$2
source "$(dirname "$0")/../tools.sh"
source "$(dirname "$0")/shell.sh"

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-install.XXXXXX")
root=$(cd "$root" && pwd -P)
# The installs below rewrite the build directory's record of the last install (its manifest and
# its prefix), which the uninstall target reads: a developer's own record is put back afterwards.
manifest=$build_dir/install_manifest.txt
prefix_record=$build_dir/install_prefix.txt
directory_record=$build_dir/install_directories.txt
for record in "$manifest" "$prefix_record" "$directory_record"; do
  if [[ -e $record ]]; then
    cp -p "$record" "$root/$(basename "$record").saved"
  fi
done
restore_manifest() {
  for record in "$manifest" "$prefix_record" "$directory_record"; do
    if [[ -e $root/$(basename "$record").saved ]]; then
      cp -p "$root/$(basename "$record").saved" "$record"
    else
      rm -f "$record"
    fi
  done
  rm -rf "$root"
}
trap restore_manifest EXIT
home="$root/u 2/it's hömé"
prefix=$home/.local
target=$root/project\ dir
mkdir -p "$home" "$target"

# What an older install left where shell-complete writes: its wrappers, and one of them already
# replaced by a completion script, which is the user's and stays.
data=$prefix/share/ravo
mkdir -p "$data"
for extension in bash zsh fish ps1; do
  cp "$source_dir/shell/ravo.$extension" "$data/ravo.$extension"
done
printf '# a completion script for elvish\n' >"$data/ravo.elv"

if ! cmake --install "$build_dir" --prefix "$prefix" >"$root/install.log" 2>&1; then
  cat "$root/install.log"
  echo "not ok - cmake --install failed"
  exit 1
fi

for file in bin/ravo share/man/man1/ravo.1 \
  share/bash-completion/completions/ravo share/zsh/site-functions/_ravo \
  share/fish/vendor_completions.d/ravo.fish \
  share/ravo/completions/ravo.elv share/ravo/completions/_ravo.ps1 \
  share/ravo/init.bash share/ravo/init.zsh share/ravo/init.fish share/ravo/init.elv \
  share/ravo/init.ps1; do
  [[ -s $prefix/$file ]]
  report "installs $file" $?
done
[[ -x $prefix/bin/ravo ]]
report "bin/ravo is executable" $?
for wrapper in "$data"/init.*; do
  ! grep -q '@RAVO_' "$wrapper"
  report "$(basename "$wrapper") has every path filled in" $?
done
# PowerShell cannot run here: its wrapper is read instead. A quote doubles inside its quotes.
ps_prefix=${prefix//"'"/"''"}
grep -qF "\$ravoBin = '$ps_prefix/bin/ravo'" "$data/init.ps1"
report "init.ps1 names the installed binary, its quote doubled" $?
[[ ! -e $prefix/share/zsh/vendor-completions ]]
report "zsh's completion outside /usr stays in share/zsh/site-functions" $?
# The manual page's footer names the program as --version does.
th_version=$(sed -n 's/^\.TH RAVO 1 "" "\([^"]*\)".*/\1/p' "$prefix/share/man/man1/ravo.1")
[[ -n $th_version && $th_version == "$("$prefix/bin/ravo" --version)" ]]
report "the manual page's version is what ravo --version prints" $? "$th_version"
for extension in bash zsh fish ps1; do
  [[ ! -e $data/ravo.$extension ]]
  report "the old wrapper ravo.$extension is removed" $?
done
[[ $(cat "$data/ravo.elv") == '# a completion script for elvish' ]]
report "a completion script at an old wrapper path is kept" $?

# Runs a shell with nothing of this environment but a home directory and the target.
fresh() {
  env -i "PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$home" "LANG=C.UTF-8" "TERM=dumb" \
    "T=$target" "$@"
}

# shell-complete with its default directory, for every shell, from the home directory. The
# wrappers must come out of it unchanged.
mkdir -p "$root/before"
cp "$data"/init.* "$root/before/"
declare -A completion_script
mapfile -t completion < <(completion_shells "$prefix/bin/ravo")
((${#completion[@]} > 0)) || exit 1
for shell in "${completion[@]}"; do
  out=$(cd "$home" && fresh "$prefix/bin/ravo" shell-complete --shell "$shell" 2>&1)
  completion_script[$shell]=$(sed -n "s/^Generating completion script: '\(.*\)'\$/\1/p" <<<"$out")
  [[ ${completion_script[$shell]} == "$data"/* && -s ${completion_script[$shell]} ]]
  report "shell-complete --shell $shell writes into share/ravo" $? "$out"
done
for wrapper in "$root"/before/init.*; do
  cmp -s "$wrapper" "$data/$(basename "$wrapper")"
  report "shell-complete leaves $(basename "$wrapper") alone" $?
done

# The start-up line for SHELL from the README's set-up table.
readme_line() {
  # A "|" in a table's cell is written "\|".
  sed -n "s/^| $1 | .* | \`\\(.*\\)\` |\$/\\1/p" "$source_dir/README.md" | sed 's/\\|/|/g'
}

# Each shell's README line, run as its readme_checks say (tests/shell/shells/).
shells_run=0
for shell in $(shells_in readme); do
  load_shell "$shell"
  has_tool "${shell_run[0]}" || continue
  for tool in "${shell_tools[@]}"; do
    has_tool "$tool" || continue 2
  done
  shells_run=$((shells_run + 1))
  readme_checks
done

# Each installed function's header shows the line that loads it from where this install put it:
# run as it stands, the line gives the shell its ravo (the shells' init_header_check; elvish's is
# read). PowerShell's is read here.
header_line() {
  sed -n 's/^#   \(.*init\.'"$1"'.*\)$/\1/p' "$data/init.$1" | head -n 1
}
for shell in $(shells_in init_header); do
  load_shell "$shell"
  init_header_check
done
ps_data=${data//\'/\'\'}
[[ $(header_line ps1) == "if (Test-Path -LiteralPath '$ps_data/init.ps1') { . '$ps_data/init.ps1' }" ]]
report "PowerShell: the header's line of init.ps1 names it" $? "$(header_line ps1)"

if ((shells_run == 0)); then
  echo "no shell to run the start-up lines in: skipped"
  exit 125
fi

# The Debian package, built from the same build directory, leaves the record of the install
# above alone (its own install step writes another).
cp "$manifest" "$root/manifest.installed"
cp "$prefix_record" "$root/prefix.installed"
cp "$directory_record" "$root/directories.installed"
if has_tool cpack && has_tool dpkg-shlibdeps; then
  cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$root/cpack" >"$root/cpack.log" 2>&1
  report "cpack builds the package" $? "$(tail -5 "$root/cpack.log")"
  cmp -s "$manifest" "$root/manifest.installed" && cmp -s "$prefix_record" "$root/prefix.installed" &&
    cmp -s "$directory_record" "$root/directories.installed"
  report "cpack leaves the record of the install (install_manifest.txt and the rest) alone" $?
fi

# The Debian package's layout: an install into /usr, staged under DESTDIR as cpack does it.
# zsh's function goes where Debian's zsh looks for packages' completions.
staged=$root/staged
DESTDIR=$staged cmake --install "$build_dir" --prefix /usr >"$root/install-usr.log" 2>&1
report "cmake --install --prefix /usr with DESTDIR" $? "$(tail -5 "$root/install-usr.log")"
vendor=/usr/share/zsh/vendor-completions
[[ -s $staged$vendor/_ravo && ! -e $staged/usr/share/zsh/site-functions ]]
report "the package's zsh completion is in $vendor" $?
grep -qF "local dir='$vendor'" "$staged/usr/share/ravo/init.zsh"
report "the package's init.zsh names $vendor" $?
if has_tool zsh; then
  # A zsh whose .zshrc only runs compinit (no ravo line): the function loads from zsh's own
  # fpath, with the staged tree standing in for /usr.
  printf '%s\n' "staged=$staged vendor=$vendor" 'fpath=(${fpath/#%$vendor/$staged$vendor})' \
    'autoload -Uz compinit && compinit' >"$home/.zshrc"
  out=$(fresh zsh -f -c "(( \${fpath[(Ie)$vendor]} ))" 2>&1)
  report "zsh searches $vendor" $? "$out"
  out=$(fresh zsh -i -c '[[ ${_comps[ravo]-} == _ravo ]]' </dev/null 2>&1)
  report "zsh with only compinit in .zshrc completes ravo from the package" $? "$out"
  rm -f "$home/.zshrc" "$home"/.zcompdump*
fi

# fish in a prefix that is none of fish's own completion directories, with a completion that
# fish generated from the manual page already in place: ravo's own script must win.
other_prefix="$root/opt ‘ravo’ 1"
if has_tool fish; then
  cmake --install "$build_dir" --prefix "$other_prefix" >"$root/install-opt.log" 2>&1
  report "cmake --install into '$other_prefix'" $? "$(tail -5 "$root/install-opt.log")"
  generated=$home/.local/share/fish/generated_completions
  mkdir -p "$generated" "$home/.config/fish"
  printf '%s\n' "complete -c ravo -l from-manual-page -d 'generated from ravo(1)'" \
    >"$generated/ravo.fish"
  printf 'source %s\n' "$(fresh fish --no-config -c 'string escape -- $argv[1]' \
    "$other_prefix/share/ravo/init.fish")" >"$home/.config/fish/config.fish"
  out=$(fresh fish -c 'set -x PATH $PATH $argv[1]
    ravo go proj >/dev/null; and test "$PWD" = "$T"
    and complete -C "ravo go pr" | string match -q "proj*"
    and not complete -C "ravo --from" | string match -q -- "--from*"' \
    "$other_prefix/bin" 2>&1)
  report "fish: ravo's completion wins over a generated one in '$other_prefix'" $? "$out"
  rm -rf "$home/.config/fish" "$generated"
fi

((failures == 0))
