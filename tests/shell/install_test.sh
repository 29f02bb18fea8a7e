#!/usr/bin/env bash
# The installed layout and the README's set-up: installs the build into ~/.local of a throwaway
# home that an older install had used, checks where each file lands and that the old wrappers
# are gone, runs `ravo shell-complete` for every shell with its default directory, then runs each
# shell's start-up line from README.md as it stands, with the installed binary found through the
# wrapper alone (no RAVO_BIN, not on PATH): the shell must travel and have ravo's completions
# loaded, also once the script that shell-complete wrote is loaded as it says.
#
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

if (($# != 2)); then
  echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
build_dir=$1
source_dir=$2

root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-install.XXXXXX")
root=$(cd "$root" && pwd -P)
trap 'rm -rf "$root"' EXIT
home=$root/home
prefix=$home/.local
target=$root/project\ dir
mkdir -p "$home" "$target"

failures=0
report() {
  if [[ $2 == 0 ]]; then
    echo "ok - $1"
  else
    echo "not ok - $1${3:+: $3}"
    failures=$((failures + 1))
  fi
}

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
  ! grep -q '@RAVO_' "$wrapper" && grep -qF "'$prefix/bin/ravo'" "$wrapper"
  report "$(basename "$wrapper") names the installed binary" $?
done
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
for shell in bash zsh fish elvish powershell; do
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
  sed -n "s/^| $1 | .* | \`\\(.*\\)\` |\$/\\1/p" "$source_dir/README.md"
}

shells_run=0
if command -v bash >/dev/null; then
  shells_run=$((shells_run + 1))
  line=$(readme_line bash)
  out=$(fresh bash --norc --noprofile -c "$line
    ravo set proj \"\$T\" >/dev/null && ravo proj >/dev/null && [[ \$PWD == \"\$T\" ]] &&
    complete -p ravo" 2>&1)
  report "bash: '$line' travels and completes" $? "$out"
  out=$(fresh "C=${completion_script[bash]}" bash --norc --noprofile -c "$line
    source \"\$C\" && ravo proj >/dev/null && [[ \$PWD == \"\$T\" ]] && complete -p ravo" 2>&1)
  report "bash: with shell-complete's script loaded too, ravo travels and completes" $? "$out"
fi

if command -v zsh >/dev/null; then
  shells_run=$((shells_run + 1))
  line=$(readme_line zsh)
  # Loaded before compinit runs, and after it.
  out=$(fresh zsh -f -c "$line
    autoload -Uz compinit && compinit -u -D
    ravo set proj \"\$T\" >/dev/null && ravo proj >/dev/null && [[ \$PWD == \"\$T\" ]] &&
    [[ \${_comps[ravo]-} == _ravo ]]" 2>&1)
  report "zsh: '$line' before compinit travels and completes" $? "$out"
  out=$(fresh zsh -f -c "autoload -Uz compinit && compinit -u -D
    $line
    ravo proj >/dev/null && [[ \$PWD == \"\$T\" ]] && [[ \${_comps[ravo]-} == _ravo ]]" 2>&1)
  report "zsh: '$line' after compinit travels and completes" $? "$out"
  out=$(fresh "C=${completion_script[zsh]}" zsh -f -c "$line
    autoload -Uz compinit && compinit -u -D
    source \"\$C\" && ravo proj >/dev/null && [[ \$PWD == \"\$T\" ]] &&
    [[ \${_comps[ravo]-} == _ravo ]]" 2>&1)
  report "zsh: with shell-complete's script loaded too, ravo travels and completes" $? "$out"
fi

if command -v fish >/dev/null; then
  shells_run=$((shells_run + 1))
  line=$(readme_line fish)
  out=$(fresh fish --no-config -c "$line
    ravo set proj \$T >/dev/null; and ravo proj >/dev/null; and test \"\$PWD\" = \"\$T\"
    and complete -C 'ravo shell-c' | string match -q 'shell-complete*'" 2>&1)
  report "fish: '$line' travels and completes" $? "$out"
  out=$(fresh "C=${completion_script[fish]}" fish --no-config -c "$line
    source \$C; and ravo proj >/dev/null; and test \"\$PWD\" = \"\$T\"
    and complete -C 'ravo shell-c' | string match -q 'shell-complete*'" 2>&1)
  report "fish: with shell-complete's script loaded too, ravo travels and completes" $? "$out"
fi

# elvish defines ravo for its prompt only when rc.elv runs in an interactive shell, so this
# one runs in a terminal that script(1) provides, typing its commands.
if command -v elvish >/dev/null && command -v script >/dev/null; then
  shells_run=$((shells_run + 1))
  line=$(readme_line elvish)
  mkdir -p "$home/.config/elvish"
  printf '%s\n' "$line" >"$home/.config/elvish/rc.elv"
  out=$(printf '%s\n' \
    'ravo set proj $E:T > /dev/null; ravo proj > /dev/null' \
    'echo result:(to-string (eq $pwd $E:T)):(to-string (has-key $edit:completion:arg-completer ravo))' \
    'exit' |
    fresh timeout 60 script -qec elvish /dev/null 2>&1 || true)
  grep -q 'result:\$true:\$true' <<<"$out"
  report "elvish: '$line' in rc.elv travels and completes" $? "$(tr -cd '[:print:]\n' <<<"$out" | tail -5)"
  out=$(printf '%s\n' \
    'eval (slurp < $E:C)' \
    'cd /; ravo proj > /dev/null' \
    'echo result:(to-string (eq $pwd $E:T)):(to-string (has-key $edit:completion:arg-completer ravo))' \
    'exit' |
    fresh "C=${completion_script[elvish]}" timeout 60 script -qec elvish /dev/null 2>&1 || true)
  grep -q 'result:\$true:\$true' <<<"$out"
  report "elvish: with shell-complete's script loaded too, ravo travels and completes" $? \
    "$(tr -cd '[:print:]\n' <<<"$out" | tail -5)"
fi

if ((shells_run == 0)); then
  echo "no shell to run the start-up lines in: skipped"
  exit 125
fi
((failures == 0))
